// What a shell command prints on its standard output; empty when it cannot run.
#pragma once

#include <array>
#include <cstdio>
#include <string>

inline std::string shellOutput(const std::string& command) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string out;
    std::array<char, 4096> buffer{};
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), got);
    pclose(pipe);
    return out;
}
