#pragma once
// libTaVNmailMod08: the filing-mode prompt a mail host loads by its file name
// ("TaVNmailMod08.dll", found as libTaVNmailMod08.so) to ask how an e-mail
// and its attachments are filed as records. It exports this one function.
#include <cstdint>

#include "shared/qel_export.h"

#define TAVNMAILMOD08_API QEL_EXPORT

// The byte offset of the filing mode (int32_t) in the host's context record.
inline constexpr int kTaVNFilingModeOffset = 176;

extern "C" {

// Shows the filing-mode dialog modally on the calling thread and, when the
// user chose a mode, writes it (0 a single record, 1 separate records, 2 both)
// as a 32-bit integer at byte offset 176 of `context`; no other byte of the
// record is read or written. Returns 0 (mode written), -2 (cancelled with
// Escape or the close box; record untouched) or -1 (the dialog could not be
// shown or ended unexpectedly: the user was told in a message box; record
// untouched). A null context returns -1 at once, shows nothing and writes
// nothing. Help opens the help page of the current language. Never throws.
// REQUIRES: context null or at least 180 writable bytes; the library is
// loaded under its own file name (the dialog is found through it).
TAVNMAILMOD08_API int TaVNModePrompt(void* context);

}  // extern "C"
