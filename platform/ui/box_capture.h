// Commands given by a program rather than an operator: while a capture lives
// on the UI thread, the message boxes that the command raises there are kept
// for the caller instead of shown, each answered as a box closed without a
// choice (OK; No for Yes/No/Cancel).
#pragma once

#include <string>
#include <vector>

namespace ui {

class BoxCapture {
  public:
    BoxCapture();
    ~BoxCapture();
    BoxCapture(const BoxCapture&) = delete;
    BoxCapture& operator=(const BoxCapture&) = delete;

    // The texts of the boxes raised so far, in order.
    const std::vector<std::string>& texts() const { return texts_; }

    // The innermost capture on the UI thread; nullptr when none lives.
    static BoxCapture* active();
    void keep(std::string text) { texts_.push_back(std::move(text)); }

  private:
    BoxCapture* outer_;
    std::vector<std::string> texts_;
};

} // namespace ui
