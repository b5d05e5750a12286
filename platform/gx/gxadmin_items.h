#pragma once
// gxadmin's item commands: access control entries, administrators,
// check-outs, and the record ids that a crashed declaration can leave
// behind. Kept apart from gxadmin.cc's definition commands.
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// A command line that does not fit (exit status 2).
struct GxAdminUsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The usage lines of these commands, for gxadmin --help.
extern const char kGxAdminItemUsage[];

// Runs `cmd` with `args` when it is one of these commands and returns true
// with its exit status in `status`; false for any other command. Reads
// passwords from `in`, writes results to `out`. Throws GxAdminUsageError,
// GxException (connector) and std::runtime_error (records server, password
// file).
bool runGxAdminItemCommand(const std::string& servers, const std::string& cmd, const std::vector<std::string>& args,
                           std::istream& in, std::ostream& out, int& status);
