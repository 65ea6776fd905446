// A sleep that another thread can end early: the sleeper polls an eventfd
// with the sleep as its time-out.
#pragma once

#include <span>

class WakeableSleep {
  public:
    WakeableSleep();
    ~WakeableSleep();
    WakeableSleep(const WakeableSleep&) = delete;
    WakeableSleep& operator=(const WakeableSleep&) = delete;

    // Any thread. Ends the sleep in progress, or else the next one at once.
    void wake();
    // Sleeps `ms` milliseconds unless woken; true when woken, which also
    // takes every wake made so far.
    bool sleepMs(int ms);
    // Sleeps, with no time-out, until woken or until one of `watched` has
    // something to read or reports a hang-up or an error (negative entries
    // are left out); true when woken, which takes every wake made so far.
    bool sleepUntil(std::span<const int> watched);
    // Takes every wake made so far, without sleeping.
    void forgetWakes();
    // Readable while a wake waits: for another's sleepUntil.
    int descriptor() const { return fd_; }

  private:
    int fd_;
};
