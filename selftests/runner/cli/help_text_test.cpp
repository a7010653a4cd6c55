/*
 * Checks how option descriptions are wrapped into rows and how the complete help text is laid out
 * from them. The wrapping is tested directly with small widths, where the break points are easy to
 * count. The complete text is then built for a program called ./prog and searched for exact
 * excerpts, so a change of wording or spacing in those parts shows up here.
 */
#include "runner/cli/help_text.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Rows = std::vector<std::string>;

// A row breaks before the word that would pass the width: "one two" fills 7 columns and "three"
// moves on. A word longer than the width stays whole on its own row. A newline in the text forces
// a new row, but an empty line adds none, and empty text gives no rows.
TEST(WrapDescription, JoinsWordsWithSingleSpacesAndBreaksBeforeTheLimit) {
    EXPECT_EQ(runner::wrap_description("  one   two\tthree  ", 7), (Rows{"one two", "three"}));
    EXPECT_EQ(runner::wrap_description("abcdefghij xy", 5), (Rows{"abcdefghij", "xy"}));
    EXPECT_EQ(runner::wrap_description("first\n\nsecond  line\n", 54), (Rows{"first", "second line"}));
    EXPECT_EQ(runner::wrap_description("", 54), Rows{});
}

// The joining space counts: 4 + 1 + 4 is 9 and fits, 4 + 1 + 5 is 10 and does not.
TEST(WrapDescription, ARowMayHoldExactlyTheWidth) {
    EXPECT_EQ(runner::wrap_description("aaaa bbbb", 9), (Rows{"aaaa bbbb"}));
    EXPECT_EQ(runner::wrap_description("aaaa bbbbb", 9), (Rows{"aaaa", "bbbbb"}));
}

class HelpText : public testing::Test {
  protected:
    const std::string text = runner::help_text("./prog");
};

TEST_F(HelpText, StartsWithUsageAndEndsWithTheClosingText) {
    EXPECT_TRUE(
        text.starts_with("Usage: ./prog [OPTIONS] [FILTERS...]\n\nOptions:\n"
                         "        --include-ignored \n"
                         "                        Run ignored and not ignored tests\n"
                         "        --ignored       Run only ignored tests\n"));
    EXPECT_NE(text.find("with SEED\n\n\nThe FILTER string is tested against the name of all "
                        "tests, and only those\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nTest Attributes:\n\n    `CaseEntry{"), std::string::npos);
    EXPECT_TRUE(text.ends_with("these tests.\n\n"));
}

// Descriptions start at column 24. An option that leaves room for a space before it shares its
// row, and "    -Z unstable-options" with 23 characters just fits. A longer one, such as
// --test-threads n_threads, puts its description on the next row.
TEST_F(HelpText, LaysOutEntriesInTheHintColumn) {
    for (const char* entry : {
             "\n    -h, --help          Display this message\n",
             "\n        --test-threads n_threads\n"
             "                        Number of threads used for running tests in parallel\n",
             "\n        --skip FILTER   Skip tests whose names contain FILTER (this flag can\n"
             "                        be used multiple times)\n",
             "\n    -q, --quiet         Display one character per test instead of one line.\n"
             "                        Alias to --format=terse\n",
             "\n        --color auto|always|never\n"
             "                        Configure coloring of output:\n"
             "                        auto = colorize if stdout is a tty and tests are run\n"
             "                        on serially (default);\n"
             "                        always = always colorize output;\n",
             "\n    -Z unstable-options Enable nightly-only flags:\n"
             "                        unstable-options = Allow use of experimental features\n",
         }) {
        EXPECT_NE(text.find(entry), std::string::npos) << entry;
    }
    // The parser accepts this spelling as well, but the help leaves it out.
    EXPECT_EQ(text.find("nocapture"), std::string::npos);
}

TEST_F(HelpText, NoDescriptionRowIsWiderThan54) {
    // Stops before the closing prose, which is not laid out in the description column.
    std::istringstream lines(text.substr(0, text.find("\n\n\nThe FILTER")));
    std::string line;
    while (std::getline(lines, line)) {
        // Picks the rows that hold description alone; those that share a row with their option are
        // passed over. The limit is 24 + 54 = 78 characters.
        if (line.size() > 24 && line.starts_with(std::string(24, ' '))) {
            EXPECT_LE(line.size(), 24u + 54u) << line;
        }
    }
}

}  // namespace
