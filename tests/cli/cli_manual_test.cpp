// SPDX-License-Identifier: MIT
// The manual page and the bash completion know every option that --help
// lists, and the manual every exit code the program has.
#include <gtest/gtest.h>

// GCC 12 with the sanitizers warns falsely inside std::regex's own code (an
// std::function it moves), which warnings as errors would turn into a failure.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#include <set>

#include "cli/cli_run.h"
#include "exit_codes.h"

namespace {

using namespace zeb_cli_test;

std::string text_of(const std::string& path) {
    const std::vector<uint8_t> b = read_bytes(path);
    return std::string(b.begin(), b.end());
}

// "-o", "--output", ... as --help spells them.
std::set<std::string> help_options() {
    const program_result r = run_zebmp3({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    std::set<std::string> found;
    const std::regex option(R"((^|[\s,|\[])(--?[A-Za-z][A-Za-z0-9-]*))");
    for (std::sregex_iterator it(r.out.begin(), r.out.end(), option), end; it != end; ++it) found.insert((*it)[2]);
    return found;
}

// Whether `text` has the option as a word of its own.
bool mentions(const std::string& text, const std::string& opt) {
    const std::regex word("(^|[^A-Za-z0-9-])" + std::regex_replace(opt, std::regex("-"), "\\-") + "($|[^A-Za-z0-9-])");
    return std::regex_search(text, word);
}

TEST(CliManual, EveryOptionOfTheHelpIsInTheManualAndTheCompletion) {
    const std::set<std::string> options = help_options();
    ASSERT_GT(options.size(), 30u);
    // The page made from the manual's source, its hyphens unescaped; the source
    // itself where pandoc was not there to make the page.
    std::string page = std::string(ZEB_MAN_PAGE).empty() ? std::string() : text_of(ZEB_MAN_PAGE);
    if (page.empty()) {
        std::printf("no manual page was made (pandoc missing): checking its source, docs/zebmp3.md\n");
        page = text_of(ZEB_MANUAL_SOURCE);
    }
    page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
    page = std::regex_replace(page, std::regex(R"(\\f\[[A-Z]*\])"), "");
    const std::string completion = text_of(ZEB_COMPLETION);
    ASSERT_FALSE(page.empty());
    ASSERT_FALSE(completion.empty());
    for (const std::string& opt : options) {
        EXPECT_TRUE(mentions(page, opt)) << opt << " is not in the manual page";
        EXPECT_TRUE(mentions(completion, opt)) << opt << " is not in the completion";
    }
    for (const auto& e : zeb::tools::exit_codes) {
        EXPECT_TRUE(std::regex_search(page, std::regex("(^|\\n)(T\\{\\n)?" + std::to_string(int(e.code)) + "\\b")) ||
                    page.find("| " + std::to_string(int(e.code)) + " |") != std::string::npos)
            << "exit code " << int(e.code) << " is not in the manual page";
    }
}

}  // namespace
