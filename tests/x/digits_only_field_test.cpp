// Keys typed on the keyboard into the Method window's digits-only fields: a
// character the field does not take is refused with a balloon at the field,
// and the digits typed after it do not make another number of it.
#include <QLabel>
#include <QLineEdit>

#include "app/messages.h"
#include "core/core.h"
#include "method/method_table.h"
#include "platform/qt/balloon.h"
#include "windows/method_window.h"
#include "x/program_fixture.h"

namespace programtest {
namespace {

class DigitsOnlyField : public ProgramOnDesktop {
  protected:
    void SetUp() override {
        ProgramOnDesktop::SetUp();
        ui::input::closeBox(windowRegistry.testWindow.load());
        command(msg::cmdNewMethod); // in Edit mode on row 1
        method = windowRegistry.methodWindow.load();
        ASSERT_NE(method, ui::nullHandle);
        ASSERT_TRUE(desktop::framed(widget(method)));
        ASSERT_TRUE(desktop::activate(widget(method)));
        ui::input::click(ui::dlgItem(method, methodctl::dispense));
        driving::settle();
    }

    QLineEdit* field(int id) const { return qobject_cast<QLineEdit*>(widget(ui::dlgItem(method, id))); }
    static QLabel* balloonAt(QLineEdit* edit) { return ui::qt::balloonAt(edit); }
    static bool balloonShown(QLineEdit* edit) {
        const QLabel* balloon = balloonAt(edit);
        return balloon != nullptr && balloon->isVisible();
    }

    // A click into the field, then the keys, each once the program has
    // handled it: a digit as the key rule sees it, a separator (which has no
    // key code of its own) as the balloon it raises.
    void typeInto(QLineEdit* edit, const QString& keys) {
        ASSERT_TRUE(desktop::click(edit, edit->rect().center()));
        ASSERT_TRUE(driving::waitFor([edit] { return edit->hasFocus(); }));
        edit->end(false);
        for (QChar c : keys) {
            if (c.isDigit()) {
                ASSERT_TRUE(pressKey(QString(c), c.unicode()));
                continue;
            }
            ASSERT_FALSE(balloonShown(edit));
            ASSERT_TRUE(desktop::pressKey(c == u',' ? QStringLiteral("comma") : QStringLiteral("period")));
            ASSERT_TRUE(driving::waitFor([edit] { return balloonShown(edit); }));
        }
    }

    ui::Handle method = ui::nullHandle;
};

TEST_F(DigitsOnlyField, ADecimalSeparatorIsRefusedWithABalloonAndNoNumberIsMadeOfTheRest) {
    const MethodRow& row = core.methodTable.rows[0];
    struct Case {
        int id;
        const char* typed;
        const char* left; // in the field and in the row
    };
    const Case cases[] = {
        {methodctl::rate, "250,5", "250"},
        {methodctl::wait, "1.5", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QLineEdit* edit = field(c.id);
        ASSERT_NE(edit, nullptr);
        edit->clear();
        typeInto(edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(edit->text().toStdString(), c.left);
        EXPECT_EQ(ui::windowText(ui::dlgItem(method, c.id)), c.left);
        EXPECT_EQ(fieldText(c.id == methodctl::rate ? row.rate : row.wait), c.left);
        ASSERT_TRUE(balloonShown(edit));
        EXPECT_EQ(balloonAt(edit)->text(), QStringLiteral("You can only type a number here\nPress Backspace to type on"));
        const QPoint under = edit->mapTo(edit->window(), QPoint(0, edit->height()));
        EXPECT_EQ(balloonAt(edit)->geometry().top(), under.y()) << "at the field";
    }
    // A screen reader finds it too.
    EXPECT_TRUE(desktop::operate(QStringLiteral("Method"), QStringLiteral("label"),
                                 QStringLiteral("You can only type a number here\nPress Backspace to type on"), {QStringLiteral("find")}));

    // The balloon went as the focus left the field. Backspace takes it away
    // too, and the field takes digits again.
    QLineEdit* rate = field(methodctl::rate);
    EXPECT_FALSE(balloonShown(rate));
    typeInto(rate, QStringLiteral(",5"));
    EXPECT_EQ(rate->text(), QStringLiteral("250"));
    ASSERT_TRUE(pressKey(QStringLiteral("BackSpace"), 0x08));
    EXPECT_EQ(rate->text(), QStringLiteral("25"));
    EXPECT_FALSE(balloonShown(rate));
    typeInto(rate, QStringLiteral("5"));
    EXPECT_EQ(rate->text(), QStringLiteral("255"));
    EXPECT_EQ(fieldText(row.rate), "255");
}

} // namespace
} // namespace programtest
