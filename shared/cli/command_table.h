#pragma once
// A program's commands as one table: each row names a command, its
// arguments, a one-line help and the function that runs it. `--help`,
// `COMMAND --help`, the completion list, the usage error naming the closest
// command and the dispatch all read the same rows, so a new command is one
// row plus its handler.
//
//   const qel::cli::CommandTable<Io> kTable{
//       {"qelhost", "[--servers FILE]", "USER's password is asked for ...\n"},
//       {{"show-config", "SERVER USER", "print the configuration record", 2, 2, &showConfig},
//        {"session", "SERVER USER", "log USER on ...", 2, 2, &session, {{"--admin", ""}}}}};
//   return kTable.dispatch(words, io, out, err);
//
// Not thread-safe beyond what its const methods promise: a table is built
// once and then only read.
#include <cstddef>
#include <limits>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qel::cli {

// Exit statuses every program of the system uses.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the command ran and failed; the reason is on stderr
constexpr int kExitUsage = 2;   // the command line does not fit; nothing was done
// Positional arguments without an upper bound.
constexpr size_t kAnyNumber = std::numeric_limits<size_t>::max();

// A command line that does not fit its command (exit status 2). A handler
// throws it for arguments it checks itself; the dispatcher adds the
// command's usage line.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An option a command takes anywhere after its name: a flag (`value` empty)
// or an option followed by a value (`value` names it, e.g. "FILE").
struct Option {
  std::string name;
  std::string value;
};

// A command line taken apart by the dispatcher.
struct Invocation {
  std::string command;
  std::vector<std::string> args;               // positional, after the command name
  std::map<std::string, std::string> options;  // given options of the row; "" for a flag
  bool has(const std::string& option) const { return options.count(option) != 0; }
  // The option's value, "" when it was not given.
  std::string option(const std::string& name) const;
};

// What --help says about the program around its commands.
struct ProgramSpec {
  std::string name;           // "qelhost"
  std::string globalOptions;  // written before COMMAND in usage lines, e.g. "[--servers FILE]"
  std::string notes;          // paragraphs after the command list (each line ends in "\n")
};

// The documentation half of a row.
struct CommandDoc {
  std::string name;
  std::string args;  // positional arguments as written in usage lines
  std::string help;  // one line
  std::vector<Option> options;
  std::string details;  // further lines for COMMAND --help; may be empty
  // "name args [--flag] [--opt VALUE]".
  std::string synopsis() const;
};

// --help: usage line, one line per command (long synopses wrap their help
// to the next line), the program's notes and the exit statuses.
std::string programHelp(const ProgramSpec& program, const std::vector<CommandDoc>& commands);
// COMMAND --help: its usage line, help, details and the exit statuses.
std::string commandHelp(const ProgramSpec& program, const CommandDoc& command);
// The exit-status paragraph both helps end with.
std::string exitStatusText();
// The name among `names` closest to what was typed: the only one it is a
// prefix of, else the nearest by edit distance (a swap of two neighbouring
// letters counts once) when that distance is at most a third of the name's
// length (at least 1). "" when none is close.
std::string closestName(const std::string& typed, const std::vector<std::string>& names);
// Damerau-Levenshtein distance (optimal string alignment) between a and b.
size_t editDistance(const std::string& a, const std::string& b);

// The part of dispatch that does not depend on the context. Returns the row
// index of `words[0]` with `inv` filled in, or -1 when the dispatcher has
// answered already (help, errors) with `status` set.
int prepareDispatch(const ProgramSpec& program, const std::vector<CommandDoc>& docs,
                    const std::vector<std::pair<size_t, size_t>>& arity, const std::vector<std::string>& words,
                    Invocation& inv, int& status, std::ostream& out, std::ostream& err);
// Writes "name: text" and the command's usage line to `err`; returns 2.
int reportUsage(const ProgramSpec& program, const CommandDoc& command, const std::string& text, std::ostream& err);

// One row: documentation, arity and handler. A handler returns the exit
// status, writes its results to where its Context says, and reports a bad
// command line by throwing UsageError; any other exception goes to the
// caller of dispatch.
template <class Context>
struct Command {
  using Handler = int (*)(const Invocation&, Context&);
  Command(std::string name_, std::string args_, std::string help_, size_t min, size_t max, Handler handler,
          std::vector<Option> options_ = std::vector<Option>(), std::string details_ = std::string())
      : name(std::move(name_)), args(std::move(args_)), help(std::move(help_)), minArgs(min), maxArgs(max),
        run(handler), options(std::move(options_)), details(std::move(details_)) {}

  std::string name;
  std::string args;
  std::string help;
  size_t minArgs;
  size_t maxArgs;
  Handler run;
  std::vector<Option> options;
  std::string details;

  CommandDoc doc() const { return {name, args, help, options, details}; }
};

template <class Context>
class CommandTable {
 public:
  CommandTable(ProgramSpec program, std::vector<Command<Context>> rows)
      : program_(std::move(program)), rows_(std::move(rows)) {
    for (const auto& r : rows_) {
      docs_.push_back(r.doc());
      arity_.emplace_back(r.minArgs, r.maxArgs);
    }
  }

  const ProgramSpec& program() const { return program_; }
  const std::vector<Command<Context>>& rows() const { return rows_; }
  const std::vector<CommandDoc>& docs() const { return docs_; }
  // The row named `name`, or null.
  const Command<Context>* find(const std::string& name) const {
    for (const auto& r : rows_)
      if (r.name == name) return &r;
    return nullptr;
  }

  // Runs the command line `words` (program options already taken off):
  //   --help | -h                 programHelp to `out`, 0
  //   --commands                  "NAME SYNOPSIS" per row to `out` (for shell completion), 0
  //   --version                   versionText (version.h) to `out`, 0
  //   COMMAND ... --help ...      commandHelp to `out`, 0; nothing runs
  //   COMMAND ARGS...             the row's options taken out, arity checked, handler run
  // A bad command line is written to `err` ("name: what", then a usage line
  // or a hint) and returns 2. Exceptions other than UsageError thrown by a
  // handler propagate.
  int dispatch(const std::vector<std::string>& words, Context& context, std::ostream& out,
               std::ostream& err) const {
    Invocation inv;
    int status = kExitUsage;
    const int row = prepareDispatch(program_, docs_, arity_, words, inv, status, out, err);
    if (row < 0) return status;
    try {
      return rows_[static_cast<size_t>(row)].run(inv, context);
    } catch (const UsageError& e) {
      return reportUsage(program_, docs_[static_cast<size_t>(row)], e.what(), err);
    }
  }

 private:
  ProgramSpec program_;
  std::vector<Command<Context>> rows_;
  std::vector<CommandDoc> docs_;
  std::vector<std::pair<size_t, size_t>> arity_;
};

}  // namespace qel::cli
