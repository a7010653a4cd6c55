// The console colour writer, chosen from an injected environment.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runner/color/color_console.hpp"
#include "test_support.hpp"

namespace {

using runner::Color;
using terminfo_test::fixed_environment;

// Records writes and flushes in order; "|" marks a flush.
class CapturingOutput final : public runner::Output {
  public:
    // Text and flush marks share one string, so a single comparison checks the content as well as
    // where the flushes fall.
    void write(std::string_view text) override { log.append(text); }
    void flush() override { log += '|'; }
    std::string log;
};

// Fails on the first write, for checking that the error is passed on.
class FailingOutput final : public runner::Output {
  public:
    void write(std::string_view) override { throw runner::OutputError("closed"); }
};

// Makes a new writer for the given environment, writes one text and returns what reached the
// output. Passing nullopt for the console attributes selects the writer that uses terminal
// descriptions instead of the one that changes console attributes.
std::string colored(const runner::EnvironmentLookup& env, std::string_view text, int colour,
                    bool ansi_without_term = false) {
    CapturingOutput out;
    runner::make_console_color_writer(env, std::nullopt, ansi_without_term)
        ->write_colored(out, text, static_cast<Color>(colour));
    return out.log;
}

// The order is colour, text, restore, flush. The restore bytes come from the terminal's
// description, and their "\x1b(B" part tells them apart from the built-in description's plain
// "\x1b[0m".
TEST(TerminfoColorWriter, WritesSetafTextAndSgr0ThenFlushes) {
    const auto env = fixed_environment({{"TERM", "xterm-256color"}});
    EXPECT_EQ(colored(env, "ok", 2), "\x1b[32mok\x1b(B\x1b[m|");
    EXPECT_EQ(colored(env, "FAILED", 1), "\x1b[31mFAILED\x1b(B\x1b[m|");
    EXPECT_EQ(colored(fixed_environment({{"TERM", "xterm"}}), "x", 3), "\x1b[33mx\x1b(B\x1b[m|");
}

// A known terminal without colours is respected even under mintty: the built-in description stands
// in for a missing one and does not override one that was found.
TEST(TerminfoColorWriter, TerminalWithoutColoursGetsTheTextAlone) {
    EXPECT_EQ(colored(fixed_environment({{"TERM", "dumb"}, {"MSYSCON", "mintty.exe"}}), "ok", 2), "ok|");
    EXPECT_EQ(colored(fixed_environment({{"TERM", "vt100"}}), "ok", 2), "ok|");
}

// The "\x1b[0m" ending shows that the built-in description is in use. MSYSCON is enough by itself,
// with TERM unset.
TEST(TerminfoColorWriter, MinttyWithoutADescriptionUsesTheBuiltInOne) {
    const auto env = fixed_environment({{"TERM", "no-such-terminal"}, {"MSYSCON", "mintty.exe"}});
    EXPECT_EQ(colored(env, "ok", 2), "\x1b[32mok\x1b[0m|");
    EXPECT_EQ(colored(env, "ok", 1), "\x1b[31mok\x1b[0m|");
    EXPECT_EQ(colored(fixed_environment({{"MSYSCON", "mintty.exe"}}), "ok", 1), "\x1b[31mok\x1b[0m|");
}

TEST(TerminfoColorWriter, NoTerminalMeansPlainText) {
    EXPECT_EQ(colored(fixed_environment({}), "ok", 2), "ok|");
    // The value of MSYSCON counts, not its presence: cmd.exe gives no colour.
    EXPECT_EQ(colored(fixed_environment({{"TERM", "no-such-terminal"}, {"MSYSCON", "cmd.exe"}}), "ok", 2), "ok|");
}

// Where ANSI is the default (Windows), no TERM and no console still gives
// colour; a TERM naming a terminal that is not known keeps the text plain,
// and a known one is used as it is.
TEST(TerminfoColorWriter, AnsiWithoutTermWhereThatIsTheDefault) {
    EXPECT_EQ(colored(fixed_environment({}), "ok", 2, true), "\x1b[32mok\x1b[0m|");
    EXPECT_EQ(colored(fixed_environment({}), "FAILED", 1, true), "\x1b[31mFAILED\x1b[0m|");
    EXPECT_EQ(colored(fixed_environment({{"TERM", "no-such-terminal"}}), "ok", 2, true), "ok|");
    EXPECT_EQ(colored(fixed_environment({{"TERM", "xterm-256color"}}), "ok", 2, true), "\x1b[32mok\x1b(B\x1b[m|");
}

TEST(TerminfoColorWriter, FailedWriteReachesTheCaller) {
    FailingOutput out;
    const auto writer = runner::make_console_color_writer(fixed_environment({{"TERM", "xterm"}}), std::nullopt);
    EXPECT_THROW(writer->write_colored(out, "ok", Color::green), runner::OutputError);
}

// Colour is given out only together with a way to undo it, since otherwise it would spill into
// later text. The steps take away and add restore strings one at a time to show which are accepted
// and which is preferred.
TEST(TerminfoColorSequences, DescriptionWithoutAnyRestoreSequenceIsNotColoured) {
    auto description = runner::builtin_ansi_description();
    ASSERT_TRUE(runner::terminfo_color_sequences(description, Color::red));
    description.strings[runner::terminfo::string_index::exit_attribute_mode].reset();
    EXPECT_FALSE(runner::terminfo_color_sequences(description, Color::red));
    // orig_pair alone is enough to restore.
    description.strings[runner::terminfo::string_index::orig_pair] = "\x1b[39;49m";
    const auto with_op = runner::terminfo_color_sequences(description, Color::red);
    ASSERT_TRUE(with_op);
    EXPECT_EQ(with_op->restore, "\x1b[39;49m");
    // set_attributes is preferred over orig_pair, which is still present. It is evaluated with its
    // parameters off, so the conditional ";7" drops out and "\x1b[0m" remains.
    description.strings[runner::terminfo::string_index::set_attributes] = "\x1b[0%?%p1%t;7%;m";
    EXPECT_EQ(runner::terminfo_color_sequences(description, Color::red)->restore, "\x1b[0m");
}

// Colour number and expected foreground bits (blue 1, green 2, red 4).
class ConsoleAttributes : public ::testing::TestWithParam<std::pair<int, std::uint16_t>> {};

// The low four bits are replaced and the high four kept. For colour 1, 0x9f becomes 0x94: the
// background 0x90 stays, and the old foreground goes together with its intensity bit 0x08.
TEST_P(ConsoleAttributes, ReplaceTheForegroundAndKeepTheBackground) {
    const auto [colour, foreground] = GetParam();
    EXPECT_EQ(runner::console_attributes_for(static_cast<Color>(colour), 0x9f), 0x90 | foreground);
    EXPECT_EQ(runner::console_attributes_for(static_cast<Color>(colour), 0x07), foreground);
}

// Red and blue trade places between the two numberings, so 1 maps to 4 and 4 to 1, 3 to 6 and 6 to
// 3, while 0, 2, 5 and 7 stay the same.
INSTANTIATE_TEST_SUITE_P(AllColours, ConsoleAttributes,
                         ::testing::Values(std::pair{0, 0x0}, std::pair{1, 0x4}, std::pair{2, 0x2}, std::pair{3, 0x6},
                                           std::pair{4, 0x1}, std::pair{5, 0x5}, std::pair{6, 0x3}, std::pair{7, 0x7}));

TEST(ConsoleAttributeWriter, WritesTheTextEvenWhenTheConsoleRefusesTheChange) {
    // Away from Windows every attribute change is refused.
    CapturingOutput out;
    // Giving attributes selects the console writer although TERM names a terminal with colours.
    runner::make_console_color_writer(fixed_environment({{"TERM", "xterm"}}), std::uint16_t{0x07})
        ->write_colored(out, "ok", Color::green);
    // The first flush sends out earlier text before the attributes change, because a console
    // colours text as it arrives. The second does the same for the text itself before the old
    // attributes return.
    EXPECT_EQ(out.log, "|ok|");
}

}  // namespace
