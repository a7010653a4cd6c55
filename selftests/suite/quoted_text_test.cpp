// How a failure message quotes a long text: its two ends and a count.
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "tests/quoted_text.hpp"

namespace suite_tests {
namespace {

constexpr std::size_t end = 32 * 1024;

std::string left_out(std::size_t count) { return "\n[... " + std::to_string(count) + " bytes left out ...]\n"; }

TEST(QuotedText, UpToBothEndsTheTextIsUnchanged) {
    const std::string at_most = "\xFF" + std::string(2 * end - 2, 'x') + "\n";
    EXPECT_EQ(hook_chain::quoted_text(at_most), at_most);
    EXPECT_EQ(hook_chain::quoted_text(""), "");
}

TEST(QuotedText, ALongerTextKeepsItsEndsAroundTheCount) {
    const std::string head(end, 'h');
    const std::string tail(end, 't');
    EXPECT_EQ(hook_chain::quoted_text(head + "m" + tail), head + left_out(1) + tail);
    EXPECT_EQ(hook_chain::quoted_text(head + std::string(5'000'000, 'm') + tail), head + left_out(5'000'000) + tail);
}

// A three-byte character across either cut is left out whole.
TEST(QuotedText, NoCutSplitsACharacter) {
    const std::string euro = "\xE2\x82\xAC";
    const std::string head = std::string(end - 1, 'h') + euro;  // the cut falls after its first byte
    const std::string tail = euro + std::string(end - 2, 't');  // the cut falls before its last byte
    const std::string quoted = hook_chain::quoted_text(head + std::string(100, 'm') + tail);
    EXPECT_EQ(quoted, std::string(end - 1, 'h') + left_out(3 + 100 + 3) + std::string(end - 2, 't'));
}

}  // namespace
}  // namespace suite_tests
