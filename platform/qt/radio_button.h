// A radio button whose group the layer keeps: Qt's own exclusive grouping is
// off, since it would group every radio button of a dialog. A screen reader
// still hears a radio button, and its "toggle" is the operator's click.
#pragma once

#include <QRadioButton>

namespace ui::qt {

class GroupedRadioButton : public QRadioButton {
    Q_OBJECT
public:
    explicit GroupedRadioButton(QWidget* parent);
};

} // namespace ui::qt
