/*
 * Checks the audit trail of a directory, the current one when none is named, and turns the outcome
 * into a printed summary and an exit code.
 */
#include "headless/verify_audit.h"

#include <cstdio>

#include "headless/run_options.h"
#include "record/audit_check.h"
#include "record/audit_trail.h"

int verifyAuditTrail(const std::string& directory) {
    const std::string path = (directory.empty() ? std::string(".") : directory) + "/" + auditTrailFile;
    AuditCheck check;
    std::string why;
    // A check that could not be carried out exits with 1, apart from the code for a trail found
    // changed.
    if (!checkAuditFile(path, check, why)) {
        std::fprintf(stderr, "dosel-run: %s\n", why.c_str());
        return 1;
    }
    std::printf("%s: %s\n", path.c_str(), auditCheckSummary(check).c_str());
    return check.intact ? 0 : exitAuditChanged;
}
