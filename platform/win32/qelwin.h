#pragma once
// Umbrella header of libqelwin.
#include "platform/win32/bstr.h"
#include "platform/win32/com.h"
#include "platform/win32/com_error.h"
#include "platform/win32/cstring.h"
#include "platform/win32/debug_output.h"
#include "platform/win32/dynload.h"
#include "platform/win32/environment.h"
#include "platform/win32/guid.h"
#include "platform/win32/mutex.h"
#include "platform/win32/registry.h"
#include "platform/win32/variant.h"
#include "platform/win32/wintypes.h"
