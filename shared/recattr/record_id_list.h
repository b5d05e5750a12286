#pragma once
// The record-id list as the record-id attribute holds it: the count, "::",
// then each id followed by ":" ("2::7:9:"). Shared by QELSSS and gxadmin,
// which do not link QELUtilities (whose encoding functions write this form).
#include <optional>
#include <string>
#include <vector>

namespace qel::recattr {

// The ids of a list in that exact form (count at least 1 and equal to the
// number of ids; ids are decimal, optionally negative); nullopt otherwise.
std::optional<std::vector<long>> parseRecordIdList(const std::string& text);
// The list text of `ids`; "" for none (an item keeps no empty list).
std::string formatRecordIdList(const std::vector<long>& ids);

}  // namespace qel::recattr
