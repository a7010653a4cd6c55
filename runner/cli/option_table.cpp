#include "runner/cli/option_table.hpp"

#include <array>

namespace runner {
namespace {

// Shared by --report-time and --ensure-time.
#define RUNNER_TIME_THRESHOLD_PARAGRAPHS                                                 \
    "Threshold values for colorized output can be configured via\n"                     \
    "`TESTRUN_TIME_UNIT`, `TESTRUN_TIME_INTEGRATION` and\n"                             \
    "`TESTRUN_TIME_DOC` environment variables.\n"                                       \
    "\n"                                                                                \
    "Expected format of environment variable is\n"                                      \
    "`VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"

constexpr std::string_view kReportTime =
    "Show execution time of each test.\n"
    "\n"
    RUNNER_TIME_THRESHOLD_PARAGRAPHS
    "Durations must be specified in milliseconds, e.g. `500,2000` means that the warn time\n"
    "is 0.5 seconds, and the critical time is 2 seconds.\n"
    "\n"
    "Not available for --format=terse";

constexpr std::string_view kEnsureTime =
    "Treat excess of the test execution time limit as error.\n"
    "\n"
    RUNNER_TIME_THRESHOLD_PARAGRAPHS
    "\n"
    "`CRITICAL_TIME` here means the limit that should not be exceeded by test.";

constexpr std::array kOptions{
    OptionSpec{0, "include-ignored", false, "", false, true, "Run ignored and not ignored tests"},
    OptionSpec{0, "ignored", false, "", false, true, "Run only ignored tests"},
    OptionSpec{0, "force-run-in-process", false, "", false, true,
               "Forces tests to run in-process when the build ends the process on a failure "
               "instead of unwinding (-fno-exceptions)"},
    OptionSpec{0, "exclude-should-panic", false, "", false, true,
               "Excludes tests marked as should_panic"},
    OptionSpec{0, "test", false, "", false, true, "Run tests and not benchmarks"},
    OptionSpec{0, "bench", false, "", false, true, "Run benchmarks instead of tests"},
    OptionSpec{0, "list", false, "", false, true, "List all tests and benchmarks"},
    OptionSpec{0, "fail-fast", false, "", false, true,
               "Don't start new tests after the first failure"},
    OptionSpec{'h', "help", false, "", false, true, "Display this message"},
    OptionSpec{0, "logfile", true, "PATH", false, true,
               "Write logs to the specified file (deprecated)"},
    OptionSpec{0, "no-capture", false, "", false, true,
               "don't capture stdout/stderr of each task, allow printing directly"},
    OptionSpec{0, "test-threads", true, "n_threads", false, true,
               "Number of threads used for running tests in parallel"},
    OptionSpec{0, "skip", true, "FILTER", true, true,
               "Skip tests whose names contain FILTER (this flag can be used multiple times)"},
    OptionSpec{'q', "quiet", false, "", false, true,
               "Display one character per test instead of one line. Alias to --format=terse"},
    OptionSpec{0, "exact", false, "", false, true,
               "Exactly match filters rather than by substring"},
    OptionSpec{0, "color", true, "auto|always|never", false, true,
               "Configure coloring of output:\n"
               "auto   = colorize if stdout is a tty and tests are run on serially (default);\n"
               "always = always colorize output;\n"
               "never  = never colorize output;"},
    OptionSpec{0, "format", true, "pretty|terse|json|junit", false, true,
               "Configure formatting of output:\n"
               "pretty = Print verbose output;\n"
               "terse  = Display one character per test;\n"
               "json   = Output a json document;\n"
               "junit  = Output a JUnit document"},
    OptionSpec{0, "show-output", false, "", false, true,
               "Show captured stdout of successful tests"},
    OptionSpec{'Z', "", true, "unstable-options", false, true,
               "Enable nightly-only flags:\n"
               "unstable-options = Allow use of experimental features"},
    OptionSpec{0, "report-time", false, "", false, true, kReportTime},
    OptionSpec{0, "ensure-time", false, "", false, true, kEnsureTime},
    OptionSpec{0, "shuffle", false, "", false, true, "Run tests in random order"},
    OptionSpec{0, "shuffle-seed", true, "SEED", false, true,
               "Run tests in random order; seed the random number generator with SEED"},
    OptionSpec{0, "nocapture", false, "", false, false, "Deprecated, use `--no-capture`"},
};

}  // namespace

std::string_view OptionSpec::display_name() const {
    if (!long_name.empty()) return long_name;
    return std::string_view(&short_name, 1);
}

std::span<const OptionSpec> option_table() { return kOptions; }

}  // namespace runner
