/*
 * Hands the arguments after the program name and the standard streams to RunQelhost.
 */
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "hostapp/host_commands.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return RunQelhost(args, std::cin, std::cout, std::cerr, STDIN_FILENO);
}
