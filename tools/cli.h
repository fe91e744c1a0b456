// SPDX-License-Identifier: MIT
// The zebmp3 command line: parses the arguments, runs the decode jobs (several
// at once with -j) or describes the inputs, prints the messages and returns the
// exit code. main() and the fuzz target call it alike.
#pragma once

#include <string>
#include <vector>

namespace zeb::tools {

int run_cli(const std::vector<std::string>& args);

}  // namespace zeb::tools
