#include "shared/recattr/record_attr_names.h"

namespace qel::recattr {

namespace {

const char kDupMsg[] = "ERROR [GetTaVNattrByDDO]: Duplicated or mismatched TaVN attribute.";

// True when `name` ends with `suffix` and that is the first occurrence of
// `suffix` in it.
bool endsWithOnly(const std::string& name, const std::string& suffix) {
  const size_t pos = name.find(suffix);
  return pos != std::string::npos && pos + suffix.size() == name.size();
}

}  // namespace

bool RecordAttrNameRule::fail(const std::string& message) {
  message_ = message;
  return false;
}

bool RecordAttrNameRule::add(const std::string& name) {
  if (name == "eRecord") {
    if (prefRec_ || prefRecId_) return fail(std::string(kDupMsg) + "(1)\n");
    recordAttr_ = name;
    plainRec_ = true;
  } else if (name == "eRecordID") {
    if (prefRec_ || prefRecId_) return fail(std::string(kDupMsg) + "(2)\n");
    recordIdAttr_ = name;
    plainRecId_ = true;
  } else if (endsWithOnly(name, ".eRecord")) {
    if (plainRec_ || plainRecId_ || prefRec_) return fail(std::string(kDupMsg) + "(3)\n");
    recordAttr_ = name;
    prefRec_ = true;
  } else if (endsWithOnly(name, ".eRecordID")) {
    if (plainRec_ || plainRecId_ || prefRecId_) return fail(std::string(kDupMsg) + "(4)\n");
    recordIdAttr_ = name;
    prefRecId_ = true;
  }
  return true;
}

int RecordAttrNameRule::finish() {
  if (plainRec_ != plainRecId_ || prefRec_ != prefRecId_) {
    fail("ERROR [GetTaVNattrByDDO]: Un-matched TaVN attribute.\n");
    return -1;
  }
  if (plainRec_) return 0;
  if (!prefRec_) return -3;
  // The prefix keeps its final ".".
  const std::string prefix = recordAttr_.substr(0, recordAttr_.size() - 7);
  if (recordIdAttr_.compare(0, prefix.size(), prefix) != 0) {
    fail("ERROR [GetTaVNattrByDDO]: Mis-matched TaVN attribute.\n");
    return -1;
  }
  return 0;
}

int findRecordAttrNames(const std::string* names, size_t count, std::string& recordAttr,
                        std::string& recordIdAttr) {
  RecordAttrNameRule rule;
  int result = 0;
  bool ok = true;
  for (size_t i = 0; i < count && ok; ++i) ok = rule.add(names[i]);
  result = ok ? rule.finish() : -1;
  recordAttr = rule.recordAttr();
  recordIdAttr = rule.recordIdAttr();
  return result;
}

}  // namespace qel::recattr
