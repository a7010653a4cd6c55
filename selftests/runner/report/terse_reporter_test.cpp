/*
 * Compares the exact text the terse reporter writes with what is expected: one coloured mark per
 * quiet result, a progress count when a line of marks ends, a named line for each failure, and the
 * closing summary. The fixture connects a reporter to a capturing output and a colour writer that
 * spells colours out in brackets. Tests call the reporter's methods in the order of a run and
 * build by hand the RunState that run_finish reads. The last two tests send one shared list of
 * operations through the reporter, first to check flushing and then to check that output errors
 * come through.
 */
#include "runner/report/terse_reporter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "report_fakes.hpp"

namespace {

using namespace reporter_test;
using runner::ResultKind;
using runner::RunState;

// Each mark has its own brackets because the reporter colours marks one at a time; a run of dots
// coloured in one go would not match.
std::string dots(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "[green:.]";
    return text;
}

// The reporter writes into out, so out is declared first: members are built in this order and
// destroyed in reverse.
struct TerseFixture : ::testing::Test {
    CapturingOutput out;
    runner::TerseReporter reporter{out, bracketing()};

    // Every result comes with an empty RunState, so the progress numbers in the expected texts can
    // only come from the reporter's own count.
    void results(std::size_t count, ResultKind kind = ResultKind::passed) {
        for (std::size_t i = 0; i < count; ++i) reporter.case_result(completed(named("p"), kind), {});
    }
};

// 100 results make one line of 87 marks, closed by " 87/100", and 13 marks left over. The short
// line gets no progress; the line break that opens the summary ends it. The case_start calls add
// nothing to the text, and 20 ms is shown as 0.02s.
TEST_F(TerseFixture, FullLineHoldsEightySevenMarksThenProgress) {
    reporter.run_start(100, std::nullopt);
    for (std::size_t i = 0; i < 100; ++i) reporter.case_start(named("p"));
    results(100);
    RunState state;
    state.passed = 100;
    state.exec_time = millis(20);
    EXPECT_TRUE(reporter.run_finish(state));
    EXPECT_EQ(out.text(), "\nrunning 100 tests\n" + dots(87) + " 87/100\n" + dots(13) +
                              "\ntest result: [green:ok]. 100 passed; 0 failed; 0 ignored; "
                              "0 measured; 0 filtered out; finished in 0.02s\n\n");
}

TEST_F(TerseFixture, ProgressRestartsAfterEachFullLine) {
    reporter.run_start(200, std::nullopt);
    results(86);
    // An ignored case takes up a mark like a passed one: 86 dots and this "i" fill the first line,
    // and the next 87 dots end at 174.
    reporter.case_result(completed(named("i"), ResultKind::ignored), {});
    results(87);
    EXPECT_EQ(out.text(), "\nrunning 200 tests\n" + dots(86) + "[yellow:i] 87/200\n" + dots(87) + " 174/200\n");
}

// The progress counts the results before the failing one, so three dots give " 3/7" although the
// failure is the fourth result. The failure then has a line to itself and dots start again below
// it. With no exec_time in the state, the summary leaves out the "finished in" part.
TEST_F(TerseFixture, FailureEndsTheDotLineWithProgressFirst) {
    reporter.run_start(7, std::nullopt);
    results(3);
    reporter.case_result(completed(named("breaks"), ResultKind::failed, "boom\n"), {});
    results(3);
    RunState state;
    state.passed = 6;
    state.failed = 1;
    state.failures = {finished("breaks", "boom\n")};
    EXPECT_FALSE(reporter.run_finish(state));
    EXPECT_EQ(out.text(), "\nrunning 7 tests\n" + dots(3) + " 3/7\nbreaks --- [red:FAILED]\n" + dots(3) +
                              "\nfailures:\n"
                              "\n---- breaks stdout ----\nboom\n\n"
                              "\nfailures:\n"
                              "    breaks\n"
                              "\ntest result: [red:FAILED]. 6 passed; 1 failed; 0 ignored; "
                              "0 measured; 0 filtered out\n\n");
}

// The first failure has no marks before it, so no "0/89" appears. It still counts as a result:
// with the 86 dots after it the progress reads 87/89. Those 86 dots are one short of a full line,
// so it is the second failure that ends it.
TEST_F(TerseFixture, FailureAtLineStartWritesNoProgress) {
    reporter.run_start(89, std::nullopt);
    reporter.case_result(completed(named("first"), ResultKind::failed_with_message), {});
    results(86);
    reporter.case_result(completed(named("late"), ResultKind::failed), {});
    results(1);
    EXPECT_EQ(out.text(),
              "\nrunning 89 tests\nfirst --- [red:FAILED]\n" + dots(86) + " 87/89\nlate --- [red:FAILED]\n" + dots(1));
}

// Both failure sections are written but stay empty, since they list state.failures and not
// time_limit_failures. The case still counts as failed and makes run_finish return false, and its
// output "tick" appears nowhere.
TEST_F(TerseFixture, TimeLimitFailuresAreCountedButNotListed) {
    reporter.run_start(2, std::nullopt);
    results(1);
    reporter.case_result(completed(named("slow"), ResultKind::failed_time_limit, "tick"), {});
    RunState state;
    state.passed = 1;
    state.failed = 1;
    state.time_limit_failures = {finished("slow", "tick")};
    EXPECT_FALSE(reporter.run_finish(state));
    EXPECT_EQ(out.text(), "\nrunning 2 tests\n" + dots(1) + " 1/2\nslow --- [red:FAILED]\n" +
                              "\nfailures:\n"
                              "\nfailures:\n"
                              "\ntest result: [red:FAILED]. 1 passed; 1 failed; 0 ignored; "
                              "0 measured; 0 filtered out\n\n");
}

TEST_F(TerseFixture, CaseTimesAreNeverShown) {
    auto timed = completed(named("p"));
    timed.exec_time = millis(5000);
    reporter.run_start(1, 3);
    reporter.case_result(timed, {});
    EXPECT_EQ(out.text(), "\nrunning 1 test (shuffle seed: 3)\n[green:.]");
}

// The printed text "hi" has no line break of its own, yet the next section starts after a blank
// line: a break is added after the output whether or not it already ends in one.
TEST_F(TerseFixture, ShowOutputWritesSuccessesSection) {
    RunState state;
    state.passed = 1;
    state.show_output = true;
    state.passes = {finished("talker", "hi")};
    reporter.run_finish(state);
    EXPECT_EQ(out.text(),
              "\nsuccesses:\n\n---- talker stdout ----\nhi\n\nsuccesses:\n    talker\n"
              "\ntest result: [green:ok]. 1 passed; 0 failed; 0 ignored; 0 measured; "
              "0 filtered out\n\n");
}

// expected_tail is the text that follows the summary, empty where no ignore message should be
// shown.
struct IgnoredRun {
    std::string label;
    std::size_t run_total;
    std::optional<std::string_view> message;
    std::string expected_tail;
};

struct TerseIgnoredRun : TerseFixture, ::testing::WithParamInterface<IgnoredRun> {};

TEST_P(TerseIgnoredRun, NamesTheIgnoreMessageOnlyForALoneCase) {
    runner::CaseEntry entry = named("skipped");
    entry.ignore = true;
    entry.ignore_message = GetParam().message;
    reporter.run_start(GetParam().run_total, std::nullopt);
    RunState state;
    state.ignored = 1;
    // The ignored case is the only one that did not pass, so a total of 1 leaves 0 passed.
    // run_total must be at least 1, as the unsigned subtraction would wrap around at 0.
    state.passed = GetParam().run_total - 1;
    // No case_result call is made, so the name in the tail has to come from this list.
    state.ignored_cases = {{entry, ""}};
    reporter.run_finish(state);
    const std::string summary = "\ntest result: [green:ok]. " + std::to_string(state.passed) +
                                " passed; 0 failed; 1 ignored; 0 measured; 0 filtered out\n\n";
    EXPECT_EQ(out.text(), "\nrunning " + std::to_string(GetParam().run_total) +
                              (GetParam().run_total == 1 ? " test\n" : " tests\n") + summary +
                              GetParam().expected_tail);
}

INSTANTIATE_TEST_SUITE_P(Cases, TerseIgnoredRun,
                         ::testing::Values(IgnoredRun{"lone_with_message", 1, "needs network",
                                                      "test: skipped, ignore_message: needs network\n\n"},
                                           IgnoredRun{"lone_without_message", 1, std::nullopt, ""},
                                           IgnoredRun{"among_others", 2, "needs network", ""}),
                         [](const auto& info) { return info.param.label; });

// Neither the start nor the finish of the listing writes anything, not even the totals passed to
// discovery_finish.
TEST_F(TerseFixture, ListingWritesNamesOnly) {
    reporter.discovery_start();
    reporter.case_discovered(named("a"), "test");
    reporter.case_discovered(named("b"), "test");
    reporter.discovery_finish({2, 0, 0});
    EXPECT_EQ(out.text(), "a: test\nb: test\n");
}

TEST_F(TerseFixture, TimeoutLineAsPretty) {
    reporter.case_start(named("long"));
    reporter.case_timeout(named("long"));
    EXPECT_EQ(out.text(), "test long has been running for over 60 seconds\n");
}

using Operation = std::function<void(runner::Reporter&)>;

// Each operation must write something, or the error test below would see no exception. case_result
// appears twice because a pass writes a mark and a failure writes a named line. The state is
// captured by copy because the operations outlive this function.
std::vector<Operation> writing_operations() {
    RunState failed_state;
    failed_state.failed = 1;
    return {
        [](runner::Reporter& r) { r.case_discovered(named("x"), "test"); },
        [](runner::Reporter& r) { r.run_start(3, std::nullopt); },
        [](runner::Reporter& r) { r.case_timeout(named("x")); },
        [](runner::Reporter& r) { r.case_result(completed(named("x")), {}); },
        [](runner::Reporter& r) { r.case_result(completed(named("x"), ResultKind::failed), {}); },
        [failed_state](runner::Reporter& r) { r.run_finish(failed_state); },
    };
}

// One reporter goes through the whole list, so text left behind by an operation is reported right
// after it. The colour writer flushes by itself, so this mainly checks plain text written after
// the last coloured word.
TEST_F(TerseFixture, EveryOperationLeavesItsTextFlushed) {
    for (const auto& operation : writing_operations()) {
        operation(reporter);
        EXPECT_EQ(out.unflushed(), "") << "after: " << out.text();
    }
}

// The colour writer is given the same failing output, so errors raised inside it have to pass
// through the reporter as well.
TEST(TerseReporterOutputError, PropagatesOutOfEveryWritingOperation) {
    FailingOutput out;
    runner::TerseReporter reporter(out, bracketing());
    for (const auto& operation : writing_operations()) {
        EXPECT_THROW(operation(reporter), runner::OutputError);
    }
}

}  // namespace
