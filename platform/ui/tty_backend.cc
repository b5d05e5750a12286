// QELUI=tty: dialogs on the terminal with ncurses (next slice).
#include "platform/ui/internal/backends.h"

namespace qelui::internal {

std::unique_ptr<Backend> makeTtyBackend() { return nullptr; }

}  // namespace qelui::internal
