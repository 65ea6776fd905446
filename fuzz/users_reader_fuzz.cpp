// Any users file: the reader stays within its buffers and either refuses the
// whole text or gives users with valid names, each once; what it gives,
// written and read again, is the same list and the same text.
#include <cstdlib>
#include <string>
#include <string_view>

#include "users/users_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string why;
    const std::optional<std::vector<users::User>> list =
        users::parseUsers(std::string_view(reinterpret_cast<const char*>(data), size), why);
    if (!list) {
        if (why.empty()) std::abort();
        return 0;
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
        if (!users::validName((*list)[i].name)) std::abort();
        for (std::size_t j = 0; j < i; ++j)
            if ((*list)[j].name == (*list)[i].name) std::abort();
    }
    const std::string text = users::usersText(*list);
    const std::optional<std::vector<users::User>> again = users::parseUsers(text, why);
    if (!again || again->size() != list->size() || users::usersText(*again) != text) std::abort();
    for (std::size_t i = 0; i < list->size(); ++i)
        if ((*again)[i].name != (*list)[i].name || (*again)[i].passwordHash != (*list)[i].passwordHash ||
            (*again)[i].tokenHash != (*list)[i].tokenHash)
            std::abort();
    return 0;
}
