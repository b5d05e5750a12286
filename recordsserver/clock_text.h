#pragma once
// Local date and time as the wire writes it.
#include <string>

namespace hollin {

// The current local time as "YYYY-MM-DDThh:mm:ss", from the wall clock of
// the current environment (qel::Env::Current()->wallNow()). Thread-safe.
std::string localDateTimeNow();

// A wire dateTime ("YYYY-MM-DDThh:mm:ss", optional fraction, optional zone
// "Z" or "+hh:mm") as local time "YYYY-MM-DDThh:mm:ss": a time with a zone
// is converted to the server's zone, one without is taken as local already.
// The fraction is dropped. REQUIRES: isWireDateTime(text).
std::string localDateTimeOf(const std::string& text);

}  // namespace hollin
