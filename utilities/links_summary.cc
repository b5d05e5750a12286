/*
 * Turns each record's links, read from the records server by collectRecordLinks, into
 * catalog-worded text blocks, and joins the records' parts into one summary. Each formatted
 * catalog text goes through checkedFormat. One whose conversions do not fit the values is traced
 * at level 1 and replaced by the built-in English format of the same id. Texts come through a
 * TextLoader, so tests pass their own, while the default reads the resource catalog.
 */
#include "utilities/links_summary.h"

#include <memory>

#include "hlnclient/HLNhelper.h"
#include "platform/resource/QELResource.h"
#include "platform/trace/TaVNtrace.h"
#include "utilities/checked_format.h"

namespace {

constexpr const char* kModule = "QELUtilities";

// The English texts, for a catalog text that does not fit its values.
const char* builtInText(unsigned id) {
  // Only the four format ids have a fallback. Any other id gives an empty format.
  switch (id) {
    case 3914: return "Record %ld";
    case 3916: return "Record %ld has %d versions";
    case 3918: return "Record %ld is superseded by record %ld";
    case 3919: return "Record %ld has %d supporting records";
    default: return "";
  }
}

std::string formatText(const TextLoader& text, unsigned id, std::initializer_list<FormatArg> args) {
  std::string out;
  // A false result means the loaded text's conversions do not match the arguments. For example,
  // "R%s by %s" given two longs falls back to the built-in 3918 text.
  if (checkedFormat(text(id).c_str(), args, out)) return out;
  TaVNOutputTrace(1, kModule, "TaVNshowLinksInfo",
                  "Text %u does not fit its values; the built-in text is used", id);
  checkedFormat(builtInText(id), args, out);
  return out;
}

}  // namespace

std::string catalogText(unsigned id) { return QELLoadString(id).GetString(); }

std::string linksRecordPart(const RecordLinks& links, const TextLoader& text) {
  const long r = links.recordId;
  std::vector<std::string> blocks;
  // A single version is the record itself and gets no block. For example, versions {4, 5} for
  // record 5 give two lines, and " *" follows the second.
  if (links.versions.size() > 1) {
    std::string block =
        formatText(text, 3916, {FormatArg::Long(r), FormatArg::Int(static_cast<int>(links.versions.size()))}) + ":";
    // Texts 3920 and 3921 are plain words, loaded once per block and used unformatted.
    const std::string version = text(3920), record = text(3921);
    for (size_t k = 0; k < links.versions.size(); ++k) {
      const long id = links.versions[k];
      block += "\n   [" + version + " " + std::to_string(k + 1) + "] " + record + " " +
               std::to_string(id);
      if (id == r) block += " *";
    }
    blocks.push_back(block);
  }
  // -1 is the "nobody" value that RecordLinks starts with.
  if (links.supersededBy != -1)
    blocks.push_back(formatText(text, 3918, {FormatArg::Long(r), FormatArg::Long(links.supersededBy)}) + ".");
  if (!links.supporting.empty()) {
    std::string block =
        formatText(text, 3919, {FormatArg::Long(r), FormatArg::Int(static_cast<int>(links.supporting.size()))}) + ":";
    for (size_t i = 0; i < links.supporting.size(); ++i) {
      block += " " + std::to_string(links.supporting[i]);
      // A comma goes between ids and a full stop after the last one, so {8, 9} gives " 8, 9.".
      block += i + 1 < links.supporting.size() ? "," : ".";
    }
    blocks.push_back(block);
  }
  // The header is written only when some block applies, so a record with nothing to report adds no
  // text at all.
  if (blocks.empty()) return "";
  std::string part = formatText(text, 3914, {FormatArg::Long(r)}) + ".";
  for (const auto& b : blocks) part += "\n" + b;
  return part;
}

std::string linksSummary(const std::vector<RecordLinks>& records, const TextLoader& text) {
  std::string summary;
  for (const auto& links : records) {
    const std::string part = linksRecordPart(links, text);
    if (part.empty()) continue;
    // Parts are separated by "\n\n", which leaves one empty line between them. Skipped records add
    // no separator.
    if (!summary.empty()) summary += "\n\n";
    summary += part;
  }
  return summary;
}

int collectRecordLinks(HLNhelper& helper, long recordId, RecordLinks& links,
                       const char* function) {
  // The output is reset first, so a failure partway through leaves only what was read in this call
  // and no entries from an earlier use.
  links = RecordLinks{};
  links.recordId = recordId;
  int count = 0;
  long* ids = nullptr;
  if (helper.getAllVersions(recordId, count, ids) == -1) {
    TaVNOutputTrace(1, kModule, function, "getAllVersions() failed for record %ld", recordId);
    return -1;
  }
  // The helper's arrays are held by unique_ptr<long[]>, so they are released with delete[] on
  // every later return, including the failure of the second read.
  std::unique_ptr<long[]> versions(ids);
  links.versions.assign(ids, ids + count);
  links.supersededBy = helper.getSupersededBy(recordId);
  // ids is cleared so the second read starts from null, and the check below can tell whether it
  // handed back an array.
  ids = nullptr;
  if (helper.getSupportingRecords(recordId, count, ids) == -1) {
    TaVNOutputTrace(1, kModule, function, "getSupportingRecords() failed for record %ld",
                    recordId);
    return -1;
  }
  std::unique_ptr<long[]> supporting(ids);
  // A null array is taken to mean no supporting records.
  if (ids != nullptr) links.supporting.assign(ids, ids + count);
  return 0;
}
