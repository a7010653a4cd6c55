// The sequences read from the installed descriptions must be the bytes that
// the system's tput prints for the same terminal.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "runner/color/color_console.hpp"
#include "selftests/support/program_run.hpp"
#include "test_support.hpp"

namespace {

namespace ti = runner::terminfo;
using terminfo_test::process_environment;

// What `tput -T TERM CAPABILITY...` printed, or nothing when it failed (an
// absent capability).
std::optional<std::string> tput(const std::string& term, std::vector<std::string> capability) {
#ifdef TPUT_EXECUTABLE
    // The options go ahead of the capability and its arguments, giving for example `-T xterm setaf
    // 1`. The vector is taken by value, so the caller's list is not changed.
    capability.insert(capability.begin(), {"-T", term});
    const selftest::ProgramRun run =
        selftest::run_program({.program = TPUT_EXECUTABLE, .args = capability, .env_overrides = {}});
    // A capability that is present but empty leaves as an empty string with exit code 0, so
    // callers that need bytes test for emptiness too.
    if (run.exit_code != 0) return std::nullopt;
    return run.out;
#else
    (void)term;
    (void)capability;
    return std::nullopt;
#endif
}

#ifdef TPUT_EXECUTABLE
#define SKIP_WITHOUT_TPUT() static_cast<void>(0)
#else
// GTEST_SKIP returns from the function it stands in, so this has to be a macro used directly in
// the test body. Inside a helper function it would end just the helper and the test would go on.
#define SKIP_WITHOUT_TPUT() GTEST_SKIP() << "tput is not installed"
#endif

// Mixes terminals with and without colours, so both outcomes of the comparison below occur.
const char* const terminals[] = {"xterm", "xterm-256color", "screen", "linux", "vt100", "ansi", "dumb"};

class InstalledTerminal : public ::testing::TestWithParam<const char*> {};

TEST_P(InstalledTerminal, ColourCountAndRestoreMatchTput) {
    SKIP_WITHOUT_TPUT();
    const std::string term = GetParam();
    const auto description = ti::load_description(term, process_environment());
    ASSERT_TRUE(description) << term;

    // An absent number becomes -1 on both sides: tput prints -1 for it, and value_or covers a
    // failed run and the description's own missing value. std::stoi ignores the newline that tput
    // adds.
    const int tput_colors = std::stoi(tput(term, {"colors"}).value_or("-1"));
    EXPECT_EQ(description->number(ti::number_index::max_colors).value_or(-1), tput_colors);

    ti::StaticVariables statics;
    EXPECT_EQ(runner::terminfo_restore_sequence(*description, statics), tput(term, {"sgr0"}));
}

// A terminal's name as a test name: '-' is not allowed there.
std::string test_name_of(std::string terminal) {
    for (char& c : terminal) {
        if (c == '-') c = '_';
    }
    return terminal;
}

// GoogleTest requires the generated names to differ, so the list must not hold two terminals that
// differ only in '-' and '_'.
INSTANTIATE_TEST_SUITE_P(Terminals, InstalledTerminal, ::testing::ValuesIn(terminals),
                         [](const auto& info) { return test_name_of(info.param); });

// One terminal paired with one colour number from 0 to 7.
class InstalledTerminalColour : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(InstalledTerminalColour, SequencesMatchTput) {
    SKIP_WITHOUT_TPUT();
    const std::string term = std::get<0>(GetParam());
    const int colour = std::get<1>(GetParam());
    const auto description = ti::load_description(term, process_environment());
    ASSERT_TRUE(description) << term;

    const int tput_colors = std::stoi(tput(term, {"colors"}).value_or("-1"));
    const auto setaf = tput(term, {"setaf", std::to_string(colour)});
    const auto sgr0 = tput(term, {"sgr0"});

    // The same number goes to tput's setaf and into runner::Color, so the enumerators must keep
    // the values of the terminal's colour numbers.
    const auto sequences = runner::terminfo_color_sequences(*description, static_cast<runner::Color>(colour));
    // Sequences are expected only when the colour is in range and both setaf and sgr0 exist.
    // Either one missing must give no colour at all: a colour that cannot be undone would run on
    // into later output. For a terminal with no colour count, tput_colors is -1 and all eight
    // colours take the else branch.
    if (colour < tput_colors && setaf && !setaf->empty() && sgr0) {
        ASSERT_TRUE(sequences);
        EXPECT_EQ(sequences->set_color, *setaf);
        EXPECT_EQ(sequences->restore, *sgr0);
    } else {
        EXPECT_FALSE(sequences);
    }
}

// Seven terminals times eight colours make 56 tests, with names such as xterm_256color_colour_3.
INSTANTIATE_TEST_SUITE_P(TerminalsAndColours, InstalledTerminalColour,
                         ::testing::Combine(::testing::ValuesIn(terminals), ::testing::Range(0, 8)),
                         [](const auto& info) {
                             return test_name_of(std::get<0>(info.param)) + "_colour_" +
                                    std::to_string(std::get<1>(info.param));
                         });

// Pin what the comparison above must have seen, so that a change of the
// installed descriptions cannot turn it into a comparison of two absences.
TEST(InstalledTerminalColour, ColourTerminalsColourAndOthersDoNot) {
    // No tput runs here, but the test skips under the same condition as the comparisons it backs
    // up.
    SKIP_WITHOUT_TPUT();
    const auto env = process_environment();
    for (const char* term : {"xterm", "xterm-256color", "screen", "linux", "ansi"}) {
        const auto description = ti::load_description(term, env);
        ASSERT_TRUE(description) << term;
        const auto red = runner::terminfo_color_sequences(*description, runner::Color::red);
        ASSERT_TRUE(red) << term;
        // Red is colour 1, and setaf adds it to 30 for these terminals, including xterm-256color,
        // which uses the long 38;5 form only from 16 up.
        EXPECT_EQ(red->set_color, "\x1b[31m") << term;
    }
    for (const char* term : {"vt100", "dumb"}) {
        const auto description = ti::load_description(term, env);
        ASSERT_TRUE(description) << term;
        EXPECT_FALSE(runner::terminfo_color_sequences(*description, runner::Color::red)) << term;
    }
}

}  // namespace
