// LibreOffice Calc without a screen, in a German locale (decimal comma), as a
// second reader of the workbooks the program writes.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/shell_output.h"

namespace libreoffice {

// Why the test cannot ask LibreOffice; empty when it can: soffice answers its
// --version (a link to a removed installation does not) and the German locale
// is there (locales-all).
inline std::string missing() {
    if (shellOutput("soffice --version 2>/dev/null").find("LibreOffice") == std::string::npos)
        return "LibreOffice does not run here (soffice --version): install libreoffice-calc-nogui "
               "(scripts/install-deps.sh --dev)";
    if (shellOutput("locale -a 2>/dev/null").find("de_DE.utf8") == std::string::npos)
        return "the locale de_DE.UTF-8 is missing: install locales-all (scripts/install-deps.sh --dev)";
    return {};
}

// The workbook's first sheet as LibreOffice writes it to CSV in de_DE.UTF-8
// (";" between fields, '"' around texts), with a profile of its own in dir.
inline std::string germanCsv(const std::filesystem::path& workbook, const std::filesystem::path& dir) {
    const std::filesystem::path out = dir / "libreoffice-out";
    std::filesystem::create_directories(out);
    shellOutput("cd '" + dir.string() + "' && LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8 soffice -env:UserInstallation=file://" +
           (dir / "libreoffice-profile").string() +
           " --headless --convert-to csv:\"Text - txt - csv (StarCalc)\":59,34,76,1 --outdir '" + out.string() + "' '" +
           workbook.string() + "' 2>&1");
    std::FILE* file = std::fopen((out / workbook.filename().replace_extension(".csv")).c_str(), "rb");
    if (file == nullptr) return {};
    std::string text;
    std::array<char, 4096> buffer{};
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) text.append(buffer.data(), got);
    std::fclose(file);
    return text;
}

} // namespace libreoffice
