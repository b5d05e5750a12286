/*
 * Turns a program's words into the row of a command table to run and writes all of its help,
 * version and usage-error text. prepareDispatch checks the words in a fixed order: no words; the
 * program-level --help, -h, --commands and --version; the command name, with a near-miss
 * suggestion; a help word anywhere after the command; option parsing; and finally the argument
 * count from arity. It returns the row index to run, or -1 with status set to kExitOk or
 * kExitUsage after writing to out (help) or err (refusals). docs and arity are indexed by the same
 * row number.
 */
#include "shared/cli/command_table.h"

#include <algorithm>

#include "shared/cli/version.h"

namespace qel::cli {

namespace {

// Synopses longer than this put their help on the next line.
constexpr size_t kSynopsisColumn = 38;

// Builds for example "usage: tool [--servers FILE] COMMAND ARGS...\n". Empty global options are
// left out so that no double space appears.
std::string usageLine(const ProgramSpec& p, const std::string& rest) {
  std::string line = "usage: " + p.name;
  if (!p.globalOptions.empty()) line += " " + p.globalOptions;
  return line + " " + rest + "\n";
}

bool isHelp(const std::string& w) { return w == "--help" || w == "-h"; }

}  // namespace

// An absent option and a flag given without a value both read as "" here.
std::string Invocation::option(const std::string& name) const {
  auto it = options.find(name);
  return it == options.end() ? std::string() : it->second;
}

// A flag adds "[--admin]" and an option with a value adds "[--password-file FILE]". For example,
// "session SERVER USER [--admin]".
std::string CommandDoc::synopsis() const {
  std::string s = name;
  if (!args.empty()) s += " " + args;
  for (const Option& o : options) s += " [" + o.name + (o.value.empty() ? "" : " " + o.value) + "]";
  return s;
}

std::string exitStatusText() {
  return "Exit status: 0 done; 1 the command failed (standard error says what failed\n"
         "and what to check); 2 the command line does not fit (nothing was done);\n"
         "130 interrupted (Ctrl-C).\n";
}

// The help column width is the longest synopsis of at most kSynopsisColumn characters. A longer
// synopsis goes on its own line, with its help on the next line under the column. If every
// synopsis is longer, the width is 0.
std::string programHelp(const ProgramSpec& program, const std::vector<CommandDoc>& commands) {
  std::string text = usageLine(program, "COMMAND ARGS...");
  text += "       " + program.name + " COMMAND --help   (what one command does)\n";
  text += "       " + program.name + " --version\n\ncommands:\n";
  size_t width = 0;
  for (const CommandDoc& c : commands) {
    const size_t n = c.synopsis().size();
    if (n <= kSynopsisColumn) width = std::max(width, n);
  }
  for (const CommandDoc& c : commands) {
    const std::string s = c.synopsis();
    // Only synopses longer than kSynopsisColumn can exceed width, so the padding width - s.size()
    // in the other branch never underflows.
    if (s.size() > width) {
      text += "  " + s + "\n  " + std::string(width, ' ') + "  " + c.help + "\n";
    } else {
      text += "  " + s + std::string(width - s.size(), ' ') + "  " + c.help + "\n";
    }
  }
  if (!program.notes.empty()) text += "\n" + program.notes;
  return text + "\n" + exitStatusText();
}

std::string commandHelp(const ProgramSpec& program, const CommandDoc& command) {
  std::string text = usageLine(program, command.synopsis()) + "\n" + command.help + "\n";
  if (!command.details.empty()) text += "\n" + command.details;
  return text + "\n" + exitStatusText();
}

// Edit distance with adjacent transposition as one edit, where no substring is edited twice. It
// uses a full (|a|+1) × (|b|+1) table, whose first row and column hold the cost of building from
// empty. For example, "ab" to "ba" is 1 through the transposition step.
size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::string closestName(const std::string& typed, const std::vector<std::string>& names) {
  // An empty string is a prefix of every name, so without this check a table with one command
  // would suggest it for empty input.
  if (typed.empty()) return "";
  std::string prefixOf;
  int prefixes = 0;
  for (const std::string& n : names) {
    // compare() reads only as many characters of n as typed has, so a name shorter than typed
    // never counts as a match.
    if (n.compare(0, typed.size(), typed) == 0) {
      prefixOf = n;
      ++prefixes;
    }
  }
  // A unique prefix is taken whatever its edit distance, so "sess" gives "session".
  if (prefixes == 1) return prefixOf;
  std::string best;
  size_t bestDistance = 0;
  for (const std::string& n : names) {
    const size_t d = editDistance(typed, n);
    // Each name has its own limit of max(1, length/3); "show-config" allows 3, so "shwo-config" at
    // distance 1 fits. The strict < keeps the earliest name on ties.
    if (d <= std::max<size_t>(1, n.size() / 3) && (best.empty() || d < bestDistance)) {
      best = n;
      bestDistance = d;
    }
  }
  return best;
}

// Writes "tool: text", the command's usage line and a pointer to its --help, then returns
// kExitUsage for the caller to store in status.
int reportUsage(const ProgramSpec& program, const CommandDoc& command, const std::string& text, std::ostream& err) {
  err << program.name << ": " << text << "\n"
      << usageLine(program, command.synopsis()) << "(" << program.name << " " << command.name
      << " --help tells more)\n";
  return kExitUsage;
}

int prepareDispatch(const ProgramSpec& program, const std::vector<CommandDoc>& docs,
                    const std::vector<std::pair<size_t, size_t>>& arity, const std::vector<std::string>& words,
                    Invocation& inv, int& status, std::ostream& out, std::ostream& err) {
  // Every -1 return below is a usage error unless it sets kExitOk itself.
  status = kExitUsage;
  if (words.empty()) {
    err << program.name << ": no command\n" << programHelp(program, docs);
    return -1;
  }
  // These words count only as the first word. Anything after them is refused rather than ignored.
  if (isHelp(words[0]) || words[0] == "--commands" || words[0] == "--version") {
    if (words.size() != 1) {
      err << program.name << ": " << words[0] << " takes nothing after it (try " << program.name
          << " COMMAND --help)\n";
      return -1;
    }
    if (words[0] == "--version") {
      out << versionText(program.name);
    } else if (words[0] == "--commands") {
      // The list shows each name with its argument synopsis but no options.
      for (const CommandDoc& c : docs) out << c.name << (c.args.empty() ? "" : " " + c.args) << "\n";
    } else {
      out << programHelp(program, docs);
    }
    status = kExitOk;
    return -1;
  }
  size_t row = 0;
  while (row < docs.size() && docs[row].name != words[0]) ++row;
  if (row == docs.size()) {
    std::vector<std::string> names;
    for (const CommandDoc& c : docs) names.push_back(c.name);
    const std::string near = closestName(words[0], names);
    // An unknown word starting with '-' is called an option, so "--verbose" reads as "unknown
    // option".
    err << program.name << ": " << (words[0].rfind('-', 0) == 0 ? "unknown option '" : "unknown command '")
        << words[0] << "'";
    if (!near.empty()) err << " (did you mean " << near << "?)";
    err << "\n" << usageLine(program, "COMMAND ARGS...") << "(" << program.name << " --help lists the commands)\n";
    return -1;
  }
  const CommandDoc& doc = docs[row];
  // A help word after the command name wins before any parsing, so "release S x -h" shows help
  // even though "x" would be refused.
  if (std::any_of(words.begin() + 1, words.end(), isHelp)) {
    out << commandHelp(program, doc);
    status = kExitOk;
    return -1;
  }
  inv.command = doc.name;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    // '=' is split off only in words starting with "--". "--password-file=f" gives the name
    // "--password-file" and the value "f", while other words stay whole as the name.
    const size_t eq = w.rfind("--", 0) == 0 ? w.find('=') : std::string::npos;
    const std::string name = w.substr(0, eq);
    auto o = std::find_if(doc.options.begin(), doc.options.end(), [&](const Option& x) { return x.name == name; });
    // Words that are not options of this row, including unknown "--" words, become positional
    // arguments. They are then caught by the argument count check, as "--nope" is.
    if (o == doc.options.end()) {
      inv.args.push_back(w);
      continue;
    }
    if (inv.has(name)) {
      status = reportUsage(program, doc, name + " given twice", err);
      return -1;
    }
    if (o->value.empty()) {
      if (eq != std::string::npos) {
        status = reportUsage(program, doc, name + " takes no value", err);
        return -1;
      }
      inv.options[name] = "";
    } else if (eq != std::string::npos) {
      inv.options[name] = w.substr(eq + 1);
    } else if (i + 1 < words.size()) {
      // The next word is taken as the value whatever it looks like, even if it begins with "--".
      inv.options[name] = words[++i];
    } else {
      status = reportUsage(program, doc, name + " needs " + o->value, err);
      return -1;
    }
  }
  // Options are not counted here, only the positional arguments left over after option parsing.
  const auto [min, max] = arity[row];
  if (inv.args.size() < min || inv.args.size() > max) {
    status = reportUsage(program, doc,
                         "wrong number of arguments for " + doc.name +
                             (doc.args.empty() ? " (it takes none)" : " (it takes " + doc.args + ")"),
                         err);
    return -1;
  }
  // The caller uses this index to pick the handler of the same row.
  return static_cast<int>(row);
}

}  // namespace qel::cli
