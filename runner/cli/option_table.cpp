/*
 * Holds the options as compile-time data and hands them out as a read-only span. help_text walks
 * the table in order, leaves out entries whose in_help is false and wraps the descriptions, so
 * moving an entry also moves it in the help. The texts are views of string literals and the array
 * has static storage, so the span and its texts stay valid for the whole run.
 */
#include "runner/cli/option_table.hpp"

#include <array>

namespace runner {
namespace {

// Shared by --report-time and --ensure-time.
#define RUNNER_TIME_THRESHOLD_PARAGRAPHS                            \
    "Threshold values for colorized output can be configured via\n" \
    "`TESTRUN_TIME_UNIT`, `TESTRUN_TIME_INTEGRATION` and\n"         \
    "`TESTRUN_TIME_DOC` environment variables.\n"                   \
    "\n"                                                            \
    "Expected format of environment variable is\n"                  \
    "`VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"

// The macro expands to string literals, which the compiler joins with their neighbours into one.
// In the help each newline starts a new row, empty lines vanish and long lines are wrapped again:
// the one starting with `Durations` breaks after `e.g.`, because the next word would take the row
// from 49 to 60 characters, past the limit of 54.
constexpr std::string_view kReportTime =
    "Show execution time of each test.\n"
    "\n" RUNNER_TIME_THRESHOLD_PARAGRAPHS
    "Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time\n"
    "is 0.5 seconds, and the critical time is 2 seconds.\n"
    "\n"
    "Not available for --format=terse";

constexpr std::string_view kEnsureTime =
    "Treat excess of the test execution time limit as error.\n"
    "\n" RUNNER_TIME_THRESHOLD_PARAGRAPHS
    "\n"
    "`CRITICAL_TIME` here means the limit that should not be exceeded by test.";

// Entries name only the fields they set, and designated initializers must follow the order in
// which OptionSpec declares them, with description last. A hint shows in the help only if
// takes_value is set as well. Runs of spaces inside a description collapse when its words are
// rejoined, so `auto   = colorize` is shown as `auto = colorize`. The array length is deduced, so
// a new entry needs no count changed.
constexpr std::array kOptions{
    OptionSpec{.long_name = "include-ignored", .description = "Run ignored and not ignored tests"},
    OptionSpec{.long_name = "ignored", .description = "Run only ignored tests"},
    OptionSpec{.long_name = "force-run-in-process",
               .description = "Forces tests to run in-process when the build ends the process on a failure "
                              "instead of unwinding (-fno-exceptions)"},
    OptionSpec{.long_name = "exclude-should-panic", .description = "Excludes tests marked as should_panic"},
    OptionSpec{.long_name = "test", .description = "Run tests and not benchmarks"},
    OptionSpec{.long_name = "bench", .description = "Run benchmarks instead of tests"},
    OptionSpec{.long_name = "list", .description = "List all tests and benchmarks"},
    OptionSpec{.long_name = "fail-fast", .description = "Don't start new tests after the first failure"},
    OptionSpec{.short_name = 'h', .long_name = "help", .description = "Display this message"},
    OptionSpec{.long_name = "logfile",
               .takes_value = true,
               .hint = "PATH",
               .description = "Write logs to the specified file (deprecated)"},
    OptionSpec{.long_name = "no-capture",
               .description = "don't capture stdout/stderr of each task, allow printing directly"},
    OptionSpec{.long_name = "test-threads",
               .takes_value = true,
               .hint = "n_threads",
               .description = "Number of threads used for running tests in parallel"},
    OptionSpec{.long_name = "skip",
               .takes_value = true,
               .hint = "FILTER",
               .repeats = true,
               .description = "Skip tests whose names contain FILTER (this flag can be used multiple times)"},
    OptionSpec{.short_name = 'q',
               .long_name = "quiet",
               .description = "Display one character per test instead of one line. Alias to --format=terse"},
    OptionSpec{.long_name = "exact", .description = "Exactly match filters rather than by substring"},
    OptionSpec{.long_name = "color",
               .takes_value = true,
               .hint = "auto|always|never",
               .description = "Configure coloring of output:\n"
                              "auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
                              "always = always colorize output;\n"
                              "never  = never colorize output;"},
    OptionSpec{.long_name = "format",
               .takes_value = true,
               .hint = "pretty|terse|json|junit",
               .description = "Configure formatting of output:\n"
                              "pretty = Print verbose output;\n"
                              "terse  = Display one character per test;\n"
                              "json   = Output a json document;\n"
                              "junit  = Output a JUnit document"},
    OptionSpec{.long_name = "show-output", .description = "Show captured stdout of successful tests"},
    OptionSpec{.short_name = 'Z',
               .takes_value = true,
               .hint = "unstable-options",
               .description = "Enable nightly-only flags:\n"
                              "unstable-options = Allow use of experimental features"},
    OptionSpec{.long_name = "report-time", .description = kReportTime},
    OptionSpec{.long_name = "ensure-time", .description = kEnsureTime},
    OptionSpec{.long_name = "shuffle", .description = "Run tests in random order"},
    OptionSpec{.long_name = "shuffle-seed",
               .takes_value = true,
               .hint = "SEED",
               .description = "Run tests in random order; seed the random number generator with SEED"},
    OptionSpec{.long_name = "nocapture", .in_help = false, .description = "Deprecated, use `--no-capture`"},
};

}  // namespace

// Without a long name this is a one-character view of short_name inside the object itself, such as
// `Z`. That view has no terminating NUL and lasts only as long as the OptionSpec: no limit for
// table entries, but one for a temporary copy. An entry with neither name would give a single NUL
// character.
std::string_view OptionSpec::display_name() const {
    if (!long_name.empty()) return long_name;
    return std::string_view(&short_name, 1);
}

// The span refers to kOptions without copying it, so callers may keep the span or pointers to its
// entries.
std::span<const OptionSpec> option_table() { return kOptions; }

}  // namespace runner
