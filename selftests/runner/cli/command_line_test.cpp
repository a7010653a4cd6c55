/*
 * Feeds argument lists and a made-up environment through the runner's environment reader and
 * command-line parser, then checks which alternative of the returned variant comes back: options,
 * help, a command-line error or an environment error. The two tables of failing input compare
 * whole messages, so wording is part of what is tested. Nearly all in-process tests go through
 * read(), directly or by way of options_of(), and it replaces the shared fake_env on each call.
 * The last group starts the demo executable instead, to check exit status and what reaches the two
 * output streams.
 */
#include "runner/cli/command_line.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "demo_process.hpp"

namespace {

using runner::ColorMode;
using runner::CommandLineError;
using runner::EnvironmentError;
using runner::IgnoredMode;
using runner::ReportFormat;
using runner::RunnerOptions;

// The environment the parser sees in these tests.
std::map<std::string, std::string> fake_env;

// An unset variable gives nullopt, which stays distinct from one set to an empty string.
std::optional<std::string> lookup(const std::string& name) {
    const auto found = fake_env.find(name);
    if (found == fake_env.end()) return std::nullopt;
    return found->second;
}

runner::CommandLineOutcome read(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    // The whole map is replaced, so variables from an earlier call cannot leak into this one. This
    // has to come before read_runner_environment, because lookup reads the global at the time it
    // is called.
    fake_env = std::move(env);
    // The parser gets a full argument vector with the program name in front: read({"-q"}) passes
    // {"prog", "-q"}.
    args.insert(args.begin(), "prog");
    return runner::read_command_line(args, runner::read_runner_environment(&lookup));
}

// Uses EXPECT_TRUE because gtest's ASSERT macros return without a value and so cannot stand in a
// function that returns one. On another outcome the caller gets default options: the test is
// already marked as failed, and std::get does not throw.
RunnerOptions options_of(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    auto outcome = read(std::move(args), std::move(env));
    EXPECT_TRUE(std::holds_alternative<RunnerOptions>(outcome));
    return std::holds_alternative<RunnerOptions>(outcome) ? std::get<RunnerOptions>(outcome) : RunnerOptions{};
}

// Setting this variable is one half of the gate for unstable features; the arguments must also
// hold -Z unstable-options. The junit row in the table below sets the variable alone and still
// expects an error.
const std::map<std::string, std::string> kUnstable = {{"TESTRUN_UNSTABLE", "1"}};

// One failing command line: arguments without the program name, the environment they are read in,
// and the full message expected.
struct ErrorCase {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string message;
};

// A row's test name: its index, then its arguments with letters and digits
// kept and anything else as one '_'.
template <typename Row>
std::string name_of_row(const testing::TestParamInfo<Row>& info) {
    // The index keeps names unique where arguments reduce to the same letters: "--test-threads="
    // in row 1 and "--test-threads=+" in row 4 become "1_test_threads" and "4_test_threads". It
    // also means the name is never empty, so the back() calls below are valid.
    std::string name = std::to_string(info.index);
    for (const std::string& arg : info.param.args) {
        name += '_';
        for (const char c : arg) {
            // isalnum is undefined for negative values other than EOF, and a plain char may be
            // negative, hence the cast.
            if (std::isalnum(static_cast<unsigned char>(c))) {
                name += c;
            } else if (name.back() != '_') {
                name += '_';
            }
        }
    }
    while (name.back() == '_') name.pop_back();
    return name;
}

class CommandLineErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(CommandLineErrors, GiveTheirMessage) {
    const auto& param = GetParam();
    const auto outcome = read(param.args, param.env);
    // Stops here on another outcome, since std::get would throw.
    ASSERT_TRUE(std::holds_alternative<CommandLineError>(outcome));
    EXPECT_EQ(std::get<CommandLineError>(outcome).message, param.message);
}

// Common start of the thread-count messages; a row adds the reason and the closing parenthesis.
const std::string kNumber = "argument for --test-threads must be a number > 0 (error: ";

// Some rows pin down order and edges. 18446744073709551616 is 2^64, one more than 64 bits hold. In
// "--test-threads", "-1" the second argument is taken as the value, so the complaint is about its
// digits and not about an unknown option. "-help" is read as a cluster of short options, where h
// is known and e is not. An unknown option is reported even next to --help, and of two gated flags
// the message names fail-fast.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineErrors,
    testing::Values(
        ErrorCase{{"--test-threads=0"}, {}, "argument for --test-threads must not be 0"},
        ErrorCase{{"--test-threads="}, {}, kNumber + "cannot parse integer from empty string)"},
        ErrorCase{{"--test-threads=x"}, {}, kNumber + "invalid digit found in string)"},
        ErrorCase{{"--test-threads", "-1"}, {}, kNumber + "invalid digit found in string)"},
        ErrorCase{{"--test-threads=+"}, {}, kNumber + "invalid digit found in string)"},
        ErrorCase{{"--test-threads=18446744073709551616"}, {}, kNumber + "number too large to fit in target type)"},
        ErrorCase{{"--color=Always"}, {}, "argument for --color must be auto, always, or never (was Always)"},
        ErrorCase{{"--color", "always", "--color", "never"}, {}, "Option 'color' given more than once"},
        ErrorCase{{"-q", "--quiet"}, {}, "Option 'quiet' given more than once"},
        ErrorCase{{"-h", "--help"}, {}, "Option 'help' given more than once"},
        ErrorCase{{"--list=yes"}, {}, "Option 'list' does not take an argument"},
        ErrorCase{{"--frobnicate"}, {}, "Unrecognized option: 'frobnicate'"},
        ErrorCase{{"--skip"}, {}, "Argument to option 'skip' missing"},
        ErrorCase{{"--test-threads", "2", "-Z"}, {}, "Argument to option 'Z' missing"},
        ErrorCase{{"-help"}, {}, "Unrecognized option: 'e'"},
        ErrorCase{{"--help", "--frobnicate"}, {}, "Unrecognized option: 'frobnicate'"},
        ErrorCase{{"--include-ignored", "--ignored"},
                  {},
                  "the options --include-ignored and --ignored are mutually exclusive"},
        ErrorCase{{"--format=xml"}, {}, "argument for --format must be pretty, terse, json or junit (was xml)"},
        ErrorCase{{"--format=json"},
                  {},
                  "The \"json\" format is only accepted on an unstable build with "
                  "-Z unstable-options (and TESTRUN_UNSTABLE set)"},
        ErrorCase{{"--format=junit"},
                  kUnstable,
                  "The \"junit\" format is only accepted on an unstable build with "
                  "-Z unstable-options (and TESTRUN_UNSTABLE set)"},
        ErrorCase{{"--fail-fast", "--report-time"},
                  {},
                  "The \"fail-fast\" flag is only accepted on an unstable build with "
                  "-Z unstable-options (and TESTRUN_UNSTABLE set)"},
        ErrorCase{{"--shuffle"},
                  {},
                  "The \"shuffle\" flag is only accepted on an unstable build with "
                  "-Z unstable-options (and TESTRUN_UNSTABLE set)"},
        ErrorCase{{"--shuffle-seed", "1"},
                  {},
                  "The \"shuffle-seed\" option is only accepted on an unstable build with "
                  "-Z unstable-options (and TESTRUN_UNSTABLE set)"},
        ErrorCase{{"-Z", "unstable-options"},
                  {},
                  "the option `Z` is only accepted on an unstable build (set TESTRUN_UNSTABLE "
                  "to enable it)"},
        ErrorCase{{"-Zfoo"}, kUnstable, "Unrecognized option to `Z`"},
        ErrorCase{{"-Zunstable-options", "--shuffle-seed=x"},
                  kUnstable,
                  "argument for --shuffle-seed must be a number (error: invalid digit found in "
                  "string)"}),
    name_of_row<ErrorCase>);

// Has the same members as ErrorCase but feeds a different suite, which expects the other error
// type. name_of_row serves both because it uses just the args member.
struct EnvErrorCase {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string message;
};

class EnvironmentErrors : public testing::TestWithParam<EnvErrorCase> {};

// The arguments in these rows are acceptable; the value of a variable is what fails. The outcome
// must therefore be EnvironmentError and not CommandLineError.
TEST_P(EnvironmentErrors, StopTheRunner) {
    const auto outcome = read(GetParam().args, GetParam().env);
    ASSERT_TRUE(std::holds_alternative<EnvironmentError>(outcome));
    EXPECT_EQ(std::get<EnvironmentError>(outcome).message, GetParam().message);
}

// A time variable holds "warn,critical" in milliseconds. "50" lacks the second number, "5,x" fails
// on its second part, and "900,800" parses but puts the warning above the critical limit. The time
// rows also pass --report-time or --ensure-time, while the seed row needs no shuffle option beyond
// the opened gate.
INSTANTIATE_TEST_SUITE_P(
    Table, EnvironmentErrors,
    testing::Values(EnvErrorCase{{"-Z", "unstable-options"},
                                 {{"TESTRUN_UNSTABLE", "1"}, {"TESTRUN_SHUFFLE_SEED", "abc"}},
                                 "TESTRUN_SHUFFLE_SEED is `abc`, should be a number."},
                    EnvErrorCase{{"-Z", "unstable-options", "--report-time"},
                                 {{"TESTRUN_UNSTABLE", "1"}, {"TESTRUN_TIME_UNIT", "50"}},
                                 "Duration variable TESTRUN_TIME_UNIT expected to have 2 numbers separated "
                                 "by comma, but got 50"},
                    EnvErrorCase{{"-Z", "unstable-options", "--ensure-time"},
                                 {{"TESTRUN_UNSTABLE", "1"}, {"TESTRUN_TIME_DOC", "5,x"}},
                                 "Duration value in variable TESTRUN_TIME_DOC is expected to be a number, "
                                 "but got x"},
                    EnvErrorCase{{"-Z", "unstable-options", "--report-time"},
                                 {{"TESTRUN_UNSTABLE", "1"}, {"TESTRUN_TIME_INTEGRATION", "900,800"}},
                                 "Test execution warn time should be less or equal to the critical time"}),
    name_of_row<EnvErrorCase>);

// A lone "-" is a filter, and "--" ends the options. The "--list" and "-q" after it therefore land
// in filters, which is why list stays false and the format stays pretty.
TEST(CommandLine, DefaultsAndFreeArguments) {
    const auto options = options_of({"b", "-", "--exact", "--", "--list", "-q"});
    EXPECT_EQ(options.filters, (std::vector<std::string>{"b", "-", "--list", "-q"}));
    EXPECT_TRUE(options.exact);
    EXPECT_FALSE(options.list);
    EXPECT_EQ(options.format, ReportFormat::pretty);
    EXPECT_EQ(options.color, ColorMode::auto_detect);
    EXPECT_EQ(options.ignored_mode, IgnoredMode::no);
    EXPECT_TRUE(options.run_cases);
    EXPECT_FALSE(options.test_threads.has_value());
}

// A value may follow its option as a separate argument or after "=", and repeated --skip values
// add up in order where a repeated --color is an error. The number accepts a leading plus, so "+2"
// gives 2.
TEST(CommandLine, ValuesInEveryForm) {
    const auto options = options_of({"--skip", "a", "--skip=b", "--test-threads=+2", "--logfile", "--list",
                                     "--color=never", "-q", "--show-output", "--include-ignored"});
    EXPECT_EQ(options.skip, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(options.test_threads, 2u);
    EXPECT_EQ(options.logfile, "--list");  // a value option takes the next argument as it is
    EXPECT_FALSE(options.list);
    EXPECT_EQ(options.color, ColorMode::never);
    EXPECT_EQ(options.format, ReportFormat::terse);
    EXPECT_TRUE(options.show_output);
    EXPECT_EQ(options.ignored_mode, IgnoredMode::yes);
}

// -q alone selects terse, but an explicit --format wins over it. The json case needs both halves
// of the gate.
TEST(CommandLine, FormatOverridesQuiet) {
    EXPECT_EQ(options_of({"-q", "--format=pretty"}).format, ReportFormat::pretty);
    EXPECT_EQ(options_of({"-Zunstable-options", "--format", "json"}, kUnstable).format, ReportFormat::json);
}

// Help is decided before option values are checked, so the bad color goes unnoticed. It does not
// come before the check for unknown options: the error table expects "--help --frobnicate" to
// fail. In "-qh" help is found inside a cluster.
TEST(CommandLine, HelpComesFirst) {
    EXPECT_TRUE(std::holds_alternative<runner::ShowHelp>(read({"--help", "--color=bogus"})));
    EXPECT_TRUE(std::holds_alternative<runner::ShowHelp>(read({"-qh"})));
}

// --bench on its own switches ordinary cases off; adding --test brings them back.
TEST(CommandLine, BenchAndTest) {
    const auto bench = options_of({"--bench"});
    EXPECT_TRUE(bench.run_benchmarks);
    EXPECT_FALSE(bench.run_cases);
    EXPECT_TRUE(options_of({"--bench", "--test"}).run_cases);
}

// The two spellings count as separate options, so giving both is no "more than once" error. For
// the variable, "0" means off.
TEST(CommandLine, NoCaptureFromFlagsOrVariable) {
    EXPECT_TRUE(options_of({"--nocapture", "--no-capture"}).no_capture);
    EXPECT_TRUE(options_of({}, {{"TESTRUN_NOCAPTURE", "1"}}).no_capture);
    EXPECT_FALSE(options_of({}, {{"TESTRUN_NOCAPTURE", "0"}}).no_capture);
    EXPECT_FALSE(options_of({}, {{"TESTRUN_NOCAPTURE", "\xff"}}).no_capture);  // not text
}

// The seed is 2^64 - 1, the largest value that fits in 64 bits, written with a leading plus.
// --ensure-time is what turns on fail_on_excess, and "+7,9" shows that the plus is accepted in
// time variables too.
TEST(CommandLine, UnstableOptions) {
    const auto options = options_of({"-Z", "unstable-options", "--fail-fast", "--exclude-should-panic",
                                     "--shuffle-seed", "+18446744073709551615", "--ensure-time"},
                                    {{"TESTRUN_UNSTABLE", "1"}, {"TESTRUN_TIME_UNIT", "+7,9"}});
    EXPECT_TRUE(options.unstable_enabled);
    EXPECT_TRUE(options.fail_fast);
    EXPECT_TRUE(options.exclude_should_panic);
    EXPECT_EQ(options.shuffle_seed, 18446744073709551615ull);
    ASSERT_TRUE(options.time_settings.has_value());
    EXPECT_TRUE(options.time_settings->fail_on_excess);
    EXPECT_EQ(options.time_settings->unit.warn, std::chrono::milliseconds(7));
    EXPECT_EQ(options.time_settings->unit.critical, std::chrono::milliseconds(9));
    // No variable is set for integration cases here, so this is the built-in limit, unaffected by
    // the one for unit cases.
    EXPECT_EQ(options.time_settings->integration.critical, std::chrono::milliseconds(1000));
}

// Both calls use the same environment, with TESTRUN_UNSTABLE set. The difference is the -Z
// argument: without it the shuffle variables are ignored silently, giving neither an error nor a
// seed.
TEST(CommandLine, ShuffleVariablesOnlyBehindTheGate) {
    const std::map<std::string, std::string> env = {{"TESTRUN_UNSTABLE", "1"},
                                                    {"TESTRUN_SHUFFLE", "1"},
                                                    {"TESTRUN_SHUFFLE_SEED", "5"}};
    const auto gated = options_of({"-Zunstable-options"}, env);
    EXPECT_TRUE(gated.shuffle);
    EXPECT_EQ(gated.shuffle_seed, 5u);
    const auto plain = options_of({}, env);
    EXPECT_FALSE(plain.shuffle);
    EXPECT_FALSE(plain.shuffle_seed.has_value());
}

// Through the executable: the status and the exact error line.
TEST(CommandLineProcess, WrongCommandLineEndsWith101) {
    // Nothing may reach standard output, and the message that the table above checks gets the
    // prefix "error: " and a line feed.
    const auto run = run_demo({"--test-threads=0"});
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "error: argument for --test-threads must not be 0\n");
}

// An environment error is printed in the form of a panic, unlike the plain "error:" line of a
// wrong argument. The source position after "runner/" is left out of the comparison so that moving
// code does not break the test. "(TID)" is there because run_demo has already replaced the thread
// id.
TEST(CommandLineProcess, BadVariableIsReportedAsAStopOfTheMainThread) {
    const auto run = run_demo({"passes_quietly"}, {{"TESTRUN_THREADS", "0"}});
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("\nthread 'main' (TID) panicked at runner/")) << run.err;
    EXPECT_NE(run.err.find(":\nTESTRUN_THREADS is `0`, should be a positive integer.\n"), std::string::npos) << run.err;
}

// "+3" must be read as 3, as with --test-threads. A refusal would end with 101, as in the test
// before.
TEST(CommandLineProcess, ThreadVariableAcceptsAPlusSign) {
    EXPECT_EQ(run_demo({"passes_quietly"}, {{"TESTRUN_THREADS", "+3"}}).exit_code, 0);
}

// The same arguments as in HelpComesFirst, now end to end. The usage line is expected to name the
// program by the path that run_demo starts it with.
TEST(CommandLineProcess, HelpExitsZero) {
    const auto run = run_demo({"--help", "--color=bogus"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(
        run.out.starts_with("Usage: " + std::string(RUNNER_DEMO_PATH) + " [OPTIONS] [FILTERS...]\n\nOptions:\n"));
}

}  // namespace
