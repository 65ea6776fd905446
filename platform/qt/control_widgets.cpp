#include "platform/qt/control_widgets.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextCursor>
#include <QTimer>

#include "platform/qt/balloon.h"
#include "platform/qt/frame_geometry.h"
#include "platform/qt/look.h"
#include "platform/qt/radio_button.h"
#include "platform/qt/widget_handle.h"
#include "platform/ui/operator_input.h"

namespace ui::qt {

namespace {

using ui::detail::WindowRecord;

// A closed drop-down list is this high; the template's height is the list dropped.
constexpr int closedDropDownDlu = 13;
constexpr int dropDownItemPixels = 15;
constexpr int minVisibleItems = 4;

QString fromLayer(const std::string& text) { return QString::fromStdString(text); }

// Static texts show "&&" as "&" and underline nothing else; a single "&" marks a mnemonic.
QString withoutMnemonics(const std::string& text) {
    const QString source = fromLayer(text);
    QString result;
    for (qsizetype i = 0; i < source.size(); ++i) {
        if (source[i] == u'&') {
            if (++i == source.size()) break;
        }
        result.append(source[i]);
    }
    return result;
}

// Multi-line edits hold CR LF line ends, as the logs write them.
QString linesFromLayer(const std::string& text) {
    QString result = fromLayer(text);
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return result;
}

std::string linesToLayer(const QString& text) {
    QString result = text;
    result.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return result.toStdString();
}

Qt::Alignment horizontalAlignment(unsigned styles) {
    if (styles & ui::style::centre) return Qt::AlignHCenter;
    if (styles & ui::style::right) return Qt::AlignRight;
    return Qt::AlignLeft;
}

// After the operator's action the layer holds the truth (a radio button that
// was on stays on, a disabled control is unchanged): show it again.
void remirror(ui::Handle control, const QPointer<QWidget>& widget) {
    if (widget == nullptr) return;
    if (const WindowRecord* r = ui::detail::findControl(control)) mirrorControl(*r, widget);
}

// Read-only fields look it, as the native ones do.
void showReadOnly(QWidget* edit, bool readOnly) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, edit->parentWidget()->palette().color(readOnly ? QPalette::Window : QPalette::Base));
    edit->setPalette(palette);
}

QWidget* makeText(const WindowRecord& c, QWidget* dialog) {
    auto* label = new QLabel(dialog);
    label->setAlignment(horizontalAlignment(c.styles) | Qt::AlignTop);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (c.styles & ui::style::etched) label->setFrameStyle(QFrame::Box | QFrame::Sunken);
    else if (c.styles & ui::style::border) label->setFrameStyle(QFrame::Box | QFrame::Plain);
    return label;
}

QWidget* makeEdit(const WindowRecord& c, QWidget* dialog) {
    const ui::Handle handle = c.handle;
    if (c.styles & ui::style::multiLine) {
        auto* edit = new QPlainTextEdit(dialog);
        edit->setLineWrapMode((c.styles & ui::style::hScroll) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
        edit->setVerticalScrollBarPolicy((c.styles & ui::style::vScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        edit->setHorizontalScrollBarPolicy((c.styles & ui::style::hScroll) ? Qt::ScrollBarAsNeeded
                                                                           : Qt::ScrollBarAlwaysOff);
        // Blocked while the program's text is shown: what arrives here is typed.
        QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [handle, edit] {
            ui::input::editText(handle, linesToLayer(edit->toPlainText()));
            remirror(handle, edit);
        });
        return edit;
    }
    auto* edit = new QLineEdit(dialog);
    edit->setAlignment(horizontalAlignment(c.styles) | Qt::AlignVCenter);
    // Not textEdited: an assistive technology sets the text as a program
    // would, and that is the operator's change too. The view's own mirroring
    // is blocked, so what arrives here is the operator's. The layer decides
    // what a digits-only field takes; a refused edit is undone here, with the
    // cursor where the refused text went in.
    QObject::connect(edit, &QLineEdit::textChanged, edit, [handle, edit](const QString& text) {
        const int cursor = edit->cursorPosition();
        ui::input::editText(handle, text.toStdString());
        remirror(handle, edit);
        if (edit->text() != text) edit->setCursorPosition(std::max(0, cursor - static_cast<int>(text.size() - edit->text().size())));
    });
    return edit;
}

QWidget* makeButton(const WindowRecord& c, QWidget* dialog) {
    const ui::Handle handle = c.handle;
    QAbstractButton* button = nullptr;
    switch (c.kind) {
    case ui::ControlKind::CheckBox: button = new QCheckBox(dialog); break;
    case ui::ControlKind::RadioButton: button = new GroupedRadioButton(dialog); break;
    default: {
        auto* push = new QPushButton(dialog);
        // Enter must never press a pump button by accident.
        push->setAutoDefault(false);
        push->setDefault(false);
        button = push;
        break;
    }
    }
    QPointer<QWidget> guard(button);
    const auto operatorClick = [handle, guard] {
        ui::input::click(handle);
        remirror(handle, guard);
    };
    // A check mark changes by a click, a key or an assistive technology's
    // "toggle", which raises no clicked; every one of them is the operator's
    // click. The program's own marks are mirrored with signals blocked.
    if (c.kind == ui::ControlKind::PushButton) QObject::connect(button, &QAbstractButton::clicked, button, operatorClick);
    else QObject::connect(button, &QAbstractButton::toggled, button, operatorClick);
    return button;
}

QWidget* makeDropDown(const WindowRecord& c, QWidget* dialog) {
    const ui::Handle handle = c.handle;
    auto* combo = new QComboBox(dialog);
    combo->setEditable(false);
    combo->setMaxVisibleItems(
        std::max(minVisibleItems, (c.rect.height() - ui::dluToPixelsY(closedDropDownDlu)) / dropDownItemPixels));
    // activated is the operator's choice only; the program's setCurSel raises nothing.
    QPointer<QWidget> guard(combo);
    QObject::connect(combo, &QComboBox::activated, combo, [handle, guard](int index) {
        ui::input::choose(handle, index);
        remirror(handle, guard);
    });
    return combo;
}

QWidget* makeListBox(const WindowRecord& c, QWidget* dialog) {
    const ui::Handle handle = c.handle;
    auto* list = new QListWidget(dialog);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setUniformItemSizes(true);
    list->setTextElideMode(Qt::ElideNone); // long lines are cut at the edge, as the native list does
    list->setVerticalScrollBarPolicy((c.styles & ui::style::vScroll) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy((c.styles & ui::style::hScroll) ? Qt::ScrollBarAsNeeded
                                                                       : Qt::ScrollBarAlwaysOff);
    // The operator chooses by mouse, key or an assistive technology, which
    // selects a row without making it current: the selection is the choice.
    // The owner may rebuild the list in answer; that must not happen inside
    // the list's own mouse handling, so the choice is passed on just after it.
    QPointer<QListWidget> guard(list);
    QObject::connect(list, &QListWidget::itemSelectionChanged, list, [handle, guard] {
        QTimer::singleShot(0, guard, [handle, guard] {
            const WindowRecord* r = ui::detail::findControl(handle);
            if (guard == nullptr || r == nullptr) return;
            const QList<QListWidgetItem*> selected = guard->selectedItems();
            const int row = selected.isEmpty() ? -1 : guard->row(selected.front());
            if (row >= 0 && row != r->curSel) ui::input::choose(handle, row);
            remirror(handle, QPointer<QWidget>(guard.data()));
        });
    });
    return list;
}

QWidget* makeProgressBar(QWidget* dialog) {
    auto* bar = new QProgressBar(dialog);
    bar->setTextVisible(false);
    return bar;
}

template <typename List>
bool sameItems(const List* list, const std::vector<std::string>& items) {
    if (list->count() != static_cast<int>(items.size())) return false;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() != fromLayer(items[static_cast<std::size_t>(i)])) return false;
    return true;
}

void mirrorComboItems(QComboBox* combo, const WindowRecord& c) {
    bool same = combo->count() == static_cast<int>(c.items.size());
    for (int i = 0; same && i < combo->count(); ++i)
        same = combo->itemText(i) == fromLayer(c.items[static_cast<std::size_t>(i)]);
    if (!same) {
        combo->clear();
        for (const std::string& item : c.items) combo->addItem(fromLayer(item));
        // The template's width stays; the open list is as wide as its longest
        // entry, so a long port description is read whole there.
        combo->view()->setMinimumWidth(combo->view()->sizeHintForColumn(0) + 2 * combo->view()->frameWidth() +
                                       combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    }
    combo->setCurrentIndex(c.curSel);
    // And the closed list shows the whole chosen entry when pointed at.
    const QString chosen = combo->currentText();
    const int room = combo->width() - combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - 8;
    combo->setToolTip(combo->fontMetrics().horizontalAdvance(chosen) > room ? chosen : QString());
}

void mirrorListItems(QListWidget* list, const WindowRecord& c) {
    if (!sameItems(list, c.items)) {
        list->clear();
        for (const std::string& item : c.items) list->addItem(fromLayer(item));
    }
    if (c.curSel < 0) {
        list->clearSelection();
        list->setCurrentRow(-1);
    } else {
        list->setCurrentRow(c.curSel);
    }
}

void mirrorMultiLine(QPlainTextEdit* edit, const WindowRecord& c) {
    const QString wanted = linesFromLayer(c.text);
    const QString shown = edit->toPlainText();
    if (wanted != shown) {
        // The logs grow at the end: add only what is new, so the view keeps up.
        if (!shown.isEmpty() && wanted.startsWith(shown)) {
            QTextCursor cursor(edit->document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(wanted.mid(shown.size()));
        } else {
            edit->setPlainText(wanted);
        }
        if (c.styles & ui::style::autoVScroll) edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
    }
    if (edit->isReadOnly() != c.readOnly) {
        edit->setReadOnly(c.readOnly);
        showReadOnly(edit, c.readOnly);
    }
}

// Shown at each refusal the layer counts, and gone with the layer's balloon.
void mirrorBalloon(QLineEdit* edit, const WindowRecord& c) {
    const char* const shownRefusals = "balloonRefusals";
    if (c.balloon.empty()) {
        hideBalloon(edit);
        return;
    }
    if (edit->property(shownRefusals).toUInt() == c.refusals) return;
    edit->setProperty(shownRefusals, c.refusals);
    showBalloon(edit, fromLayer(c.balloon));
}

void mirrorLineEdit(QLineEdit* edit, const WindowRecord& c) {
    // Compared first, so the operator's cursor stays where it is.
    if (edit->text() != fromLayer(c.text)) edit->setText(fromLayer(c.text));
    mirrorBalloon(edit, c);
    if (edit->isReadOnly() != c.readOnly) {
        edit->setReadOnly(c.readOnly);
        showReadOnly(edit, c.readOnly);
    }
    edit->setMaxLength(std::min(c.textLimit, 32767));
}

} // namespace

QWidget* createControlWidget(const WindowRecord& c, QWidget* dialog) {
    QWidget* widget = nullptr;
    switch (c.kind) {
    case ui::ControlKind::Text: widget = makeText(c, dialog); break;
    case ui::ControlKind::GroupBox: widget = new QGroupBox(dialog); break;
    case ui::ControlKind::Edit: widget = makeEdit(c, dialog); break;
    case ui::ControlKind::PushButton:
    case ui::ControlKind::CheckBox:
    case ui::ControlKind::RadioButton: widget = makeButton(c, dialog); break;
    case ui::ControlKind::DropDownList: widget = makeDropDown(c, dialog); break;
    case ui::ControlKind::ListBox: widget = makeListBox(c, dialog); break;
    case ui::ControlKind::ProgressBar: widget = makeProgressBar(dialog); break;
    }
    setHandle(widget, c.handle);
    if (c.kind == ui::ControlKind::Edit) showReadOnly(widget, c.readOnly);
    placeControl(c, widget);
    mirrorControl(c, widget);
    return widget;
}

void placeControl(const WindowRecord& c, QWidget* widget) {
    QRect geometry = controlGeometry(c);
    if (c.kind == ui::ControlKind::DropDownList) geometry.setHeight(ui::dluToPixelsY(closedDropDownDlu));
    if (c.kind == ui::ControlKind::ListBox) {
        // A native list box shows whole rows only: it is as much shorter
        // than its template as a partly shown last row would take.
        const auto* list = static_cast<const QListWidget*>(widget);
        const int row = list->count() > 0 ? list->sizeHintForRow(0) : 0;
        const int frame = 2 * list->frameWidth();
        if (row > 0 && geometry.height() > frame + row)
            geometry.setHeight(frame + (geometry.height() - frame) / row * row);
    }
    widget->setGeometry(geometry);
}

void mirrorControl(const WindowRecord& c, QWidget* widget) {
    const QSignalBlocker blocker(widget);
    widget->setEnabled(c.enabled);
    if (c.fixedFont) widget->setFont(fixedPitchFont());
    switch (c.kind) {
    case ui::ControlKind::Text:
        if (!(c.styles & ui::style::etched)) static_cast<QLabel*>(widget)->setText(withoutMnemonics(c.text));
        break;
    case ui::ControlKind::GroupBox: static_cast<QGroupBox*>(widget)->setTitle(fromLayer(c.text)); break;
    case ui::ControlKind::Edit:
        if (auto* multi = qobject_cast<QPlainTextEdit*>(widget)) mirrorMultiLine(multi, c);
        else mirrorLineEdit(static_cast<QLineEdit*>(widget), c);
        break;
    case ui::ControlKind::PushButton: static_cast<QAbstractButton*>(widget)->setText(fromLayer(c.text)); break;
    case ui::ControlKind::CheckBox:
    case ui::ControlKind::RadioButton: {
        auto* button = static_cast<QAbstractButton*>(widget);
        button->setText(fromLayer(c.text));
        button->setCheckable(true);
        button->setChecked(c.checked);
        break;
    }
    case ui::ControlKind::DropDownList: mirrorComboItems(static_cast<QComboBox*>(widget), c); break;
    case ui::ControlKind::ListBox:
        mirrorListItems(static_cast<QListWidget*>(widget), c);
        placeControl(c, widget); // the rows' height follows the items and the font
        break;
    case ui::ControlKind::ProgressBar: {
        auto* bar = static_cast<QProgressBar*>(widget);
        bar->setRange(c.progressLow, std::max(c.progressLow, c.progressHigh));
        bar->setValue(c.progressPos);
        break;
    }
    }
    // A text the program changes (the error and information texts) is read out as it now stands.
    widget->setAccessibleName(withoutMnemonics(c.accessibleName.empty() ? c.text : c.accessibleName));
}

} // namespace ui::qt
