#pragma once
// Export macro of libqelui. Everything else in the library stays hidden.
#include "shared/qel_export.h"

#define QELUI_API QEL_EXPORT
