// The runner driven through the demo suite's command line, outputs compared
// exactly (thread ids and run times made constant).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include "demo_process.hpp"
#include "platform/process.hpp"
#include "selftests/support/file_contents.hpp"

namespace {

// Starts the demo suite as a child process for each scenario and checks its exit status, stdout
// and stderr. Where a whole report is compared, the run mostly uses one thread, since several
// threads may finish cases in varying order; multi-threaded runs are checked through sets or
// fragments. The expected totals rest on the demo having 16 cases, so adding one there changes the
// filtered-out counts here. Status 101 stands for a failed run as well as for an I/O error, so the
// tests also look at the text.
const std::string kNote = "note: run with `TESTRUN_BACKTRACE=1` environment variable to display a backtrace\n";
const EnvList kUnstable = {{"TESTRUN_UNSTABLE", "1"}};

// Builds the closing block of a report, with its blank lines, where T stands for the run time.
// summary("ok", 2, 0, 0, 14) gives "test result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 14
// filtered out; finished in T". The four counts add up to 16 unless a run is cut short.
std::string summary(const std::string& verdict, int passed, int failed, int ignored, int filtered) {
    return "\ntest result: " + verdict + ". " + std::to_string(passed) + " passed; " + std::to_string(failed) +
           " failed; " + std::to_string(ignored) + " ignored; 0 measured; " + std::to_string(filtered) +
           " filtered out; finished in T\n\n";
}

// Keeps blank lines as empty strings, while a final line break adds no entry: a report that starts
// with a blank line has its "running" line at index 1.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The observer is told of each case that runs, on its start and with its
// settled result (a should_panic case that panics has passed, one that
// returns has failed, as has a failed --ensure-time limit), and never of
// an ignored case; each start before its result.
TEST(RunReport, ObserverIsToldEachCaseThatRunsAndItsResult) {
    // The sleep of 1500 ms is longer than the second limit of 500,1000, so `sleeps` ends as failed
    // although its body does nothing wrong. The three threads let the observer's lines for
    // different cases interleave.
    const auto run =
        run_demo({"passes_quietly", "fails_equality", "should_panic_and_does", "should_panic_but_returns",
                  "ignored_case", "sleeps", "--test-threads", "3", "-Z", "unstable-options", "--ensure-time"},
                 {{"TESTRUN_UNSTABLE", "1"},
                  {"DEMO_OBSERVE", "1"},
                  {"DEMO_SLEEP_MS", "1500"},
                  {"TESTRUN_TIME_INTEGRATION", "500,1000"}});
    EXPECT_EQ(run.exit_code, 101) << run.out << run.err;
    // Sets, because the order between cases depends on the threads. Comparing the full set below
    // also shows that ignored_case was never announced.
    std::set<std::string> lines;
    std::set<std::string> started;
    for (const std::string& line : lines_of(run.err)) {
        lines.insert(line);
        // "starting " has 9 characters, so the rest of the line is the case's name.
        if (line.starts_with("starting ")) started.insert(line.substr(9));
        if (line.starts_with("settled ")) {
            // Takes the name between "settled " (8 characters) and the last space: in "settled
            // sleeps failed" that space is at 14, and 14 - 8 = 6 characters give "sleeps". Only
            // earlier lines have filled `started`, so a result ahead of its start fails here.
            EXPECT_EQ(started.count(line.substr(8, line.rfind(' ') - 8)), 1u) << run.err;
        }
    }
    EXPECT_EQ(lines,
              (std::set<std::string>{"starting passes_quietly", "settled passes_quietly passed",
                                     "starting fails_equality", "settled fails_equality failed",
                                     "starting should_panic_and_does", "settled should_panic_and_does passed",
                                     "starting should_panic_but_returns", "settled should_panic_but_returns failed",
                                     "starting sleeps", "settled sleeps failed"}))
        << run.err;
}

TEST(RunReport, SingleThreadedPassingRun) {
    const auto run = run_demo({"passes_", "--test-threads", "1"});
    EXPECT_EQ(run.exit_code, 0);
    // passes_with_output writes to stderr and clog too; an empty stderr shows that this was
    // captured, and the report of a passing run leaves it out.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "\nrunning 2 tests\n"
              "test passes_quietly ... ok\n"
              "test passes_with_output ... ok\n" +
                  summary("ok", 2, 0, 0, 14));
}

TEST(RunReport, FailureRecordAndSections) {
    const auto run = run_demo({"fails_equality", "passes_quietly", "--test-threads=1"});
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(run.err, "");
    // "failures:" comes twice: the first heading opens the captured output of each failed case,
    // the second the list of names. Within the block the case's own output stands before the
    // failure record, and the backtrace note closes it.
    EXPECT_EQ(run.out,
              "\nrunning 2 tests\n"
              "test fails_equality ... FAILED\n"
              "test passes_quietly ... ok\n"
              "\nfailures:\n"
              "\n---- fails_equality stdout ----\n"
              "before the check\n"
              "\nthread 'fails_equality' (TID) panicked at selftests/runner/runner_demo.cpp:" +
                  demo_position("RUNNER_CHECK_EQ_MSG(1 + 1") +
                  ":\n"
                  "assertion `left == right` failed: sums should match\n"
                  "  left: 2\n"
                  " right: -3\n" +
                  kNote +
                  "\n"
                  "\nfailures:\n"
                  "    fails_equality\n" +
                  summary("FAILED", 1, 1, 0, 14));
}

TEST(RunReport, ShouldPanicIgnoredAndNonStringOutcomes) {
    // Filters match parts of names, and a case that two of them match runs once:
    // should_panic_expected_text fits both "should_panic" and "expected_text". Together the five
    // filters select 9 cases.
    const auto run = run_demo(
        {"should_panic", "expected_text", "ignored", "throws_non_string", "fails_plain_check", "--test-threads", "1"});
    EXPECT_EQ(run.exit_code, 101);
    const std::string out = run.out;
    // Each piece is searched for on its own, so their order in the report is not checked. Besides
    // the result lines they cover the three ways a should_panic case fails: it returns, its
    // message lacks the expected substring, or it throws something that holds no string.
    for (const std::string& expected : std::vector<std::string>{
             "test should_panic_and_does - should panic ... ok\n",
             "test should_panic_expected_text - should panic ... ok\n",
             "test should_panic_but_returns - should panic ... FAILED\n",
             "test ignored_case ... ignored\n",
             "test ignored_with_message ... ignored, not today\n",
             "---- should_panic_but_returns stdout ----\n"
             "note: test did not panic as expected at selftests/runner/runner_demo.cpp:" +
                 demo_position("should_panic_but_returns()") + "\n",
             "note: panic did not contain expected string\n"
             "      panic message: \"other \\\"trouble\\\"\"\n"
             " expected substring: \"boom\"\n",
             "non-string exception of type `int`\n"
             "note: expected panic with string value,\n"
             " found non-string value: `int`\n"
             "     expected substring: \"boom\"\n",
             "\nthread 'throws_non_string' (TID) panicked at selftests/runner/runner_demo.cpp:" +
                 demo_position("throws_non_string()") +
                 ":\n"
                 "non-string exception of type `int`\n",
             "\nthread 'fails_plain_check' (TID) panicked at selftests/runner/runner_demo.cpp:",
             ":\nassertion failed: ready\n",
             "\nfailures:\n"
             "    expected_text_mismatch\n"
             "    expected_text_non_string\n"
             "    fails_plain_check\n"
             "    should_panic_but_returns\n"
             "    throws_non_string\n",
         }) {
        EXPECT_NE(out.find(expected), std::string::npos) << "missing:\n" << expected << "\nin:\n" << out;
    }
    // Of the 9 selected cases 2 passed, 5 failed (the names listed above) and 2 were ignored,
    // which leaves 16 - 9 = 7 filtered out.
    EXPECT_NE(out.find(summary("FAILED", 2, 5, 2, 7)), std::string::npos) << out;
    // The backtrace note follows only the first failure record of the process.
    EXPECT_EQ(out.find(kNote), out.rfind(kNote));
}

TEST(RunReport, MultiThreadedLinesAreWrittenWhole) {
    const auto run = run_demo({"passes_", "should_panic_and", "--test-threads", "4"});
    EXPECT_EQ(run.exit_code, 0);
    const auto lines = lines_of(run.out);
    // A blank line, the "running" line, three results, a blank line, the verdict and a last blank
    // line make 8. It is an ASSERT because the lines below index into the vector.
    ASSERT_EQ(lines.size(), 8u) << run.out;
    EXPECT_EQ(lines[1], "running 3 tests");
    const std::set<std::string> results(lines.begin() + 2, lines.begin() + 5);
    EXPECT_EQ(results, (std::set<std::string>{"test passes_quietly ... ok", "test passes_with_output ... ok",
                                              "test should_panic_and_does - should panic ... ok"}));
}

TEST(RunReport, CapturedOutputOfEachCaseStaysItsOwn) {
    const auto run = run_demo({"passes_", "--show-output", "--test-threads", "2"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    // stdout, stderr and clog share one capture, in the order written, under a header that says
    // stdout. passes_quietly printed nothing, so it has no block and appears only in the list of
    // names.
    EXPECT_NE(run.out.find("\nsuccesses:\n"
                           "\n---- passes_with_output stdout ----\n"
                           "to stdout\nto stderr\nto clog\n"
                           "\n"
                           "\nsuccesses:\n"
                           "    passes_quietly\n"
                           "    passes_with_output\n"),
              std::string::npos)
        << run.out;
}

TEST(RunReport, NoCaptureLetsOutputThrough) {
    const auto run = run_demo({"passes_with_output", "fails_plain", "--no-capture", "--test-threads", "1"});
    EXPECT_EQ(run.exit_code, 101);
    // With one thread the start of the result line is written before the case runs, so uncaptured
    // output lands between "... " and the verdict.
    EXPECT_NE(run.out.find("test passes_with_output ... to stdout\nok\n"), std::string::npos) << run.out;
    // fails_plain_check runs before passes_with_output, so its failure record opens stderr and the
    // other case's lines end it.
    EXPECT_TRUE(run.err.starts_with("\nthread 'fails_plain_check' (TID) panicked at")) << run.err;
    EXPECT_TRUE(run.err.ends_with("to stderr\nto clog\n")) << run.err;
    // Nothing captured, so no header block in the failures section.
    EXPECT_NE(run.out.find("\nfailures:\n\nfailures:\n    fails_plain_check\n"), std::string::npos) << run.out;
}

TEST(RunReport, TerminateDumpsTheCapturedOutputFirst) {
    const auto run = run_demo({"terminates", "--test-threads", "1"});
    // Neither 0 nor 101, the two statuses of a run that reaches its verdict: the process must end
    // through the termination itself. The exact status is left open.
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.exit_code, 101);
    // The case's captured text follows the unfinished result line, and no verdict or summary comes
    // after it. Without the dump the last output of a dying case would be lost with the process.
    EXPECT_EQ(run.out, "\nrunning 1 test\ntest terminates ... last words\n");
}

TEST(RunReport, SlowCaseWarningOnlyInMultiThreadedRuns) {
    // The warning is due after 50 ms here, well within the 400 ms sleep; its text still speaks of
    // 60 seconds.
    const EnvList env = {{"DEMO_SLEEP_MS", "400"}, {"DEMO_SLOW_WARNING_MS", "50"}};
    const auto parallel = run_demo({"sleeps", "passes_quietly", "--test-threads", "2"}, env);
    EXPECT_EQ(parallel.exit_code, 0);
    const std::string warning = "test sleeps has been running for over 60 seconds\n";
    const auto first = parallel.out.find(warning);
    EXPECT_NE(first, std::string::npos) << parallel.out;
    // First and last occurrence coincide, so the case is warned about once although it sleeps for
    // eight times the threshold.
    EXPECT_EQ(first, parallel.out.rfind(warning)) << parallel.out;
    EXPECT_LT(first, parallel.out.find("test sleeps ... ok"));

    // Same sleep and threshold as above, so the single thread alone accounts for the missing
    // warning.
    const auto serial = run_demo({"sleeps", "--test-threads", "1"}, env);
    EXPECT_EQ(serial.out.find("has been running"), std::string::npos) << serial.out;
}

TEST(RunReport, SelectionByFiltersSkipsAndExactness) {
    // With --exact a filter must equal the whole name, and no case is called just "passes". A run
    // that selects nothing still ends as ok.
    EXPECT_EQ(run_demo({"passes", "--exact"}).out, "\nrunning 0 tests\n" + summary("ok", 0, 0, 0, 16));
    const auto exact = run_demo({"passes_quietly", "--exact"});
    EXPECT_NE(exact.out.find("running 1 test\n"), std::string::npos);
    // The filters select three cases, and the two --skip texts, also matched as parts of names,
    // take away passes_quietly and passes_with_output. Skipped cases count as filtered out: 16 - 1
    // = 15.
    const auto skipped =
        run_demo({"passes", "should_panic_and", "--skip", "quiet", "--skip", "output", "--test-threads", "1"});
    EXPECT_EQ(skipped.out,
              "\nrunning 1 test\ntest should_panic_and_does - should panic ... ok\n" + summary("ok", 1, 0, 0, 15));
    // Only ignored cases, with their mark cleared; --include-ignored runs them too.
    const std::string ran =
        "\nrunning 2 tests\ntest ignored_case ... ok\n"
        "test ignored_with_message ... ok\n";
    EXPECT_EQ(run_demo({"--ignored", "--test-threads", "1"}).out, ran + summary("ok", 2, 0, 0, 14));
    // Selects the same two cases by name instead, so the report must equal that of --ignored.
    EXPECT_EQ(run_demo({"ignored", "--include-ignored", "--test-threads", "1"}).out, ran + summary("ok", 2, 0, 0, 14));
}

TEST(RunReport, ExcludeShouldPanicIsBehindTheGate) {
    const auto run = run_demo({"-Zunstable-options", "--exclude-should-panic", "--list"}, kUnstable);
    EXPECT_EQ(run.exit_code, 0);
    // The option goes by the should-panic mark, not by the name: expected_text_mismatch and
    // expected_text_non_string must go as well as the three should_panic cases, which leaves 16 -
    // 5 = 11.
    EXPECT_EQ(run.out.find("should_panic"), std::string::npos);
    EXPECT_EQ(run.out.find("expected_text"), std::string::npos);
    EXPECT_NE(run.out.find("\n11 tests, 0 benchmarks\n"), std::string::npos) << run.out;
}

TEST(RunReport, Listing) {
    const auto listing = run_demo({"--list", "passes", "ignored_with"});
    EXPECT_EQ(listing.exit_code, 0);
    EXPECT_EQ(listing.out,
              "ignored_with_message: test\npasses_quietly: test\npasses_with_output: test\n"
              "\n3 tests, 0 benchmarks\n");
    // The quiet form drops the count and the blank line before it.
    const auto terse = run_demo({"--list", "-q", "passes_q"});
    EXPECT_EQ(terse.out, "passes_quietly: test\n");
    // With nothing listed, the count stands alone, without the blank line that otherwise separates
    // it from the names.
    const auto none = run_demo({"--list", "nothing-matches"});
    EXPECT_EQ(none.out, "0 tests, 0 benchmarks\n");
}

TEST(RunReport, BenchReportsEveryCaseIgnored) {
    // fails_equality would fail if it ran; status 0 shows that --bench alone runs no test case.
    // Adding --test, as below, makes them run again.
    const auto bench = run_demo({"fails_equality", "passes_quietly", "--bench", "--test-threads", "1"});
    EXPECT_EQ(bench.exit_code, 0);
    EXPECT_EQ(bench.out, "\nrunning 2 tests\ntest fails_equality ... ignored\ntest passes_quietly ... ignored\n" +
                             summary("ok", 0, 0, 2, 14));
    const auto both = run_demo({"passes_quietly", "--bench", "--test"});
    EXPECT_NE(both.out.find("test passes_quietly ... ok\n"), std::string::npos);
}

TEST(RunReport, LogFile) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("runner-log-" + std::to_string(platform::current_process_id()) + ".txt");
    // One thread fixes the order of the log's lines. The four cases give one line for each kind of
    // result: a plain failure, an ignore with its message, a pass, and a failure that carries a
    // note.
    const auto run = run_demo({"--logfile", path.string(), "passes_quietly", "fails_plain_check", "ignored_with",
                               "should_panic_but", "--test-threads", "1"});
    EXPECT_EQ(run.exit_code, 101);
    // The warning ends without a line break, so anything written to stderr after it continues on
    // the same line.
    EXPECT_EQ(run.err, "warning: `--logfile` is deprecated");
    // Each read closes the file again: Windows removes no open file.
    EXPECT_EQ(selftest::read_file(path),
              "failed fails_plain_check\n"
              "ignored: not today ignored_with_message\n"
              "ok passes_quietly\n"
              "failed: test did not panic as expected at selftests/runner/runner_demo.cpp:" +
                  demo_position("should_panic_but_returns()") +
                  " "
                  "should_panic_but_returns\n");
    // Writes to the path of the first run: the log must then hold the listing alone, so the file
    // is started afresh and not appended to. A listing in the log puts the kind before the name,
    // the reverse of the listing on stdout.
    const auto listing = run_demo({"--logfile", path.string(), "--list", "passes_q"});
    EXPECT_EQ(selftest::read_file(path), "test passes_quietly\n");
    std::filesystem::remove(path);
}

// How each system names a file whose folder is missing.
#ifdef _WIN32
const std::string missing_folder_error = "Path not found. (os error 3)";
#else
const std::string missing_folder_error = "No such file or directory (os error 2)";
#endif

TEST(RunReport, UnwritableLogFileIsAnIoError) {
    const auto run = run_demo({"--logfile", "/nonexistent-dir/log.txt", "passes_quietly"});
    EXPECT_EQ(run.exit_code, 101);
    // The error follows the warning directly, since the warning has no line break. The wording
    // "when listing tests" appears although this run was asked to execute a case, not to list.
    EXPECT_EQ(run.err,
              "warning: `--logfile` is deprecated"
              "error: io error when listing tests: " +
                  missing_folder_error + "\n");
}

TEST(RunReport, FailFastAbandonsTheRest) {
    // With one thread fails_equality is finished before passes_quietly could start; with more,
    // both might already be running.
    const auto run =
        run_demo({"-Zunstable-options", "--fail-fast", "fails_equality", "passes_quietly", "--test-threads", "1"},
                 kUnstable);
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(run.out.find("test passes_quietly"), std::string::npos) << run.out;
    // The counts add up to 0 + 1 + 0 + 14 = 15, not 16: the abandoned case is selected, so it is
    // not filtered out, but it has no result to count either.
    EXPECT_NE(run.out.find(summary("FAILED", 0, 1, 0, 14)), std::string::npos) << run.out;
}

TEST(RunReport, ReportAndEnsureTime) {
    const auto report = run_demo({"-Zunstable-options", "--report-time", "passes_quietly"}, kUnstable);
    // The time itself varies, so only its start is checked; "<0.0" holds as long as the case takes
    // less than a tenth of a second.
    EXPECT_NE(report.out.find("test passes_quietly ... ok <0.0"), std::string::npos) << report.out;
    EXPECT_NE(report.out.find("s>\n"), std::string::npos) << report.out;

    EnvList env = kUnstable;
    // With both limits at zero, any measurable run time is too long, so even passes_quietly must
    // fail.
    env.emplace_back("TESTRUN_TIME_INTEGRATION", "0,0");
    const auto ensure = run_demo({"-Zunstable-options", "--ensure-time", "passes_quietly", "--test-threads", "1"}, env);
    EXPECT_EQ(ensure.exit_code, 101);
    EXPECT_NE(ensure.out.find("test passes_quietly ... FAILED (time limit exceeded) <"), std::string::npos)
        << ensure.out;
    // A time-limit failure has a heading of its own, used for the output section and the list of
    // names alike. The two headings follow each other directly because the case printed nothing.
    EXPECT_NE(ensure.out.find("\nfailures (time limit exceeded):\n\nfailures (time limit "
                              "exceeded):\n    passes_quietly\n"),
              std::string::npos)
        << ensure.out;
}

TEST(RunReport, ShuffleSeedIsShownAndReplaysTheOrder) {
    // The filters select 2 + 3 = 5 cases. One thread is needed for the replay below, as the order
    // of the lines must then depend on the seed alone.
    const std::vector<std::string> args = {"-Zunstable-options", "--shuffle-seed", "1", "passes",
                                           "should_panic",       "--test-threads", "1"};
    const auto first = run_demo(args, kUnstable);
    EXPECT_NE(first.out.find("\nrunning 5 tests (shuffle seed: 1)\n"), std::string::npos);
    // Compares the whole report, so the order of all five results must repeat; it can match
    // because thread ids and run times have been made constant.
    EXPECT_EQ(first.out, run_demo(args, kUnstable).out);
    // The seed chosen by the program is not known in advance, so the search stops just before it.
    const auto random = run_demo({"-Zunstable-options", "--shuffle", "passes"}, kUnstable);
    EXPECT_NE(random.out.find("running 2 tests (shuffle seed: "), std::string::npos);
}

#ifdef _WIN32
TEST(RunReport, ReaderGoneIsAnIoError) {
    GTEST_SKIP() << "the broken pipe's text is the POSIX one; on Windows "
                    "scripts/test-windows.sh closes the reader (`| head -3`)";
}
#else
// Both tests below expect this as the entire stderr, so a further message, such as one from an
// abort, would fail them. Error 32 is EPIPE on Linux.
const std::string kBrokenPipe = "error: io error when listing tests: Broken pipe (os error 32)\n";

// A reader that went away must give an I/O error, not a dead process (which
// would show as 128 + its signal).
TEST(RunReport, ClosedStdoutIsAnIoError) {
    const auto run = run_demo({"--list"}, {}, {.stdin_bytes = {}, .stdout_closed_after = ""});
    EXPECT_EQ(run.exit_code, 101) << run.err;
    EXPECT_EQ(run.err, kBrokenPipe);
}

// The reader goes away in the middle of a multi-threaded run, while a case is
// still running: an I/O error and status 101, never an abort.
TEST(RunReport, ReaderGoneMidRunIsAnIoError) {
    // Stdout is closed once the "running" line has arrived. The one-second sleep keeps one thread
    // inside a case while the result of passes_quietly meets the closed pipe, so the error has to
    // be handled with work still going on.
    const auto run = run_demo({"sleeps", "passes_quietly", "--test-threads", "2"}, {{"DEMO_SLEEP_MS", "1000"}},
                              {.stdin_bytes = {}, .stdout_closed_after = "running 2 tests\n"});
    EXPECT_EQ(run.exit_code, 101) << run.err;
    EXPECT_EQ(run.err, kBrokenPipe);
}
#endif

}  // namespace
