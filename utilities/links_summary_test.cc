/*
 * Checks linksRecordPart and linksSummary against short test texts whose output shows which value
 * filled which place. It then checks that an unfitting catalog text falls back to the built-in
 * English one with a level-1 trace, and that the shipped catalog texts need no fallback.
 * TraceCapture collects the trace lines written while it is alive.
 */
#include "utilities/links_summary.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/trace/TaVNtraceCapture.h"

namespace {

// Texts that show which id filled which place.
std::string testText(unsigned id) {
  static const std::map<unsigned, std::string> texts = {
      {3914, "R%ld"},          {3916, "R%ld has %d versions"},
      {3918, "R%ld by R%ld"},  {3919, "R%ld has %d supporting"},
      {3920, "Version"},       {3921, "Record"},
  };
  // map::at throws for an id the table lacks, so a text the code asks for unexpectedly makes the
  // test fail.
  return texts.at(id);
}

TEST(LinksSummary, BlocksOfARecordPart) {
  const struct {
    const char* why;
    RecordLinks links;
    const char* want;
  } rows[] = {
      {"single version, nothing else: no part", {5, {5}, -1, {}}, ""},
      {"two versions, the record is the newest",
       {5, {4, 5}, -1, {}},
       "R5.\nR5 has 2 versions:\n   [Version 1] Record 4\n   [Version 2] Record 5 *"},
      {"superseded only", {5, {5}, 9, {}}, "R5.\nR5 by R9."},
      {"supporting 8 and 9", {5, {5}, -1, {8, 9}}, "R5.\nR5 has 2 supporting: 8, 9."},
      {"one supporting record", {5, {5}, -1, {8}}, "R5.\nR5 has 1 supporting: 8."},
      {"all three blocks in order",
       {6, {4, 6, 7}, 7, {1}},
       "R6.\nR6 has 3 versions:\n   [Version 1] Record 4\n   [Version 2] Record 6 *\n"
       "   [Version 3] Record 7\nR6 by R7.\nR6 has 1 supporting: 1."},
  };
  // Each row's "why" is printed on failure to name the case.
  for (const auto& r : rows) EXPECT_EQ(r.want, linksRecordPart(r.links, testText)) << r.why;
}

TEST(LinksSummary, PartsAreSeparatedByOneEmptyLineAndEmptyOnesLeftOut) {
  const std::vector<RecordLinks> records = {
      {1, {1}, 2, {}}, {3, {3}, -1, {}}, {4, {4}, -1, {5}}};
  EXPECT_EQ("R1.\nR1 by R2.\n\nR4.\nR4 has 1 supporting: 5.", linksSummary(records, testText));
  EXPECT_EQ("", linksSummary({{3, {3}, -1, {}}}, testText));
}

// Regression: catalog texts went to printf unchecked; a translation with a
// "%s" would have crashed the host.
TEST(LinksSummary, CatalogTextThatDoesNotFitIsReplacedByTheBuiltInText) {
  TraceCapture cap;
  auto broken = [](unsigned id) {
    // Here %s stands where longs are given, and %d stands for the long record id. Both fail the
    // check, so both texts fall back.
    if (id == 3918) return std::string("R%s by %s");
    if (id == 3914) return std::string("Datensatz %d");  // int for a long
    return testText(id);
  };
  EXPECT_EQ("Record 5.\nRecord 5 is superseded by record 9.",
            linksRecordPart({5, {5}, 9, {}}, broken));
  EXPECT_TRUE(cap.contains(1, "QELUtilities", "TaVNshowLinksInfo",
                           "Text 3918 does not fit its values; the built-in text is used"));
  EXPECT_TRUE(cap.contains(1, "QELUtilities", "TaVNshowLinksInfo",
                           "Text 3914 does not fit its values; the built-in text is used"));
}

TEST(LinksSummary, ShippedCatalogTextsFitTheirValues) {
  TraceCapture cap;
  // The default loader is used, so the real catalog texts are formatted. Any QELUtilities trace
  // line would mean one of them needed the fallback.
  const std::string part = linksRecordPart({5, {4, 5}, 9, {8}});
  EXPECT_FALSE(part.empty());
  EXPECT_EQ(0u, cap.lines("QELUtilities").size()) << cap.dump();
}

}  // namespace
