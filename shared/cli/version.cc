/*
 * Returns the build-time QEL_VERSION macro bare and as the --version line; the build stops without
 * it.
 */
#include "shared/cli/version.h"

#ifndef QEL_VERSION
#error "QEL_VERSION comes from the project's version in CMakeLists.txt"
#endif

namespace qel::cli {

const char* projectVersion() { return QEL_VERSION; }

std::string versionText(const std::string& program) { return program + " " + QEL_VERSION + "\n"; }

}  // namespace qel::cli
