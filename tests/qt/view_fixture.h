// A main window and a test dialog with one control of every kind, shown
// through the Qt view; the procedures record what reaches them.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>

#include "platform/qt/qt_view.h"
#include "platform/ui/headless.h"
#include "platform/ui/ui.h"
#include "qt/driving.h"

namespace viewtest {

using namespace ui::style;
using K = ui::ControlKind;

// Gives view tests a main window and a dialog, and shows what travels between Qt widgets and
// window procedures. ViewFixture installs the view, creates both windows and lets events settle;
// from then on mainProc and dialogProc append the commands they get to state().received, where
// tests count them. The procedures are free functions without access to the fixture, so state() is
// also how a test steers them, for instance to change a lamp's colour or let Cancel destroy the
// dialog.
inline constexpr int idFlowRate = 101;
inline constexpr int idLog = 102;
inline constexpr int idDispense = 201;
inline constexpr int idFixedVolume = 202;
inline constexpr int idIn = 203;
inline constexpr int idOut = 204;
inline constexpr int idUnit = 205;
inline constexpr int idSteps = 206;
inline constexpr int idProgress = 207;
// dialogProc returns 42 for WM_USER with 7 in the low word and 0 otherwise, so a test can tell
// that both the parameter and the result got through.
inline constexpr unsigned userAnswer = 7;
inline constexpr ui::LResult answerToUser = 42;

// The four numbers after the text are x, y, width and height in dialog units. Controls with id -1
// share it and cannot be told apart by id. The trailing string names a control whose own text is
// empty or a value, such as the edit showing 10.
inline constexpr std::array<ui::ControlTemplate, 15> everyKind{{
    {K::Text, -1, "Flow rate", 7, 9, 40, 8},
    {K::Edit, idFlowRate, "10", 50, 7, 40, 12, right | digitsOnly | border, "Flow rate"},
    {K::Text, 301, "uL/min", 95, 9, 40, 8, centre},
    {K::Text, 302, "Right && left", 140, 9, 55, 8, right},
    {K::Text, -1, "", 200, 4, 52, 16, etched},
    {K::GroupBox, -1, "Direction", 7, 24, 110, 40},
    {K::RadioButton, idIn, "in", 14, 36, 40, 10, groupStart},
    {K::RadioButton, idOut, "out", 14, 48, 40, 10},
    {K::CheckBox, idFixedVolume, "Enable fixed volume", 125, 26, 90, 10},
    {K::PushButton, idDispense, "&Dispense", 125, 44, 50, 14},
    {K::DropDownList, idUnit, "", 185, 44, 60, 60, vScroll, "Flow volume unit"},
    {K::ListBox, idSteps, "", 7, 70, 150, 50, sorted | notify | vScroll | border, "Step list"},
    {K::Edit, idLog, "", 165, 70, 88, 50, multiLine | readOnly | vScroll | autoVScroll | border, "Log"},
    {K::ProgressBar, idProgress, "", 7, 128, 246, 10, border, "Progress"},
    {K::PushButton, ui::IDCANCEL, "Close", 203, 150, 50, 14},
}};
// createDialog looks the template up by its first string. The size leaves room for the lowest
// button, which ends at 203 + 50 = 253 of 260 across and 150 + 14 = 164 of 170 down.
inline constexpr ui::DialogTemplate testDialog{
    "QTVIEWTEST", "Qt view test", 10, 10, 260, 170, caption | systemMenu | modalFrame, everyKind};

// The label lies inside the etched frame: 13 to 83 within 7 to 153 across, 13 to 23 within 9 to 25
// down.
inline constexpr std::array<ui::ControlTemplate, 2> busyControls{{
    {K::Text, -1, "", 7, 9, 146, 16, etched},
    {K::Text, -1, "Initializing pump...", 13, 13, 70, 10, right},
}};
// Unlike testDialog it has neither the systemMenu style nor a Cancel button.
inline constexpr ui::DialogTemplate noCloseDialog{"QTVIEWBUSY", "Init", 100, 40, 160, 60, caption | modalFrame,
                                                  busyControls};
inline constexpr std::array<const ui::DialogTemplate*, 2> templates{&testDialog, &noCloseDialog};

inline constexpr std::array<ui::MenuItem, 2> methodItems{{{"&New", 106}, {"&Open", 103}}};
inline constexpr std::array<ui::Menu, 1> menus{{{"&Method", methodItems}}};

// Lamps in client pixels, below the progress bar.
inline constexpr ui::Rect firstLamp{10, 232, 30, 252};
inline constexpr ui::Rect secondLamp{40, 232, 60, 252};
inline constexpr ui::Color blue{0, 0, 255};

// id and code are the low and high words of wParam; for WM_COMMAND these are the control or menu
// id and the notification code.
struct Received {
    ui::Handle window;
    unsigned message;
    unsigned id;
    unsigned code;
};

struct State {
    std::vector<Received> received;
    bool destroyOnCancel = false;
    ui::Color firstLampColour{255, 0, 0};
    bool drawSecondLamp = true;
};

// An inline function's static is one object for the whole program, so procedures and tests in
// different sources see the same state.
inline State& state() {
    static State s;
    return s;
}

inline ui::LResult dialogProc(ui::Handle window, unsigned message, ui::WParam wParam, ui::LParam) {
    switch (message) {
    case ui::WM_INITDIALOG: {
        for (const char* unit : {"uL", "mL", "L"}) ui::addString(ui::dlgItem(window, idUnit), unit);
        // Index 0 exists only once the strings are in; it selects "uL".
        ui::setCurSel(ui::dlgItem(window, idUnit), 0);
        // Added out of order on purpose for the list's sorted style, which should put a-step
        // first.
        for (const char* step : {"b-step", "a-step", "c-step"}) ui::addString(ui::dlgItem(window, idSteps), step);
        ui::setFixedPitchFont(ui::dlgItem(window, idSteps));
        // From 0 to 10 in steps of 2, five steps fill the bar.
        ui::setProgressRange(ui::dlgItem(window, idProgress), 0, 10);
        ui::setProgressStep(ui::dlgItem(window, idProgress), 2);
        ui::setCheck(ui::dlgItem(window, idIn), true);
        return 1;
    }
    case ui::WM_COMMAND:
        // Recorded before the window may be destroyed, so a Cancel that ends the dialog can still
        // be counted.
        state().received.push_back({window, message, ui::lowWord(wParam), ui::highWord(wParam)});
        if (ui::lowWord(wParam) == ui::IDCANCEL && state().destroyOnCancel) ui::destroyWindow(window);
        return 0;
    case ui::WM_PAINT:
        // The colour is read at each paint, so a change in state() shows only after a repaint.
        ui::drawRectangle(window, firstLamp, state().firstLampColour);
        if (state().drawSecondLamp) ui::drawRectangle(window, secondLamp, blue);
        return 0;
    case ui::WM_USER: return ui::lowWord(wParam) == userAnswer ? answerToUser : 0;
    default: return 0;
    }
}

// WM_CLOSE is recorded and goes no further, so the main window outlives a press of its close box.
inline ui::LResult mainProc(ui::Handle window, unsigned message, ui::WParam wParam, ui::LParam) {
    if (message == ui::WM_COMMAND || message == ui::WM_CLOSE)
        state().received.push_back({window, message, ui::lowWord(wParam), ui::highWord(wParam)});
    return 0;
}

class ViewFixture : public ::testing::Test {
protected:
    void SetUp() override {
        state() = State{};
        ui::initialise();
        view = std::make_unique<ui::qt::QtView>();
        // The view must be in place before the windows are created, and the templates before
        // createDialog asks for one.
        ui::setView(view.get());
        ui::installDialogTemplates(templates);
        main = ui::createMainWindow("dosel-qt-test", "Qt view test main", menus, mainProc, ui::Rect{0, 0, 640, 480});
        ui::showWindow(main);
        dialog = ui::createDialog("QTVIEWTEST", main, dialogProc);
        driving::settle();
        // Creating and filling the dialog can itself send commands; clearing after settling leaves
        // only what the test causes.
        state().received.clear();
    }

    void TearDown() override {
        ui::shutdown();
        // The pointer is withdrawn before the view is destroyed, so the ui layer never holds a
        // dangling one.
        ui::setView(nullptr);
        view.reset();
        // Widgets given to deleteLater wait for an event loop that may not run again; this deletes
        // them before the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::headless::reset();
        ui::setKeyDownHook(nullptr);
    }

    ui::Handle item(int id) const { return ui::dlgItem(dialog, id); }
    QWidget* widget(ui::Handle handle) const { return view->widgetFor(handle); }
    template <typename W>
    W* control(int id) const {
        // The cast yields null when the widget is not a W, so a wrong type shows up as a null
        // pointer.
        return qobject_cast<W*>(widget(item(id)));
    }
    QWidget* dialogWidget() const { return widget(dialog); }

    // Main window entries share the list, so the window is compared too; id and code must both
    // match exactly.
    int count(unsigned id, unsigned code) const {
        return static_cast<int>(std::count_if(state().received.begin(), state().received.end(), [&](const Received& r) {
            return r.window == dialog && r.message == ui::WM_COMMAND && r.id == id && r.code == code;
        }));
    }

    std::unique_ptr<ui::qt::QtView> view;
    ui::Handle main = ui::nullHandle;
    ui::Handle dialog = ui::nullHandle;
};

} // namespace viewtest
