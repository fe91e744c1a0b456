// SPDX-License-Identifier: MIT
// The manual page and the bash completion know every option that --help
// lists, and the manual every exit code the program has.
#include <gtest/gtest.h>

#include <set>

#include "cli/cli_run.h"
#include "exit_codes.h"

namespace {

using namespace zeb_cli_test;

std::string text_of(const std::string& path) {
    const std::vector<uint8_t> b = read_bytes(path);
    return std::string(b.begin(), b.end());
}

bool word_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'; }

// "-o", "--output", ... as --help spells them: a dash after a space, a comma,
// "[" or "|", then a letter.
std::set<std::string> help_options() {
    const program_result r = run_zebmp3({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    const std::string& t = r.out;
    std::set<std::string> found;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '-' || (i > 0 && std::string(" \n,[|").find(t[i - 1]) == std::string::npos)) continue;
        size_t j = i + 1;
        if (j < t.size() && t[j] == '-') ++j;
        if (j >= t.size() || !word_char(t[j]) || t[j] == '-' || (t[j] >= '0' && t[j] <= '9')) continue;
        while (j < t.size() && word_char(t[j])) ++j;
        found.insert(t.substr(i, j - i));
        i = j;
    }
    return found;
}

// Whether `text` has the option as a word of its own.
bool mentions(const std::string& text, const std::string& opt) {
    for (size_t at = text.find(opt); at != std::string::npos; at = text.find(opt, at + 1)) {
        const bool before = at > 0 && word_char(text[at - 1]);
        const bool after = at + opt.size() < text.size() && word_char(text[at + opt.size()]);
        if (!before && !after) return true;
    }
    return false;
}

// The page's text with roff's escaped hyphens and font changes undone.
std::string plain(const std::string& roff) {
    std::string o;
    for (size_t i = 0; i < roff.size(); ++i) {
        if (roff.compare(i, 2, "\\-") == 0) {
            o += '-';
            ++i;
        } else if (roff.compare(i, 3, "\\f[") == 0) {
            i = roff.find(']', i);
            if (i == std::string::npos) break;
        } else {
            o += roff[i];
        }
    }
    return o;
}

TEST(CliManual, EveryOptionOfTheHelpIsInTheManualAndTheCompletion) {
    const std::set<std::string> options = help_options();
    ASSERT_GT(options.size(), 30u);
    // The page made from the manual's source; the source itself where pandoc
    // was not there to make the page.
    std::string page = std::string(ZEB_MAN_PAGE).empty() ? std::string() : plain(text_of(ZEB_MAN_PAGE));
    const bool from_source = page.empty();
    if (from_source) {
        std::printf("no manual page was made (pandoc missing): checking its source, docs/zebmp3.md\n");
        page = text_of(ZEB_MANUAL_SOURCE);
    }
    const std::string completion = text_of(ZEB_COMPLETION);
    ASSERT_FALSE(page.empty());
    ASSERT_FALSE(completion.empty());
    for (const std::string& opt : options) {
        EXPECT_TRUE(mentions(page, opt)) << opt << " is not in the manual page";
        EXPECT_TRUE(mentions(completion, opt)) << opt << " is not in the completion";
    }
    for (const auto& e : zeb::tools::exit_codes) {
        const std::string code = std::to_string(int(e.code));
        const std::string cell = from_source ? "\n| " + code + " |" : "T{\n" + code + "\nT}@";
        EXPECT_NE(page.find(cell), std::string::npos) << "exit code " << code << " is not in the manual page";
    }
}

}  // namespace
