#include "configtool/hosts_scramble.h"

namespace {

// Existing files were written with this exact arithmetic (signed bytes, one
// wrap step), so it must not be "fixed".
char shifted(char byte, long long shift) {
  long long v = static_cast<signed char>(byte) + shift;
  if (v > 126) {
    v -= 95;
  } else if (v < 32) {
    v += 95;
  }
  return static_cast<char>(static_cast<unsigned char>(v & 0xFF));
}

std::string shiftAll(const std::string& text, int direction) {
  const long long k = static_cast<long long>(text.size() % 96);
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    const long long shift = direction * (static_cast<long long>(i) - k);
    out[i] = shifted(text[i], shift);
  }
  return out;
}

}  // namespace

std::string scrambleHostsText(const std::string& plain) { return shiftAll(plain, +1); }

std::string unscrambleHostsText(const std::string& scrambled) { return shiftAll(scrambled, -1); }

bool hostsTextRoundTrips(const std::string& plain) {
  return unscrambleHostsText(scrambleHostsText(plain)) == plain;
}
