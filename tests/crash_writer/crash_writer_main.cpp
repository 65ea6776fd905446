// The crash loop's writer: in the directory given, replaces setup.txt and
// method.pmf through the program's own writers, alternating two versions, until
// it is killed. Writes one byte to standard output once both files were
// written the first time, so the killer knows the loop is running.
#include <cstdio>
#include <unistd.h>

#include "app/start_directory.h"
#include "method/method_file.h"
#include "settings/settings_file.h"
#include "support/e2e_file_versions.h"

int main(int argc, char** argv) {
    if (argc != 2 || chdir(argv[1]) != 0) return 2;
    captureStartDirectory();
    for (unsigned long round = 0;; ++round) {
        const int rows = file_versions::apply(static_cast<int>(round % 2));
        writeSettingsFile();
        writeMethodFile(file_versions::methodFileName, rows);
        if (round == 0 && write(1, "r", 1) != 1) return 3;
    }
}
