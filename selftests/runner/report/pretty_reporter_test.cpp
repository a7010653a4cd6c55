/*
 * Compares the human-readable report with its exact expected text, styles included, which the
 * bracketing style shows as marks such as [green:ok]. PrettyFixture owns the captured output and
 * builds reporters that write to it. Tests call the reporter in the order of a run and fill
 * RunState by hand, because run_finish takes its counts, verdict and lists from that state and not
 * from earlier case_result calls. Tables cover result lines, run headers and listings. The last
 * two tests replay a shared list of operations to check flushing and output errors.
 */
#include "runner/report/pretty_reporter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "report_fakes.hpp"

namespace {

using namespace reporter_test;
using runner::CaseEntry;
using runner::CaseKind;
using runner::ResultKind;
using runner::RunState;

// Starts with an empty line and ends with a line feed, so it shows that captured text is printed
// as it stands, neither trimmed nor joined.
constexpr std::string_view failure_record = "\nthread 'zeta' (7) panicked at tests/hook_chain.cpp:10:5:\nboom\n";

// GoogleTest builds a new fixture for each test, so the captured text starts empty every time.
// Reporters made in one test share it.
struct PrettyFixture : ::testing::Test {
    CapturingOutput out;

    // Leaving out the time settings removes the time from case lines only; the summary still
    // prints a duration when the state has one.
    runner::PrettyReporter make(bool multi_threaded, std::optional<runner::TimeSettings> time = std::nullopt) {
        return runner::PrettyReporter(out, bracketing(), multi_threaded, time);
    }
};

TEST_F(PrettyFixture, SingleThreadedRunWritesHeadAtStartAndResultAtEnd) {
    auto reporter = make(false);
    reporter.run_start(2, std::nullopt);
    reporter.case_start(named("alpha"));
    // Read before the result arrives: in single-threaded mode the head of the line is already out,
    // so a reader can see which case is running. The result then only adds its word and the line
    // feed.
    EXPECT_EQ(out.text(), "\nrunning 2 tests\ntest alpha ... ");
    reporter.case_result(completed(named("alpha")), {});
    reporter.case_start(named("beta"));
    reporter.case_result(completed(named("beta")), {});
    RunState state;
    state.total = 2;
    state.passed = 2;
    // The summary shows two decimals, so 1234 ms appears as 1.23s.
    state.exec_time = millis(1234);
    EXPECT_TRUE(reporter.run_finish(state));
    EXPECT_EQ(out.text(),
              "\nrunning 2 tests\n"
              "test alpha ... [green:ok]\n"
              "test beta ... [green:ok]\n"
              "\ntest result: [green:ok]. 2 passed; 0 failed; 0 ignored; 0 measured; "
              "0 filtered out; finished in 1.23s\n\n");
}

// With several threads an open line could be broken by another case, so case_start prints nothing
// and case_result writes the name and the word together. The lines follow the order of the
// results, here third, first, second, and not the order of the starts.
TEST_F(PrettyFixture, MultiThreadedRunWritesWholeLinesInArrivalOrder) {
    auto reporter = make(true);
    reporter.run_start(3, std::nullopt);
    reporter.case_start(named("first"));
    reporter.case_start(named("second"));
    reporter.case_start(named("third"));
    EXPECT_EQ(out.text(), "\nrunning 3 tests\n");
    // The notice is a line of its own and does not settle the case, which still gets its result
    // line later.
    reporter.case_timeout(named("first"));
    reporter.case_result(completed(named("third")), {});
    reporter.case_result(completed(named("first"), ResultKind::failed), {});
    reporter.case_result(completed(named("second")), {});
    EXPECT_EQ(out.text(),
              "\nrunning 3 tests\n"
              "test first has been running for over 60 seconds\n"
              "test third ... [green:ok]\n"
              "test first ... [red:FAILED]\n"
              "test second ... [green:ok]\n");
}

TEST_F(PrettyFixture, FailedRunListsCapturedOutputAndNames) {
    auto reporter = make(false);
    reporter.run_start(2, std::nullopt);
    reporter.case_start(named("alpha"));
    reporter.case_result(completed(named("alpha")), {});
    reporter.case_start(named("zeta"));
    // The captured output goes with the result, yet nothing of it appears on the case line; it is
    // printed at the end from state.failures.
    reporter.case_result(completed(named("zeta"), ResultKind::failed, std::string(failure_record)), {});
    RunState state;
    state.total = 2;
    state.passed = 1;
    state.failed = 1;
    // The block adds a line feed after the output. This text already ends with one, so an empty
    // line follows it, and the line feed that opens the list of names adds another.
    state.failures = {finished("zeta", std::string(failure_record))};
    state.exec_time = millis(500);
    EXPECT_FALSE(reporter.run_finish(state));
    EXPECT_EQ(out.text(),
              "\nrunning 2 tests\n"
              "test alpha ... [green:ok]\n"
              "test zeta ... [red:FAILED]\n"
              "\nfailures:\n"
              "\n"
              "---- zeta stdout ----\n"
              "\nthread 'zeta' (7) panicked at tests/hook_chain.cpp:10:5:\nboom\n"
              "\n"
              "\nfailures:\n"
              "    zeta\n"
              "\ntest result: [red:FAILED]. 1 passed; 1 failed; 0 ignored; 0 measured; "
              "0 filtered out; finished in 0.50s\n\n");
}

// The two halves of the section are ordered differently. Output blocks keep the order of
// state.failures, here zeta, the accented name, Beta, while the names below are sorted by byte
// value: B is 0x42, a is 0x61, z is 0x7a and the accented letter starts with 0xc3. The case
// without output has no block but is still listed.
TEST_F(PrettyFixture, FailuresSectionSortsNamesByBytesAndSkipsEmptyOutput) {
    auto reporter = make(false);
    RunState state;
    state.failed = 4;
    // The accented name is written as two literals because the c after the escape is a hex digit
    // and would be read as part of it. The stray byte 0xff in its output comes out as U+FFFD.
    state.failures = {finished("zeta", "z out"), finished("alpha"),
                      finished("\xc3\xa9"
                               "clair",
                               "bad \xff byte"),
                      finished("Beta", "b out")};
    // The state has no execution time, so the summary ends after the filtered count.
    reporter.run_finish(state);
    EXPECT_EQ(out.text(),
              "\nfailures:\n"
              "\n"
              "---- zeta stdout ----\nz out\n"
              "---- \xc3\xa9"
              "clair stdout ----\nbad \xef\xbf\xbd byte\n"
              "---- Beta stdout ----\nb out\n"
              "\nfailures:\n"
              "    Beta\n"
              "    alpha\n"
              "    zeta\n"
              "    \xc3\xa9"
              "clair\n"
              "\ntest result: [red:FAILED]. 0 passed; 4 failed; 0 ignored; 0 measured; "
              "0 filtered out\n\n");
}

// The first heading is written even when no case has output, and the list's heading follows at
// once. The empty line after the first heading belongs to the output blocks and goes away with
// them.
TEST_F(PrettyFixture, FailureWithEmptyOutputHasNoHeaderBlock) {
    auto reporter = make(false);
    RunState state;
    state.failed = 1;
    state.failures = {finished("quiet")};
    reporter.run_finish(state);
    EXPECT_EQ(out.text(),
              "\nfailures:\n"
              "\nfailures:\n"
              "    quiet\n"
              "\ntest result: [red:FAILED]. 0 passed; 1 failed; 0 ignored; 0 measured; "
              "0 filtered out\n\n");
}

// Passed cases use the same layout as failures under another heading: a block for each case with
// output, then all names sorted, so silent comes before talker although it was stored second.
TEST_F(PrettyFixture, ShowOutputWritesSuccessesSection) {
    auto reporter = make(false);
    RunState state;
    state.passed = 2;
    // Filtered cases are only reported; they do not change the verdict.
    state.filtered_out = 5;
    state.show_output = true;
    state.passes = {finished("talker", "hello\n"), finished("silent")};
    EXPECT_TRUE(reporter.run_finish(state));
    EXPECT_EQ(out.text(),
              "\nsuccesses:\n"
              "\n"
              "---- talker stdout ----\nhello\n\n"
              "\nsuccesses:\n"
              "    silent\n"
              "    talker\n"
              "\ntest result: [green:ok]. 2 passed; 0 failed; 0 ignored; 0 measured; "
              "5 filtered out\n\n");
}

TEST_F(PrettyFixture, TimeLimitFailuresGetTheirOwnSection) {
    auto reporter = make(false);
    RunState state;
    state.failed = 1;
    // The list of plain failures stays empty, so its section is left out completely, while failed
    // must still be 1 for the summary and the verdict.
    state.time_limit_failures = {finished("slow", "tick")};
    reporter.run_finish(state);
    EXPECT_EQ(out.text(),
              "\nfailures (time limit exceeded):\n"
              "\n"
              "---- slow stdout ----\ntick\n"
              "\nfailures (time limit exceeded):\n"
              "    slow\n"
              "\ntest result: [red:FAILED]. 0 passed; 1 failed; 0 ignored; 0 measured; "
              "0 filtered out\n\n");
}

// Each half lacks one of the two conditions: the first reporter has a measured result but no
// settings, the second has settings but no measured time. Neither line may show a time.
TEST_F(PrettyFixture, TimePartNeedsTimeSettingsAndAnExecutionTime) {
    auto untimed = make(true);
    auto with_time = completed(named("t"));
    with_time.exec_time = millis(2);
    untimed.case_result(with_time, {});

    auto timed = make(true, runner::TimeSettings{});
    timed.case_result(completed(named("u")), {});
    EXPECT_EQ(out.text(), "test t ... [green:ok]\ntest u ... [green:ok]\n");
}

// One line of a multi-threaded run, for result words, modes and times.
struct CaseLine {
    // Becomes the end of the test name, so it may hold only letters, digits and underscores and
    // must be unique within its table.
    std::string label;
    CaseEntry entry;
    ResultKind kind;
    // When empty, the line has no time part even though the reporter in this test has time
    // settings.
    std::optional<std::chrono::nanoseconds> exec_time;
    std::string expected;
};

// Each call changes a fresh entry, so rows of the tables share no state. The name c is what the
// expected lines print.
CaseEntry entry_with(std::function<void(CaseEntry&)> change) {
    CaseEntry entry = named("c");
    change(entry);
    return entry;
}

// The kind does not change the printed text itself, but it selects the limits at which a time is
// coloured.
CaseEntry of_kind(CaseKind kind) {
    return entry_with([kind](CaseEntry& e) { e.kind = kind; });
}

// Takes the parameter interface and not TestWithParam, because PrettyFixture already derives from
// testing::Test and a second such base would be ambiguous.
struct PrettyCaseLine : PrettyFixture, ::testing::WithParamInterface<CaseLine> {};

TEST_P(PrettyCaseLine, IsWrittenExactly) {
    // In multi-threaded mode case_result writes the whole line, so the test needs no case_start.
    auto reporter = make(true, runner::TimeSettings{});
    auto result = completed(GetParam().entry, GetParam().kind);
    result.exec_time = GetParam().exec_time;
    reporter.case_result(result, {});
    EXPECT_EQ(out.text(), GetParam().expected);
}

// The message is printed inside the styled word, after a comma: [yellow:ignored, needs network].
const auto with_message = [](CaseEntry& e) {
    e.ignore = true;
    e.ignore_message = "needs network";
};

// No row has a time, so only the word differs. A failure with a message prints the same word as a
// plain one.
INSTANTIATE_TEST_SUITE_P(
    ResultWords, PrettyCaseLine,
    ::testing::Values(
        CaseLine{"passed", named("c"), ResultKind::passed, {}, "test c ... [green:ok]\n"},
        CaseLine{"failed", named("c"), ResultKind::failed, {}, "test c ... [red:FAILED]\n"},
        CaseLine{"failed_with_message", named("c"), ResultKind::failed_with_message, {}, "test c ... [red:FAILED]\n"},
        CaseLine{"ignored", named("c"), ResultKind::ignored, {}, "test c ... [yellow:ignored]\n"},
        CaseLine{"ignored_with_message",
                 entry_with(with_message),
                 ResultKind::ignored,
                 {},
                 "test c ... [yellow:ignored, needs network]\n"},
        CaseLine{"time_limit",
                 named("c"),
                 ResultKind::failed_time_limit,
                 {},
                 "test c ... [red:FAILED (time limit exceeded)]\n"}),
    [](const auto& info) { return info.param.label; });

// The mode stands between the name and the dots. These rows also fix which setting wins when
// several are present.
INSTANTIATE_TEST_SUITE_P(Modes, PrettyCaseLine,
                         ::testing::Values(CaseLine{"should_panic",
                                                    entry_with([](CaseEntry& e) {
                                                        e.should_panic = runner::ShouldPanic::yes();
                                                    }),
                                                    ResultKind::passed,
                                                    {},
                                                    "test c - should panic ... [green:ok]\n"},
                                           CaseLine{"should_panic_expecting",
                                                    entry_with([](CaseEntry& e) {
                                                        // The expected panic text is not printed; the line
                                                        // is the same as for a plain should-panic case.
                                                        e.should_panic = runner::ShouldPanic::expecting("boom");
                                                        // Set together with should_panic to show that should
                                                        // panic takes precedence over compile fail.
                                                        e.compile_fail = true;
                                                    }),
                                                    ResultKind::passed,
                                                    {},
                                                    "test c - should panic ... [green:ok]\n"},
                                           CaseLine{"compile_fail",
                                                    entry_with([](CaseEntry& e) { e.compile_fail = true; }),
                                                    ResultKind::passed,
                                                    {},
                                                    "test c - compile fail ... [green:ok]\n"},
                                           CaseLine{"no_run",
                                                    entry_with([](CaseEntry& e) { e.no_run = true; }),
                                                    ResultKind::passed,
                                                    {},
                                                    "test c - compile ... [green:ok]\n"},
                                           CaseLine{"ignored_has_no_mode",
                                                    entry_with([](CaseEntry& e) {
                                                        // An ignored case did not run, so its should-panic
                                                        // mode is left out of the line.
                                                        e.ignore = true;
                                                        e.should_panic = runner::ShouldPanic::yes();
                                                    }),
                                                    ResultKind::ignored,
                                                    {},
                                                    "test c ... [yellow:ignored]\n"}),
                         [](const auto& info) { return info.param.label; });

// The limits are inclusive: a unit case is plain at 49 ms, yellow from 50 ms and red from 100 ms.
// The exact duration is compared, not the printed one, so 99,999 microseconds prints as 0.100s but
// is still yellow. Integration turns red at 1 s, doc yellow at 500 ms, and unknown cases yellow at
// 60 s and red at 120 s. A coloured time has its leading space inside the style. The time's colour
// does not depend on the result: a passed case can have a red time.
INSTANTIATE_TEST_SUITE_P(
    Times, PrettyCaseLine,
    ::testing::Values(CaseLine{"unit_below_warn", of_kind(CaseKind::unit), ResultKind::passed, millis(49),
                               "test c ... [green:ok] <0.049s>\n"},
                      CaseLine{"unit_at_warn", of_kind(CaseKind::unit), ResultKind::passed, millis(50),
                               "test c ... [green:ok][yellow: <0.050s>]\n"},
                      CaseLine{"unit_below_critical", of_kind(CaseKind::unit), ResultKind::passed,
                               std::chrono::microseconds(99'999), "test c ... [green:ok][yellow: <0.100s>]\n"},
                      CaseLine{"unit_at_critical", of_kind(CaseKind::unit), ResultKind::failed, millis(100),
                               "test c ... [red:FAILED][red: <0.100s>]\n"},
                      CaseLine{"integration_below_warn", of_kind(CaseKind::integration), ResultKind::passed,
                               millis(499), "test c ... [green:ok] <0.499s>\n"},
                      CaseLine{"integration_at_critical", of_kind(CaseKind::integration), ResultKind::failed_time_limit,
                               millis(1000), "test c ... [red:FAILED (time limit exceeded)][red: <1.000s>]\n"},
                      CaseLine{"doc_at_warn", of_kind(CaseKind::doc), ResultKind::passed, millis(500),
                               "test c ... [green:ok][yellow: <0.500s>]\n"},
                      CaseLine{"unknown_below_warn", of_kind(CaseKind::unknown), ResultKind::passed, millis(59'999),
                               "test c ... [green:ok] <59.999s>\n"},
                      CaseLine{"unknown_at_warn", of_kind(CaseKind::unknown), ResultKind::passed, millis(60'000),
                               "test c ... [green:ok][yellow: <60.000s>]\n"},
                      CaseLine{"unknown_at_critical", of_kind(CaseKind::unknown), ResultKind::passed, millis(120'000),
                               "test c ... [green:ok][red: <120.000s>]\n"}),
    [](const auto& info) { return info.param.label; });

struct Header {
    std::string label;
    std::size_t count;
    // When empty, the header has no seed part in parentheses.
    std::optional<std::uint64_t> seed;
    std::string expected;
};

struct PrettyHeader : PrettyFixture, ::testing::WithParamInterface<Header> {};

TEST_P(PrettyHeader, NamesCountAndSeed) {
    auto reporter = make(false);
    reporter.run_start(GetParam().count, GetParam().seed);
    EXPECT_EQ(out.text(), GetParam().expected);
}

// Only a count of one takes the singular, so zero prints as "0 tests". The seed is the largest
// 64-bit unsigned value, which a signed or narrower conversion would print wrongly.
INSTANTIATE_TEST_SUITE_P(Counts, PrettyHeader,
                         ::testing::Values(Header{"one", 1, {}, "\nrunning 1 test\n"},
                                           Header{"none", 0, {}, "\nrunning 0 tests\n"},
                                           Header{"seeded", 7, 18446744073709551615ull,
                                                  "\nrunning 7 tests (shuffle seed: 18446744073709551615)\n"}),
                         [](const auto& info) { return info.param.label; });

TEST_F(PrettyFixture, EmptyRunSummarySaysZeroPassed) {
    auto reporter = make(true);
    reporter.run_start(0, std::nullopt);
    RunState state;
    state.filtered_out = 7;
    // Just under 5 ms, so two decimals give 0.00s; the duration is still printed because it is
    // set, however small.
    state.exec_time = std::chrono::nanoseconds(4'999'999);
    EXPECT_TRUE(reporter.run_finish(state));
    EXPECT_EQ(out.text(),
              "\nrunning 0 tests\n"
              "\ntest result: [green:ok]. 0 passed; 0 failed; 0 ignored; 0 measured; "
              "7 filtered out; finished in 0.00s\n\n");
}

struct Listing {
    std::string label;
    std::vector<std::string_view> names;
    // The first number is printed as tests and the second as benchmarks.
    runner::DiscoveryState state;
    std::string expected;
};

struct PrettyListing : PrettyFixture, ::testing::WithParamInterface<Listing> {};

// The closing counts come from the state given to discovery_finish, not from the names seen
// before. That is why a row can list no names and still report two benchmarks.
TEST_P(PrettyListing, ListsNamesThenCounts) {
    auto reporter = make(false);
    reporter.discovery_start();
    for (const auto name : GetParam().names) reporter.case_discovered(named(name), "test");
    reporter.discovery_finish(GetParam().state);
    EXPECT_EQ(out.text(), GetParam().expected);
}

// An empty line stands before the counts unless they are zero. It depends on the counts and not on
// listed names, since benchmarks_only lists nothing and still has it. Tests and benchmarks choose
// singular or plural separately.
INSTANTIATE_TEST_SUITE_P(Counts, PrettyListing,
                         ::testing::Values(Listing{"seven",
                                                   {"a", "b", "c", "d", "e", "f", "g"},
                                                   {7, 0, 0},
                                                   "a: test\nb: test\nc: test\nd: test\ne: test\nf: test\ng: test\n"
                                                   "\n7 tests, 0 benchmarks\n"},
                                           Listing{"singular", {"a"}, {1, 1, 0}, "a: test\n\n1 test, 1 benchmark\n"},
                                           Listing{"benchmarks_only", {}, {0, 2, 0}, "\n0 tests, 2 benchmarks\n"},
                                           Listing{"nothing", {}, {0, 0, 0}, "0 tests, 0 benchmarks\n"}),
                         [](const auto& info) { return info.param.label; });

using Operation = std::function<void(runner::Reporter&)>;

// Eight calls in the order of a listing followed by a run, so one reporter can take them all in
// turn. The final state has a failure with output and a duration, which makes run_finish write its
// failure section as well as the summary.
std::vector<Operation> every_operation() {
    RunState finished_state;
    finished_state.failed = 1;
    finished_state.failures = {finished("x", "out")};
    finished_state.exec_time = millis(3);
    return {
        [](runner::Reporter& r) { r.discovery_start(); },
        [](runner::Reporter& r) { r.case_discovered(named("x"), "test"); },
        [](runner::Reporter& r) {
            r.discovery_finish({1, 0, 0});
        },
        [](runner::Reporter& r) { r.run_start(1, 5); },
        [](runner::Reporter& r) { r.case_start(named("x")); },
        [](runner::Reporter& r) { r.case_timeout(named("x")); },
        [](runner::Reporter& r) {
            auto result = completed(named("x"), ResultKind::failed);
            result.exec_time = millis(70);
            r.case_result(result, {});
        },
        [finished_state](runner::Reporter& r) { r.run_finish(finished_state); },
    };
}

// Checked after each single call, since a head such as "test x ... " left in a buffer would stay
// unseen while its case runs. Both modes are covered because they write at different moments.
TEST_F(PrettyFixture, EveryOperationLeavesItsTextFlushed) {
    for (const bool multi_threaded : {false, true}) {
        auto reporter = make(multi_threaded, runner::TimeSettings{});
        for (const auto& operation : every_operation()) {
            operation(reporter);
            EXPECT_EQ(out.unflushed(), "") << "after: " << out.text();
        }
    }
}

TEST(PrettyReporterOutputError, PropagatesOutOfEveryWritingOperation) {
    FailingOutput out;
    // Single-threaded mode matters here: case_start writes its head only in this mode, and the
    // loop expects each call to throw.
    runner::PrettyReporter reporter(out, bracketing(), false, runner::TimeSettings{});
    for (const auto& operation : every_operation()) {
        // The same reporter goes on after each error, so one failed write must not make it swallow
        // the next. Even discovery_start, which adds no text to a listing, has to reach the output
        // and throw.
        EXPECT_THROW(operation(reporter), runner::OutputError);
    }
}

}  // namespace
