#pragma once
// Makers of the built-in backends, for the QELUI selection.
#include <memory>
#include <string>

#include "platform/ui/backend.h"

namespace qelui::internal {

std::unique_ptr<Backend> makeNoneBackend();
std::unique_ptr<Backend> makeTtyBackend();
// A script read from a file; null (and the reason on standard error) when it
// cannot be read or parsed.
std::unique_ptr<Backend> makeScriptFileBackend(const std::string& path);

}  // namespace qelui::internal
