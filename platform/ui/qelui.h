#pragma once
// Umbrella header of libqelui: the Win32 dialog vocabulary, templates, the
// backend interface and the scripted backend.
#include "platform/ui/backend.h"
#include "platform/ui/script_backend.h"
#include "platform/ui/templates.h"
#include "platform/ui/winuser.h"
