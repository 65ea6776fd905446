#include "platform/qt/look.h"

#include <QApplication>
#include <QPainter>
#include <qdrawutil.h>
#include <QProxyStyle>
#include <QStringList>
#include <QStyleOption>
#include <QStyleFactory>

namespace ui::qt {

namespace {
// Liberation Sans at 11 px is the closest scalable match to the 8 pt dialog
// font the templates were laid out for; narrowed to 92 % its average
// character is 6 px wide, the dialog base unit, so texts fit as laid out.
constexpr int dialogFontPixels = 11;
constexpr int dialogFontStretch = 92;
// The native gap between a check mark and its text (Fusion leaves 6 px and
// a margin of 10 more), so the templates' check box texts fit.
constexpr int checkLabelSpacing = 4;
// A group box's title sits on its frame line, a little in from the corner.
constexpr int groupTitleIndent = 7;
// 12 px gives about 7 px a character: the list lines fit their list box.
constexpr int fixedFontPixels = 12;
class DialogStyle : public QProxyStyle {
public:
    DialogStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_CheckBoxLabelSpacing || metric == PM_RadioButtonLabelSpacing) return checkLabelSpacing;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override {
        QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
        if (type == CT_CheckBox || type == CT_RadioButton) {
            const bool check = type == CT_CheckBox;
            const int mark = pixelMetric(check ? PM_IndicatorWidth : PM_ExclusiveIndicatorWidth, option, widget);
            size.setWidth(mark + checkLabelSpacing + contents.width() + 1);
        }
        return size;
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        // Fusion draws its own group frame below the whole title; this one is
        // drawn where subControlRect puts it, etched as the native frame.
        if (element == PE_FrameGroupBox) {
            qDrawShadeRect(painter, option->rect, option->palette, true, 1, 0);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override {
        QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
        if (control != CC_GroupBox) return rect;
        // The templates put a group's contents below a frame line that runs
        // through the middle of the title, not below the whole title.
        if (part == SC_GroupBoxFrame) return option->rect.adjusted(0, option->fontMetrics.height() / 2, 0, 0);
        if (part == SC_GroupBoxLabel) rect.moveTo(option->rect.left() + groupTitleIndent, option->rect.top());
        return rect;
    }
};

} // namespace

void applyLook(QApplication& application) {
    auto* style = new DialogStyle; // the application takes it
    QApplication::setStyle(style);
    application.setPalette(style->standardPalette());
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(dialogFontPixels);
    font.setStretch(dialogFontStretch);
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
