// The .xlsx writer as a module of its own (libdosel-xlsx.so): libxlsxwriter
// brings libcrypto, which the program maps only when it needs it (see
// net/network_module.h for the pattern). The tests link the module's objects
// and find its entry point directly; the program and dosel-run load the file
// at the first workbook they write.
#pragma once

#include <string>
#include <vector>

#include "record/xlsx_workbook.h"

extern "C" {

struct DoselXlsxModule {
    int version;
    // As writeXlsxWorkbook.
    bool (*write)(const std::string& path, const std::vector<XlsxSheet>& sheets, std::string& why);
};

inline constexpr int doselXlsxModuleVersion = 1;
inline constexpr const char* doselXlsxModuleEntry = "dosel_xlsx_module";

const DoselXlsxModule* dosel_xlsx_module();
}
