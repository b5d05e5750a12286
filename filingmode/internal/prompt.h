#pragma once
// Ids of the filing-mode dialog and the help it opens.
#include <string>

inline constexpr int kModeDialogId = 101;
inline constexpr int kSingle = 1000;
inline constexpr int kSeparate = 1001;
inline constexpr int kBoth = 1002;
inline constexpr int kHelp = 1003;
inline constexpr int kGroup = 1005;
inline constexpr int kModeHelpTopic = 8;

// The help path of a topic: "help/qelchelp_<lang>.chm" under QELROOT (when
// it is longer than 2 characters; else relative to the current folder),
// followed by the topic's "::/<page>.htm" (none for unknown topics).
std::string helpPath(int topic);

// Opens a help topic. The help control is bound on the first request of the
// process (once, also with several threads); a failure to bind is kept and
// makes every later request do nothing.
void showHelp(int topic);
