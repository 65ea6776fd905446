/*
 * Opens a pseudo-terminal pair through the POSIX calls and keeps both descriptors until close(),
 * with the master non-blocking and the slave in raw mode.
 */
#include "sim/pty.h"

#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

bool Pty::open() {
    close();
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return false;
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        ::close(master);
        return false;
    }
    termios line{};
    if (tcgetattr(slave, &line) == 0) {
        cfmakeraw(&line);
        tcsetattr(slave, TCSANOW, &line);
    }
    // The flags are read first so that those already set survive; with O_NONBLOCK a read that
    // finds no data returns at once.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    master_ = master;
    heldSlave_ = slave;
    slavePath_ = name;
    return true;
}

void Pty::close() {
    if (master_ >= 0) ::close(master_);
    if (heldSlave_ >= 0) ::close(heldSlave_);
    master_ = -1;
    heldSlave_ = -1;
}

} // namespace sim
