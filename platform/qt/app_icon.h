// The program's icon: a pump head beside a selection valve, drawn in code.
#pragma once

#include <QIcon>

namespace ui::qt {
QIcon appIcon();
}
