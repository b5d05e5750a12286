/*
 * Reads and writes the record-id list text ("2::7:9:"). number() takes one colon-ended decimal
 * field; parseRecordIdList() chains it to read the count, the second colon of "::" and then each
 * id. formatRecordIdList() builds the same form back.
 */
#include "shared/recattr/record_id_list.h"

#include <cerrno>
#include <cstdlib>

namespace qel::recattr {

namespace {

// A decimal number from `s` at `pos` up to the next ':'; advances past it.
bool number(const std::string& s, size_t& pos, long& out) {
  // An empty field (a colon right at `pos`) or text with no further colon fails, so the last id
  // must end in ':' ("2::7:9" is rejected).
  const size_t colon = s.find(':', pos);
  if (colon == std::string::npos || colon == pos) return false;
  const std::string digits = s.substr(pos, colon - pos);
  size_t k = digits[0] == '-' ? 1 : 0;
  // A bare "-" fails. At most 18 digits after the sign keeps the value inside a 64-bit long; the
  // errno check still catches overflow where long is narrower.
  if (k == digits.size() || digits.size() - k > 18) return false;
  for (; k < digits.size(); ++k)
    if (digits[k] < '0' || digits[k] > '9') return false;
  errno = 0;
  out = std::strtol(digits.c_str(), nullptr, 10);
  if (errno != 0) return false;
  pos = colon + 1;
  return true;
}

}  // namespace

std::optional<std::vector<long>> parseRecordIdList(const std::string& text) {
  size_t pos = 0;
  long count = 0;
  // For "2::7:9:": count 2, then pos is 2, where the second ':' of "::" is checked and skipped;
  // ids 7 and 9 follow, ending at the text's end.
  if (!number(text, pos, count) || count < 1) return std::nullopt;
  if (pos >= text.size() || text[pos] != ':') return std::nullopt;
  ++pos;
  std::vector<long> ids;
  while (pos < text.size()) {
    long id = 0;
    if (!number(text, pos, id)) return std::nullopt;
    ids.push_back(id);
  }
  if (static_cast<long>(ids.size()) != count) return std::nullopt;
  return ids;
}

std::string formatRecordIdList(const std::vector<long>& ids) {
  if (ids.empty()) return "";
  // {7, 9} gives "2::" then "7:" and "9:", which is "2::7:9:".
  std::string out = std::to_string(ids.size()) + "::";
  for (long id : ids) out += std::to_string(id) + ":";
  return out;
}

}  // namespace qel::recattr
