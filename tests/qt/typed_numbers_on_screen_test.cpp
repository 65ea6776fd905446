// Numbers typed on the real keys into the Test window: the decimal comma is
// the point, trailing letters are left unread, and the line under the field
// says what the window read.
#include <QLabel>
#include <QLineEdit>
#include <optional>

#include <gtest/gtest.h>

#include "app/window_registry.h"
#include "qt/qt_program.h"
#include "support/scratch_directory.h"
#include "windows/screen_state.h"
#include "windows/test_window.h"

namespace {

class TypedNumbersOnScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        program.emplace();
        driving::settle();
        window = windowRegistry.testWindow.load();
        ASSERT_NE(window, ui::nullHandle);
    }
    void TearDown() override { program.reset(); }
    template <typename Widget> Widget* control(int id) const {
        return qobject_cast<Widget*>(program->view->widgetFor(ui::dlgItem(window, id)));
    }
    // Empties the field with Backspace and types, key by key.
    void type(int id, const QString& text) {
        QLineEdit* field = control<QLineEdit>(id);
        ASSERT_NE(field, nullptr);
        field->setFocus();
        field->end(false);
        while (!field->text().isEmpty()) driving::keyClick(field, Qt::Key_Backspace);
        driving::keyClicks(field, text);
    }

    ScratchDirectory scratch;
    std::optional<QtProgram> program;
    ui::Handle window = ui::nullHandle;
};

TEST_F(TypedNumbersOnScreen, CommaAndTrailingLettersAreReadAsTheLineSays) {
    type(testFixedVolumeField, QStringLiteral("1,5"));
    EXPECT_EQ(screen.testFixedVolume, 1.5);
    EXPECT_EQ(control<QLabel>(testFixedVolumeReadAs)->text(), QStringLiteral("read as 1.5 µL"));
    type(testFixedVolumeField, QStringLiteral("2.5"));
    EXPECT_EQ(screen.testFixedVolume, 2.5);
    EXPECT_EQ(control<QLabel>(testFixedVolumeReadAs)->text(), QString());

    type(testFlowField, QStringLiteral("12u"));
    EXPECT_EQ(control<QLabel>(testFlowReadAs)->text(), QStringLiteral("read as 12 µL/min"));
    control<QLineEdit>(testFixedVolumeField)->setFocus();
    driving::settle();
    EXPECT_EQ(screen.testFlowValue, 12.0) << "taken when the field is left";
}

} // namespace
