#include "platform/qt/look.h"

#include <QApplication>
#include <QStringList>
#include <QStyle>
#include <QStyleFactory>

namespace ui::qt {

namespace {
// Liberation Sans at 11 px is the closest scalable match to the 8 pt dialog
// font the templates were laid out for.
constexpr int dialogFontPixels = 11;
// 12 px gives about 7 px a character: the list lines fit their list box.
constexpr int fixedFontPixels = 12;
} // namespace

void applyLook(QApplication& application) {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
        application.setPalette(fusion->standardPalette());
    }
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(dialogFontPixels);
    QApplication::setFont(font);
}

QFont fixedPitchFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(fixedFontPixels);
    return font;
}

} // namespace ui::qt
