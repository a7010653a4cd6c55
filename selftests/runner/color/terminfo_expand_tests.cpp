// The "%" language of parameterised capabilities.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "runner/color/terminfo_expand.hpp"

namespace {

namespace ti = runner::terminfo;

// One row of the tables below. The label `what` is for messages and takes no part in the
// comparison. A parameter is an integer or a string, so a row can mix both kinds, and `capability`
// is a std::string because the expansion works on raw bytes such as escape characters.
struct Expansion {
    const char* what;
    std::string capability;
    std::vector<ti::Parameter> parameters;
    std::optional<std::string> expected;  // nothing: refused as malformed or too large
};

// GoogleTest finds this through argument-dependent lookup and prints the label when a row fails.
// It has to stay in the same namespace as Expansion, or the failure message falls back to a dump
// of the object.
void PrintTo(const Expansion& expansion, std::ostream* out) { *out << expansion.what; }

class ExpandCapability : public ::testing::TestWithParam<Expansion> {};

TEST_P(ExpandCapability, GivesTheExpectedBytes) {
    const auto& expansion = GetParam();
    // Both sides are optionals, so a refusal (nothing) and a successful expansion to an empty
    // string count as different results.
    EXPECT_EQ(ti::expand(expansion.capability, expansion.parameters), expansion.expected);
}

// xterm-256color's setaf: a chain of conditionals with arithmetic.
const std::string chained_setaf = "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
// With {1, 0} the outer test holds and the inner one fails, so the result is "B.". With {0, 1} the
// skip has to count the inner %? and %; as a pair: stopping at the first %e would land in the
// inner else and give "B." instead of "C.".
const std::string nested = "%?%p1%t%?%p2%tA%eB%;%eC%;.";

// For parameter 9 the chain finds 9 < 8 false, moves to the else part, finds 9 < 16 true, then
// prints '9' and 9 - 8 = 1, which gives 91. In the row with constants, %';' and %'e' must be
// stepped over as whole units while skipping, since the characters inside the quotes could
// otherwise be taken for the end of the branch.
INSTANTIATE_TEST_SUITE_P(
    Conditionals, ExpandCapability,
    ::testing::Values(Expansion{"chain, first branch", chained_setaf, {1}, "\x1b[31m"},
                      Expansion{"chain, else-if branch", chained_setaf, {9}, "\x1b[91m"},
                      Expansion{"chain, last else", chained_setaf, {100}, "\x1b[38;5;100m"},
                      Expansion{"nested, both true", nested, {1, 1}, "A."},
                      Expansion{"nested, inner false", nested, {1, 0}, "B."},
                      Expansion{"nested, outer false skips the inner one", nested, {0, 1}, "C."},
                      Expansion{"then without else, false", "x%?%p1%tyes%;z", {0}, "xz"},
                      Expansion{"skipped branch holds %; and %e as constants", "%?%p1%t%';'%c%e%'e'%c%;", {0}, "e"},
                      Expansion{"unterminated conditional ends the string", "a%?%p1%tb", {0}, "a"}));

// Values are 32-bit and wrap: 2147483647 + 1 becomes -2147483648. Dividing that by -1 has no
// 32-bit result and is undefined for a plain C++ division, as is division by zero, so both need a
// case of their own in the expansion. The bitwise row uses 10 (1010) and 12 (1100), giving 8, 14
// and 6; the comparisons of 3 with 8 print 1, 0, 0 as "100".
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, ExpandCapability,
    ::testing::Values(
        Expansion{"add", "%p1%p2%+%d", {7, 5}, "12"},
        Expansion{"subtract pops the right operand first", "%p1%p2%-%d", {7, 5}, "2"},
        Expansion{"multiply", "%p1%p2%*%d", {7, 5}, "35"}, Expansion{"divide", "%p1%p2%/%d", {7, 2}, "3"},
        Expansion{"modulo", "%p1%p2%m%d", {7, 5}, "2"}, Expansion{"divide by zero", "%p1%{0}%/%d", {7}, "0"},
        Expansion{"overflow wraps", "%{2147483647}%{1}%+%d", {}, "-2147483648"},
        Expansion{"lowest divided by -1", "%{2147483647}%{1}%+%{0}%{1}%-%/%d", {}, "-2147483648"},
        Expansion{"bitwise", "%p1%{12}%&%d,%p1%{12}%|%d,%p1%{12}%^%d", {10}, "8,14,6"},
        Expansion{"comparisons", "%p1%{8}%<%d%p1%{8}%>%d%p1%{8}%=%d", {3}, "100"},
        Expansion{"logical", "%p1%p2%A%d%p1%p2%O%d%p1%!%d", {1, 0}, "010"},
        Expansion{"bitwise not", "%p1%~%d", {0}, "-1"}, Expansion{"character constant", "%'c'%d", {}, "99"},
        Expansion{"%i adds one to the first two parameters", "%i%p1%d;%p2%d;%p3%d", {0, 4, 8}, "1;5;8"},
        Expansion{"string length", "%p1%l%d", {std::string("hello")}, "5"},
        Expansion{"missing parameters are 0", "%p9%d", {}, "0"}, Expansion{"an empty stack pops 0", "%+%d", {}, "0"}));

// The colon is needed before the flags '-' and '+', because %- and %+ alone are the subtract and
// add operations. For strings the precision cuts before the width pads: "abc" with 5.2 becomes
// "ab", then three spaces and "ab".
INSTANTIATE_TEST_SUITE_P(
    Formatting, ExpandCapability,
    ::testing::Values(Expansion{"zero-padded hex", "%p1%02x", {10}, "0a"}, Expansion{"width", "[%p1%2d]", {5}, "[ 5]"},
                      Expansion{"left-justified after colon", "[%p1%:-3d]", {5}, "[5  ]"},
                      Expansion{"explicit sign after colon", "%p1%:+d", {5}, "+5"},
                      Expansion{"precision", "%p1%.3d", {7}, "007"}, Expansion{"negative decimal", "%p1%d", {-5}, "-5"},
                      Expansion{"hex of a negative", "%p1%x", {-1}, "ffffffff"},
                      Expansion{"upper-case hex", "%p1%X", {255}, "FF"},
                      Expansion{"alternate hex", "%p1%#x", {255}, "0xff"}, Expansion{"octal", "%p1%o", {8}, "10"},
                      Expansion{"character", "%p1%c", {65}, "A"}, Expansion{"percent", "100%%", {}, "100%"},
                      Expansion{"string with width and precision", "[%p1%5.2s]", {std::string("abc")}, "[   ab]"},
                      Expansion{"plain string", "%p1%s", {std::string("hi")}, "hi"}));

// A fault refuses the whole capability, even when valid text came before it: "abc%" yields
// nothing, not "abc". This differs from the unterminated conditional above, which is accepted and
// ends with the string.
INSTANTIATE_TEST_SUITE_P(Refused, ExpandCapability,
                         ::testing::Values(Expansion{"lone percent at the end", "abc%", {}, std::nullopt},
                                           Expansion{"unknown operation", "%q", {}, std::nullopt},
                                           Expansion{"parameter 0", "%p0%d", {}, std::nullopt},
                                           Expansion{"unterminated constant", "%{12", {}, std::nullopt},
                                           Expansion{"unterminated character", "%'a", {}, std::nullopt},
                                           Expansion{"bad variable name", "%P1", {}, std::nullopt},
                                           Expansion{"format without conversion", "%02", {}, std::nullopt},
                                           Expansion{"absurd width", "%p1%123456d", {1}, std::nullopt},
                                           Expansion{"constant too large", "%{99999999999}%d", {}, std::nullopt}));

TEST(ExpandLimits, DeepStackIsRefused) {
    std::string deep;
    // These constants are pushed and not popped, so the stack would have to hold 1000 values by
    // the end.
    for (int i = 0; i < 1000; ++i) deep += "%{1}";
    EXPECT_EQ(ti::expand(deep), std::nullopt);
}

TEST(ExpandLimits, HugeOutputIsRefused) {
    std::string wide;
    // Each round pops the value it pushed, so the stack stays shallow and the depth limit plays no
    // part. The output asked for is 200 times 1000 bytes, 200,000 in all.
    for (int i = 0; i < 200; ++i) wide += "%{1}%1000d";
    EXPECT_EQ(ti::expand(wide), std::nullopt);
}

TEST(ExpandVariables, DynamicVariablesLastOneExpansionAndStaticOnesPersist) {
    ti::StaticVariables statics;
    const std::vector<ti::Parameter> seven = {7};
    // %Pa pops the 7 into a variable and the two %ga push it twice, so the sum is 14.
    EXPECT_EQ(ti::expand("%p1%Pa%ga%ga%+%d", seven, statics), "14");
    // Stores 7 under both an upper-case and a lower-case name. Storing writes no bytes, so the
    // result is an empty string and not a refusal.
    EXPECT_EQ(ti::expand("%p1%PZ%p1%Pz", seven, statics), "");
    // No parameters are passed here, so the 7 can come only from `statics`. The lower-case
    // variable was dropped with the previous call and reads as 0.
    EXPECT_EQ(ti::expand("%gZ%d,%gz%d", {}, statics), "7,0");
    ti::StaticVariables fresh;
    EXPECT_EQ(ti::expand("%gZ%d", {}, fresh), "0");
}

TEST(StripDelays, RemovesPaddingMarksOnly) {
    EXPECT_EQ(ti::strip_delays("\x1b[m\x0f$<2>"), "\x1b[m\x0f");
    EXPECT_EQ(ti::strip_delays("a$<5.5*/>b$<>c$<x>d$<3"), "ab$<>c$<x>d$<3");
}

}  // namespace
