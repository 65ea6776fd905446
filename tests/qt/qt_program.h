// The program's main window on the Qt view for one test: made with the
// layer, the view and the templates, and ended as the desktop ends it (so no
// question about a method the test changed waits), with everything the run
// left behind cleared.
#pragma once

#include <memory>

#include "app/main_window.h"
#include "app/messages.h"
#include "core/controller_init.h"
#include "core/core.h"
#include "platform/qt/qt_view.h"
#include "platform/ui/headless.h"
#include "platform/ui/operator_input.h"
#include "platform/ui/view.h"
#include "qt/driving.h"
#include "resources/dialog_templates.h"
#include "serial/channel.h"
#include "windows/init_window.h"

struct QtProgram {
    QtProgram() {
        ui::initialise();
        view = std::make_unique<ui::qt::QtView>();
        ui::setView(view.get());
        resources::installDialogTemplates();
        main = createMainWindow();
    }
    ~QtProgram() {
        if (ui::isWindow(main)) msg::sendUser(main, msg::terminateProgram);
        driving::settle();
        ui::shutdown();
        ui::setView(nullptr);
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::headless::reset();
        core.pump.portIndex = -1;
        core.valve.portIndex = -1;
        core.firstInitPending = 1;
    }
    QtProgram(const QtProgram&) = delete;
    QtProgram& operator=(const QtProgram&) = delete;

    std::unique_ptr<ui::qt::QtView> view;
    ui::Handle main = ui::nullHandle;
};
