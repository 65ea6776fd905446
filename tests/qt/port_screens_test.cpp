// What the operator sees of serial devices, on the Qt view: the Setup list
// with the adapters' descriptions, read whole in the open list and in the
// closed list's tooltip, and the start-up refusal with its second line.
// Pictures of both go to the screenshot folder (and into the manual).
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QTimer>
#include <memory>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/messages.h"
#include "app/window_registry.h"
#include "core/core.h"
#include "platform/qt/qt_view.h"
#include "platform/ui/headless.h"
#include "platform/ui/operator_input.h"
#include "platform/ui/view.h"
#include "qt/driving.h"
#include "resources/dialog_templates.h"
#include "serial/channel.h"
#include "sim/pty.h"
#include "support/fake_system.h"
#include "support/scratch_directory.h"
#include "windows/setup_window.h"

namespace {

class PortScreens : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::initialise();
        view = std::make_unique<ui::qt::QtView>();
        ui::setView(view.get());
        resources::installDialogTemplates();
        core.pump.portIndex = -1;
        core.valve.portIndex = -1;
        std::filesystem::create_directory("ports");
        tree.addUsb({"ttyUSB0", "1-2", "FTDI", "FT232R USB UART", "A50285BI",
                     "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"});
        tree.addUsb({"ttyACM0", "1-4", "Arduino", "Arduino Uno", "75630313536351A0C1E1", nullptr});
        ASSERT_TRUE(adapter.open());
        // The fake nodes become devices of built-in ports, so the adapters can
        // be opened like real ones (that takes root and a machine with those
        // ports; otherwise they stay files that are not listed, and only the
        // pseudo-terminal link is).
        usbNodes = standInFor("ttyUSB0", "/dev/ttyS0") && standInFor("ttyACM0", "/dev/ttyS0");
        // The FTDI adapter linked by its by-id name.
        std::filesystem::create_symlink(tree.byId("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"), "ports/COM3");
        std::filesystem::create_symlink(adapter.slavePath(), "ports/COM49");
    }
    bool standInFor(const char* node, const char* real) const {
        struct stat device {};
        if (stat(real, &device) != 0 || !S_ISCHR(device.st_mode)) return false;
        const std::string path = (tree.dir() / "dev" / node).string();
        std::filesystem::remove(path);
        if (mknod(path.c_str(), S_IFCHR | 0660, device.st_rdev) != 0) return false;
        const port::Handle handle = port::openExclusive(path.c_str());
        if (handle == port::nullHandle) return false;
        port::close(handle);
        return true;
    }
    void TearDown() override {
        if (ui::isWindow(main)) ui::input::closeBox(main);
        driving::settle();
        ui::shutdown();
        ui::setView(nullptr);
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::headless::reset();
    }

    static void save(const QImage& picture, const char* name) {
        const QString folder = QStringLiteral(DOSEL_SCREENSHOT_DIR);
        ASSERT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(picture.save(folder + QStringLiteral("/%1.png").arg(QLatin1String(name))));
    }

    ScratchDirectory scratch;
    fake_system::Tree tree;
    sim::Pty adapter;
    bool usbNodes = false;
    std::unique_ptr<ui::qt::QtView> view;
    ui::Handle main = ui::nullHandle;
};

// The program starts with its pump port held by another program and says so;
// once the port is free, Setup lists every port with what stands behind it.
TEST_F(PortScreens, ARefusalSaysWhyAndSetupDescribesEveryPortWhole) {
    // The settings choose COM49, which another program holds.
    ScratchDirectory::writeFile("setup.txt", "com_pump=48\r\ncom_valve=-1\r\n");
    const port::Handle other = port::openExclusive(adapter.slavePath().c_str());
    ASSERT_NE(other, port::nullHandle);
    QString shown;
    auto* timer = new QTimer(view.get());
    int tries = 0;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, &shown, &tries] {
        QMessageBox* box = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(top); b != nullptr && b->isVisible()) box = b;
        // A box that is not found must not hang the test: whatever is modal is closed.
        if (box == nullptr && ++tries > 500) {
            timer->stop();
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        }
        if (box == nullptr) return;
        timer->stop();
        shown = box->text();
        save(box->grab().toImage(), "refusal");
        box->accept();
    });
    timer->start(10);
    main = createMainWindow();
    timer->stop();
    port::close(other);
    const std::string comm = ScratchDirectory::readFile("/proc/self/comm");
    EXPECT_EQ(shown.toStdString(), "Cannot open pump serial port.\n" + adapter.slavePath().substr(5) +
                                       ": held by another program: " + comm.substr(0, comm.find('\n')) + " (pid " +
                                       std::to_string(getpid()) + ")");

    ASSERT_NE(main, ui::nullHandle);
    driving::settle();
    ui::sendMessage(main, ui::WM_COMMAND, msg::cmdSetup, 0);
    driving::settle();
    const ui::Handle setup = windowRegistry.setupWindow.load();
    ASSERT_NE(setup, ui::nullHandle);
    ui::input::choose(ui::dlgItem(setup, setupPumpPortList), 1); // the longest entry
    driving::settle();

    QWidget* window = view->widgetFor(setup);
    auto* list = qobject_cast<QComboBox*>(view->widgetFor(ui::dlgItem(setup, setupPumpPortList)));
    ASSERT_NE(list, nullptr);
    QStringList entries;
    int widest = 0;
    for (int i = 0; i < list->count(); ++i) {
        entries << list->itemText(i);
        widest = std::max(widest, list->fontMetrics().horizontalAdvance(list->itemText(i)));
    }
    const QString ftdi = QStringLiteral("(ttyUSB0, FTDI FT232R USB UART, A50285BI, "
                                        "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0)");
    QStringList expected{QStringLiteral("none")};
    if (usbNodes)
        expected << QStringLiteral("COM3 ") + ftdi << QStringLiteral("COM9 ") + ftdi
                 << QStringLiteral("COM25 (ttyACM0, Arduino Uno, 75630313536351A0C1E1)");
    expected << QStringLiteral("COM49 (%1)").arg(QString::fromStdString(adapter.slavePath().substr(5)));
    EXPECT_EQ(entries.join(" | ").toStdString(), expected.join(" | ").toStdString());
    // The template's width stays; the closed list tells the whole choice when pointed at.
    EXPECT_LT(list->width(), widest);
    EXPECT_EQ(list->toolTip(), list->currentText());

    list->showPopup();
    driving::settle();
    QWidget* popup = list->view()->window();
    ASSERT_TRUE(popup->isVisible());
    EXPECT_GE(list->view()->viewport()->width(), widest) << "the open list shows every entry whole";

    // The window with its open list over it, as the operator sees them.
    const QImage back = window->grab().toImage();
    const QImage front = popup->grab().toImage();
    const QPoint at = popup->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0));
    QImage picture(std::max(back.width(), at.x() + front.width()), std::max(back.height(), at.y() + front.height()),
                   QImage::Format_RGB32);
    picture.fill(QColor(96, 96, 96));
    QPainter painter(&picture);
    painter.drawImage(0, 0, back);
    painter.drawImage(at, front);
    painter.end();
    save(picture, "setup-ports");
    list->hidePopup();
}

} // namespace
