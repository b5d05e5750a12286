#pragma once
// The rule that finds an item type's record attribute and record-id
// attribute among its attribute names: either the plain pair "eRecord" /
// "eRecordID", or one prefixed pair "<prefix>.eRecord" /
// "<prefix>.eRecordID" with the same prefix. Shared by QELUtilities (the
// record-attribute functions) and QELSSS, which must not link each other.
//
// Feed the names in attribute order to add(), then call finish(). The
// messages are the debugger-output lines of the record-attribute functions.
// Threading: an object belongs to one thread. No allocation failure handling
// beyond std::bad_alloc.
#include <string>

namespace qel::recattr {

class RecordAttrNameRule {
 public:
  // Takes the next attribute name. False when the names seen so far cannot
  // form a pair (a duplicated or mismatched name); message() tells which.
  // REQUIRES: no earlier call returned false, finish() not called.
  bool add(const std::string& name);
  // After the last name: 0 a pair was found (recordAttr(), recordIdAttr());
  // -3 the item type has none (no message); -1 the names do not match
  // (message()).
  int finish();

  // The names taken so far (also after a failure: what was found before it).
  const std::string& recordAttr() const { return recordAttr_; }
  const std::string& recordIdAttr() const { return recordIdAttr_; }
  // The failure's line, ending in "\n"; "" when there was none.
  const std::string& message() const { return message_; }

 private:
  bool fail(const std::string& message);
  std::string recordAttr_, recordIdAttr_, message_;
  bool plainRec_ = false, plainRecId_ = false, prefRec_ = false, prefRecId_ = false;
};

// The rule over a whole list of names; returns finish()'s result and fills
// the two names (or what was found before a failure).
int findRecordAttrNames(const std::string* names, size_t count, std::string& recordAttr,
                        std::string& recordIdAttr);

}  // namespace qel::recattr
