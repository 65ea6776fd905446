// The method's own file, as the Open dialog or a caller names it.
#pragma once

#include <string_view>

namespace cmd {

// The path and the title become the method's together; false, and neither is
// taken, when the path does not fit.
[[nodiscard]] bool takeMethodFile(std::string_view path, std::string_view title);

} // namespace cmd
