// The lamps of the Method and Test windows (core.lampState is what they show).
#pragma once

// What a lamp window last asked to have painted (UI thread). The cycle asks
// for a repaint every pass; only a change of what the lamps show is worth one,
// so an idle program does not redraw its lamps twenty times a second.
class LampRepaintRequest {
  public:
    void forget() { requested_ = -1; }
    bool stateChanged(int now) {
        if (now == requested_) return false;
        requested_ = now;
        return true;
    }

  private:
    int requested_ = -1;
};
