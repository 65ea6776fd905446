// One of the cycle's posts to a window that shows live state. It goes out when
// what the window shows changed since the last post, when the window opened
// since, or on the heartbeat; an unchanged window is left alone, so an idle
// program does not wake its user-interface thread twenty times a second.
#pragma once

#include "app/messages.h"
#include "platform/ui/ui.h"

// Communication thread only.
template <class Shown>
class LivePost {
  public:
    void post(ui::Handle window, unsigned code, const Shown& shown, bool heartbeat) {
        if (window == ui::nullHandle) {
            window_ = ui::nullHandle;
            return;
        }
        if (window == window_ && shown == shown_ && !heartbeat) return;
        if (!msg::postUser(window, code)) return;
        window_ = window;
        shown_ = shown;
    }
    void forget() { window_ = ui::nullHandle; }

  private:
    ui::Handle window_ = ui::nullHandle;
    Shown shown_{};
};
