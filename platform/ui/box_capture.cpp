#include "platform/ui/box_capture.h"

namespace ui {

namespace {
// UI thread only.
BoxCapture* innermost = nullptr;
} // namespace

BoxCapture::BoxCapture() : outer_(innermost) { innermost = this; }
BoxCapture::~BoxCapture() { innermost = outer_; }
BoxCapture* BoxCapture::active() { return innermost; }

} // namespace ui
