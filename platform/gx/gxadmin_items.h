#pragma once
// gxadmin's item commands: access control entries, administrators,
// check-outs, and the record ids that a crashed declaration can leave
// behind. Kept apart from gxadmin.cc's definition commands; both are rows of
// one command table.
#include <ostream>
#include <string>
#include <vector>

#include "shared/cli/command_table.h"
#include "shared/cli/password_prompt.h"

// What a gxadmin command works with.
struct GxAdminIo {
  std::string servers;  // --servers FILE, "" for the connector's default
  qel::cli::PasswordInput passwords;
  std::ostream& out;

  // The password of a command that takes --password-file: the first line of
  // that file (mode 0600 or stricter), else asked for with `prompt` on a
  // terminal (twice when `isNew`), else the first line of standard input.
  // Throws qel::cli::UsageError when standard input ends before a line,
  // std::runtime_error for a refused password file or a failed prompt.
  std::string password(const qel::cli::Invocation& inv, const std::string& prompt, bool isNew) const;
};

using GxAdminCommand = qel::cli::Command<GxAdminIo>;

// The rows of the item commands, in the order --help lists them. Handlers
// throw qel::cli::UsageError, GxException (connector) and std::runtime_error
// (records server, password file).
std::vector<GxAdminCommand> gxAdminItemCommands();
