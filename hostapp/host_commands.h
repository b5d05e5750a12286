#pragma once
// qelhost: a command-line host application over libQELUtilities. It does
// what a host application does: connects a content-management datastore as
// its user, logs that user on to the records server and works through the
// session.
//
//   qelhost [--servers FILE] COMMAND ARGS...      (qelhost --help lists them)
//
// USER's content-management password is asked for on the terminal without
// echo, or read as the first line of standard input when that is no
// terminal; it is never an argument. RECORD_FILE holds the
// configuration record as "Key=Value" lines (the eleven keys of
// TaVNcfgInfo_t; "#" starts a comment line; keys left out stay empty or 0).
// show-config never prints the three passwords, only whether they are set.
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "utilities/QELUtilities.h"

// Runs one qelhost command line (`args` without the program name), writing
// results to `out` and errors to `err`. A password is asked for on the
// terminal when `inFd` (the descriptor behind `in`) is one, else read as the
// first line of `in`; -1 means `in` is never a terminal. Returns the exit
// status: 0 done, 1 failed, 2 bad command line (130 comes from a Ctrl-C at
// the prompt, which ends the process). --servers FILE is GXSERVERS for this
// run only (a settings overlay of the current environment, gone when the
// call returns). Commands and their help come from one table
// (host_commands.cc). Never throws.
int RunQelhost(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
               std::ostream& err, int inFd = -1);

// What qelhost --help prints.
std::string QelhostHelp();

// Parses "Key=Value" lines into `info`. Returns "" when good, else the
// reason (unknown key, key given twice, a number that is not one).
std::string ParseConfigRecord(std::istream& text, TaVNcfgInfo_t& info);
