// Any setup.txt: the reader stays within its buffers and leaves every index
// the other subsystems use within its table.
#include <cstdlib>
#include <unistd.h>

#include "fuzz_file.h"
#include "pump/pump_settings.h"
#include "settings/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool inFolder = chdir(fuzzFolder().c_str()) == 0;
    if (!inFolder || !writeFuzzFile("setup.txt", data, size)) return 0;
    readSettingsFile();
    const int size_ = pumpSettings.pumpSize.load();
    const int gearbox = pumpSettings.gearbox.load();
    if (size_ < 0 || size_ > 3 || gearbox < 0 || gearbox > 3) std::abort();
    if (pumpSettings.backlashUl.load() < 0.0) std::abort();
    return 0;
}
