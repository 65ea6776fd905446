/*
 * Turns off Qt's exclusive grouping and registers an accessibility factory that answers for this
 * button class. The first button constructed installs the factory; Qt then calls it when it needs
 * an object's interface, and that interface reads and clicks the live button.
 */
#include "platform/qt/radio_button.h"

#include <QAccessibleWidget>

namespace ui::qt {

namespace {

// Qt's interface for buttons calls a checkable button that is not
// auto-exclusive a check box.
class AccessibleRadioButton : public QAccessibleWidget {
public:
    explicit AccessibleRadioButton(QWidget* widget) : QAccessibleWidget(widget, QAccessible::RadioButton) {}

    QString text(QAccessible::Text kind) const override {
        // A name set on the widget wins; otherwise the label serves without its mnemonic mark,
        // "&Auto" being read as "Auto".
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            return button()->text().remove(QLatin1Char('&'));
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = button()->isChecked();
        return state;
    }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled()) names << toggleAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override {
        if (action != toggleAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        // click() emits the button's clicked signal, which setChecked() would not.
        if (widget()->isEnabled()) button()->click();
    }

private:
    // The cast holds because the factory below makes this interface only for GroupedRadioButton's
    // class name.
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* accessibleRadioButton(const QString& className, QObject* object) {
    if (className == QLatin1String(GroupedRadioButton::staticMetaObject.className()) && object->isWidgetType())
        return new AccessibleRadioButton(static_cast<QWidget*>(object));
    // Null tells Qt to look further for an interface.
    return nullptr;
}

} // namespace

GroupedRadioButton::GroupedRadioButton(QWidget* parent) : QRadioButton(parent) {
    // A local static is initialised once, so later buttons do not install the factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleRadioButton);
        return true;
    }();
    (void)factoryInstalled;
    setAutoExclusive(false);
}

} // namespace ui::qt
