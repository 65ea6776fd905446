/*
 * Keeps a layer handle as a dynamic property on a widget and finds it again by walking up the
 * parents.
 */
#include "platform/qt/widget_handle.h"

#include <QVariant>
#include <QWidget>

namespace ui::qt {

namespace {
constexpr const char* handleProperty = "doselHandle";
}

void setHandle(QWidget* widget, ui::Handle handle) {
    widget->setProperty(handleProperty, QVariant::fromValue<quint64>(handle));
}

ui::Handle handleOf(const QObject* object) {
    for (; object != nullptr; object = object->parent()) {
        const QVariant value = object->property(handleProperty);
        if (value.isValid()) return value.value<quint64>();
        // A window without a handle ends the search, so a dialog never reports its parent
        // window's.
        if (object->isWidgetType() && static_cast<const QWidget*>(object)->isWindow()) break;
    }
    return ui::nullHandle;
}

} // namespace ui::qt
