#pragma once
// The version every program of the system shows with --version: the
// project's version, set once in the top CMakeLists.txt.
#include <string>

namespace qel::cli {

// "0.9.0". Never null; the text lives for the process.
const char* projectVersion();
// What `PROGRAM --version` writes: "PROGRAM 0.9.0\n".
std::string versionText(const std::string& program);

}  // namespace qel::cli
