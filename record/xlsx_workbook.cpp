/*
 * Passes each workbook on to the writer module and returns its answer. The module comes from the
 * linked objects or from the shared library, and without one nothing is written and the result is
 * false.
 */
#include "record/xlsx_workbook.h"

#include "platform/process/loadable_module.h"
#include "record/xlsx_module.h"

// Present where the module's objects are linked in (the tests).
extern "C" const DoselXlsxModule* dosel_xlsx_module() __attribute__((weak));

namespace {

const DoselXlsxModule* xlsxModule(std::string& why) {
    if (dosel_xlsx_module != nullptr) return dosel_xlsx_module();
    // UI thread only, like every caller of a workbook.
    static const DoselXlsxModule* loaded = nullptr;
    if (loaded != nullptr) return loaded;
    using Entry = const DoselXlsxModule* (*)();
    const auto entry = reinterpret_cast<Entry>(loadModuleEntry("libdosel-xlsx.so", doselXlsxModuleEntry, why));
    if (entry == nullptr) return nullptr;
    const DoselXlsxModule* module = entry();
    if (module == nullptr || module->version != doselXlsxModuleVersion) {
        why = "libdosel-xlsx.so does not fit this program";
        return nullptr;
    }
    // Kept only once the version matches, so after a failed load `loaded` is still null and the
    // next workbook tries again.
    return loaded = module;
}

} // namespace

bool writeXlsxWorkbook(const std::string& path, const std::vector<XlsxSheet>& sheets, std::string& why) {
    const DoselXlsxModule* module = xlsxModule(why);
    return module != nullptr && module->write(path, sheets, why);
}
