// SPDX-License-Identifier: MIT
// `zebmp3 info`: the reader's stream information of one input, as "key: value"
// lines or as a JSON object.
#pragma once

#include <string>

#include "zeb_mp3/mp3_reader.h"

namespace zeb::tools {

struct info_result {
    int code = 0;
    std::string text;  // the description (lines, or one JSON object without a final newline)
    std::string log;   // messages
};

// Describes one input. Names are escaped (control characters shown, not sent)
// in the text when escape_text, in the messages when escape_log: those go to a
// terminal. JSON always gets valid strings.
// crc (an mp3_reader_crc) other than MP3_READER_CRC_IGNORE reads every frame
// first and reports the CRC mismatches.
info_result describe_file(const std::string& in, bool json, bool escape_text, bool escape_log,
                          int crc = MP3_READER_CRC_IGNORE);

// The "key: value" lines of an open reader's stream information; crc_checked:
// the reader has read every frame with CRC checking, and the line on the CRC
// gives its count of mismatches.
std::string info_text(const mp3_reader* r, const std::string& file_label, bool crc_checked = false);

}  // namespace zeb::tools
