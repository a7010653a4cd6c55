// Trimming by the Unicode White_Space property, as the empty check case does.
#include <string>

#include <gtest/gtest.h>

#include "tests/white_space.hpp"

namespace suite_tests {
namespace {

struct TrimRow {
    std::string text;
    std::string trimmed;
};

class TrimWhiteSpace : public testing::TestWithParam<TrimRow> {};

TEST_P(TrimWhiteSpace, RemovesWhiteSpaceAtBothEndsOnly) {
    EXPECT_EQ(hook_chain::trim_white_space(GetParam().text), GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TrimWhiteSpace,
    testing::Values(TrimRow{"", ""}, TrimRow{"\n", ""}, TrimRow{"\r\n", ""}, TrimRow{" \t\v\f", ""},
                    // NEL, NO-BREAK SPACE, OGHAM SPACE MARK, EN QUAD, HAIR SPACE, LINE and
                    // PARAGRAPH SEPARATOR, NARROW NBSP, MEDIUM MATHEMATICAL SPACE, IDEOGRAPHIC SPACE
                    TrimRow{"\u0085\u00A0\u1680\u2000\u200A\u2028\u2029\u202F\u205F\u3000", ""},
                    TrimRow{" \u3000 a b \u00A0\n", "a b"},
                    // ZERO WIDTH SPACE and the BYTE ORDER MARK have no White_Space property.
                    TrimRow{"\u200B", "\u200B"}, TrimRow{"\uFEFF\n", "\uFEFF"},
                    // Characters whose encodings merely share bytes with white space stay.
                    TrimRow{"\u2030", "\u2030"}, TrimRow{"\u00C2", "\u00C2"}));

}  // namespace
}  // namespace suite_tests
