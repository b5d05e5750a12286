#pragma once
// The plain-text summary of the links of some records (versions, the record
// that supersedes each, supporting records), as TaVNshowLinksInfo shows it
// and qelhost prints it. Compiled into both (static library
// qelutilities_links); nothing here is exported.
#include <functional>
#include <string>
#include <vector>

class HLNhelper;

// What the records server knows of one record's links.
struct RecordLinks {
  long recordId = 0;
  std::vector<long> versions;  // oldest first, the record among them
  long supersededBy = -1;      // -1: nobody supersedes it
  std::vector<long> supporting;
};

// Message text by id; the default is QELLoadString.
using TextLoader = std::function<std::string(unsigned id)>;
std::string catalogText(unsigned id);

// The record's part of the summary: its header "<3914>." followed, each on a
// line of its own, by the blocks that apply:
//   versions (more than one): "<3916>:" then per version k = 1, 2, ... a line
//     "   [<3920> k] <3921> id", with " *" after the record itself;
//   superseded: "<3918>.";
//   supporting (one or more): "<3919>:" then " id" per record, "," between
//     them and "." after the last.
// "" when no block applies. Texts 3914, 3916, 3918 and 3919 are formats
// (record id first; then the version count, superseding id or supporting
// count); one whose conversions do not fit is traced at level 1 and replaced
// by the built-in English text. May throw std::bad_alloc.
std::string linksRecordPart(const RecordLinks& links, const TextLoader& text = catalogText);

// The non-empty record parts in order, separated by one empty line.
std::string linksSummary(const std::vector<RecordLinks>& records,
                         const TextLoader& text = catalogText);

// Reads the links of `recordId` through `helper`. Returns 0; -1 when the
// versions or the supporting records cannot be read, after the level-1
// trace "getAllVersions() failed for record %d" or "getSupportingRecords()
// failed for record %d" under `function`. Never throws a message text.
int collectRecordLinks(HLNhelper& helper, long recordId, RecordLinks& links,
                       const char* function);
