// dosel-run --verify-audit: the check of a start directory's audit trail,
// said on standard output; its exit code.
#pragma once

#include <string>

int verifyAuditTrail(const std::string& directory);
