// SPDX-License-Identifier: MIT
// `zebmp3 info`: the reader's stream information of one input, as "key: value"
// lines or as a JSON object.
#pragma once

#include <string>

namespace zeb::tools {

struct info_result {
    int code = 0;
    std::string text;  // the description (lines, or one JSON object without a final newline)
    std::string log;   // messages
};

info_result describe_file(const std::string& in, bool json);

}  // namespace zeb::tools
