// A library for the dynamic-loading test: a plain export, one exported by
// ordinal, and a counter that shows whether the file was unloaded.
#include "platform/win32/dynload.h"

namespace {
int loadedSince = 0;
struct Mark {
  Mark() { loadedSince = 7; }
} mark;
}  // namespace

extern "C" __attribute__((visibility("default"))) int ProbeAnswer() { return 42; }
extern "C" __attribute__((visibility("default"))) int ProbeByOrdinal(int x) { return x * 2; }
extern "C" __attribute__((visibility("default"))) int ProbeState() { return loadedSince++; }

QEL_EXPORT_ORDINALS({3, "ProbeByOrdinal"}, {9, "ProbeAnswer"});
