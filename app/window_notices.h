// The screen's side of the notices of the layers below (events/notices.h).
#pragma once

#include <string_view>

#include "events/notices.h"

// Shows a notice where it belongs: posts it to its window, or waits for the
// screen where the notice says so.
void showNotice(Notice notice, int detail, std::string_view text);
