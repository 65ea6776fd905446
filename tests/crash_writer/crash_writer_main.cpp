// The crash loop's writer: in the directory given, replaces setup.txt and
// method.pmf through the program's own writers, alternating two versions, and
// adds a record to calibrations.csv (starting it afresh every so many rounds,
// so it stays small), until it is killed. Writes one byte to standard output
// once every file was written the first time, so the killer knows the loop is
// running.
#include <cstdio>
#include <unistd.h>

#include "core/core.h"
#include "core/settings_file.h"
#include "method/method_file.h"
#include "platform/process/start_directory.h"
#include "pump/calibration_record.h"
#include "settings/file_replace.h"
#include "support/e2e_file_versions.h"

int main(int argc, char** argv) {
    if (argc != 2 || chdir(argv[1]) != 0) return 2;
    captureStartDirectory();
    for (unsigned long round = 0;; ++round) {
        const int rows = file_versions::apply(static_cast<int>(round % 2));
        writeSettingsFile();
        writeMethodFile(core.methodTable, file_versions::methodFileName, rows);
        const std::string calibrations(calibrationFileName);
        if (round % file_versions::calibrationsPerFile == 0) {
            FileReplacement fresh(calibrations.c_str());
            fresh.write(calibrationRecordHeader);
            fresh.write("\r\n");
            fresh.commit();
        }
        appendCalibrationRecord(calibrations.c_str(), file_versions::calibration());
        if (round == 0 && write(1, "r", 1) != 1) return 3;
    }
}
