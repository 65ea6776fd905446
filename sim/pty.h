// The device side of a pseudo-terminal: the simulator reads and writes the
// master, the program opens the slave path like a serial port.
#pragma once

#include <string>

namespace sim {

class Pty {
  public:
    Pty() = default;
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    ~Pty() { close(); }

    // A new pair; the slave starts raw, so nothing is echoed or translated
    // before the program sets its own line.
    bool open();
    // Closes the master: whoever has the slave open sees a hang-up.
    void close();
    bool isOpen() const { return master_ >= 0; }
    int master() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }

  private:
    int master_ = -1;
    // Held so the pair outlives the program's close and open (a reopened
    // port finds the same device, as a real one would).
    int heldSlave_ = -1;
    std::string slavePath_;
};

} // namespace sim
