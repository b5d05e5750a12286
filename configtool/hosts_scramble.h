#pragma once
// The position-dependent shift that scrambles the hosts file's text.
//
// With n the text's length, k = n mod 96 and i a byte's 0-based position,
// each byte b (taken as a signed 8-bit value) becomes the low 8 bits of
// wrap(b + i - k) when scrambled and of wrap(b - i + k) when unscrambled,
// where wrap(v) is v - 95 above 126, v + 95 below 32, else v (one step).
// Printable text (32..126) comes back exactly; up to 191 bytes its scrambled
// form is printable too.
#include <string>

std::string scrambleHostsText(const std::string& plain);
std::string unscrambleHostsText(const std::string& scrambled);

// Whether unscrambling the scrambled `plain` gives `plain` back (always so
// for printable text, whatever its length; not for every other byte).
bool hostsTextRoundTrips(const std::string& plain);
