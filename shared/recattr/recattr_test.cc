// The attribute-name rule and the id-list form, as tables.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shared/recattr/record_attr_names.h"
#include "shared/recattr/record_id_list.h"

namespace {

using qel::recattr::findRecordAttrNames;
using qel::recattr::formatRecordIdList;
using qel::recattr::parseRecordIdList;
using qel::recattr::RecordAttrNameRule;

TEST(RecordAttrNameRule, Table) {
  const std::string dup = "ERROR [GetTaVNattrByDDO]: Duplicated or mismatched TaVN attribute.";
  struct Case {
    std::vector<std::string> names;
    int result;
    std::string rec, recId, message;
  } cases[] = {
      {{"Title", "eRecord", "eRecordID"}, 0, "eRecord", "eRecordID", ""},
      {{"Doc.eRecordID", "x", "Doc.eRecord"}, 0, "Doc.eRecord", "Doc.eRecordID", ""},
      {{"Title", "Author"}, -3, "", "", ""},
      {{"eRecord"}, -1, "eRecord", "", "ERROR [GetTaVNattrByDDO]: Un-matched TaVN attribute.\n"},
      {{"Doc.eRecord", "Mail.eRecordID"}, -1, "Doc.eRecord", "Mail.eRecordID",
       "ERROR [GetTaVNattrByDDO]: Mis-matched TaVN attribute.\n"},
      {{"eRecord", "eRecordID", "Doc.eRecord"}, -1, "eRecord", "eRecordID", dup + "(3)\n"},
      {{"Doc.eRecord", "eRecord"}, -1, "Doc.eRecord", "", dup + "(1)\n"},
      {{"Doc.eRecordID", "eRecordID"}, -1, "", "Doc.eRecordID", dup + "(2)\n"},
      {{"eRecord", "Doc.eRecordID"}, -1, "eRecord", "", dup + "(4)\n"},
      // Only a name's first ".eRecord" counts, and it must be the one at its
      // end: the first name is no record attribute, so the second is alone.
      {{"A.eRecord.eRecord", "A.eRecord.eRecordID"}, -1, "", "A.eRecord.eRecordID",
       "ERROR [GetTaVNattrByDDO]: Un-matched TaVN attribute.\n"},
      // A prefix that the record-id name merely contains does not match.
      {{"D.eRecord", "XD.eRecordID"}, -1, "D.eRecord", "XD.eRecordID",
       "ERROR [GetTaVNattrByDDO]: Mis-matched TaVN attribute.\n"},
      // Prefixes that differ only at their end: the "." belongs to the prefix.
      {{"Doc.eRecord", "Docs.eRecordID"}, -1, "Doc.eRecord", "Docs.eRecordID",
       "ERROR [GetTaVNattrByDDO]: Mis-matched TaVN attribute.\n"},
      {{"Docs.eRecord", "Doc.eRecordID"}, -1, "Docs.eRecord", "Doc.eRecordID",
       "ERROR [GetTaVNattrByDDO]: Mis-matched TaVN attribute.\n"},
      {{"Doc.eRecord", "doc.eRecordID"}, -1, "Doc.eRecord", "doc.eRecordID",
       "ERROR [GetTaVNattrByDDO]: Mis-matched TaVN attribute.\n"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& n : c.names) joined += n + " ";
    SCOPED_TRACE(joined);
    std::string rec = "stale", recId = "stale";
    EXPECT_EQ(findRecordAttrNames(c.names.data(), c.names.size(), rec, recId), c.result);
    EXPECT_EQ(rec, c.rec);
    EXPECT_EQ(recId, c.recId);
    RecordAttrNameRule rule;
    bool ok = true;
    for (const auto& n : c.names)
      if (ok) ok = rule.add(n);
    if (ok) rule.finish();
    EXPECT_EQ(rule.message(), c.message);
  }
}

TEST(RecordIdList, ParsesOnlyTheWrittenForm) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<long> ids;
  } cases[] = {
      {"1::7:", true, {7}},
      {"3::7:9:7:", true, {7, 9, 7}},
      {"1::-5:", true, {-5}},
      {"", false, {}},
      {"0::", false, {}},
      {"2::7:", false, {}},       // fewer ids than the count
      {"1::7:9:", false, {}},     // more
      {"1::7", false, {}},        // the last ":" missing
      {"1:7:", false, {}},        // one ":" after the count
      {"1::x:", false, {}},
      {"1:: 7:", false, {}},
      {"1::99999999999999999999:", false, {}},
  };
  for (const Case& c : cases) {
    auto got = parseRecordIdList(c.text);
    EXPECT_EQ(got.has_value(), c.ok) << c.text;
    if (got) {
      EXPECT_EQ(*got, c.ids) << c.text;
    }
  }
  EXPECT_EQ(formatRecordIdList({7, 9, 7}), "3::7:9:7:");
  EXPECT_EQ(formatRecordIdList({}), "");
  EXPECT_EQ(*parseRecordIdList(formatRecordIdList({1, 22, 333})), (std::vector<long>{1, 22, 333}));
}

}  // namespace
