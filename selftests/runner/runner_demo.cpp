// A small suite built on the runner, driven through its command line by the
// runner's own tests. Each case stands for one way a case can end.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runner/check.hpp"
#include "runner/run/runner.hpp"

namespace {

void passes_quietly() {}

void passes_with_output() {
    std::cout << "to stdout\n";
    std::cerr << "to stderr\n";
    std::clog << "to clog\n";
}

void fails_equality() {
    std::cout << "before the check\n";
    RUNNER_CHECK_EQ_MSG(1 + 1, -3, "sums should match");
}

void fails_plain_check() {
    const bool ready = false;
    RUNNER_CHECK(ready);
}

void throws_non_string() { throw 42; }

void throws_std_exception() { throw std::runtime_error("runtime trouble"); }

void should_panic_and_does() { runner::fail("boom at last"); }

void should_panic_but_returns() {}

void expected_text_mismatch() { runner::fail("other \"trouble\""); }

void expected_text_non_string() { throw 7; }

void ignored_case() { std::cout << "ran although ignored\n"; }

// Sleeps for DEMO_SLEEP_MS milliseconds (default 0).
void sleeps() {
    const char* value = std::getenv("DEMO_SLEEP_MS");
    std::this_thread::sleep_for(std::chrono::milliseconds(value ? std::atoi(value) : 0));
}

void prints_awkward_output() {
    std::cout << "quote \" backslash \\ tab \t end ]]> pi <?xml?>\nsecond line\n\x1b[31mred\x1b[0m\n";
    RUNNER_CHECK_MSG(false, "awkward & <failed>");
}

void terminates() {
    std::cout << "last words\n";
    std::terminate();
}

runner::CaseEntry entry(std::string_view name, runner::CaseFunction function, unsigned line) {
    runner::CaseEntry e;
    e.name = name;
    e.source_path = "selftests/runner/runner_demo.cpp";
    e.start_line = line;
    e.start_col = 6;
    e.end_line = line;
    e.end_col = 6 + static_cast<unsigned>(name.size());
    e.kind = runner::CaseKind::integration;
    e.function = function;
    return e;
}

std::vector<runner::CaseEntry> registry() {
    std::vector<runner::CaseEntry> cases;
    cases.push_back(entry("expected_text_mismatch", expected_text_mismatch, 40));
    cases.back().should_panic = runner::ShouldPanic::expecting("boom");
    cases.push_back(entry("expected_text_non_string", expected_text_non_string, 42));
    cases.back().should_panic = runner::ShouldPanic::expecting("boom");
    cases.push_back(entry("fails_equality", fails_equality, 23));
    cases.push_back(entry("fails_plain_check", fails_plain_check, 28));
    cases.push_back(entry("ignored_case", ignored_case, 44));
    cases.back().ignore = true;
    cases.push_back(entry("ignored_with_message", ignored_case, 44));
    cases.back().ignore = true;
    cases.back().ignore_message = "not today";
    cases.push_back(entry("passes_quietly", passes_quietly, 15));
    cases.push_back(entry("passes_with_output", passes_with_output, 17));
    cases.push_back(entry("prints_awkward_output", prints_awkward_output, 52));
    cases.push_back(entry("should_panic_and_does", should_panic_and_does, 36));
    cases.back().should_panic = runner::ShouldPanic::yes();
    cases.push_back(entry("should_panic_but_returns", should_panic_but_returns, 38));
    cases.back().should_panic = runner::ShouldPanic::yes();
    cases.push_back(entry("should_panic_expected_text", should_panic_and_does, 36));
    cases.back().should_panic = runner::ShouldPanic::expecting("boom");
    cases.push_back(entry("sleeps", sleeps, 47));
    cases.push_back(entry("terminates", terminates, 52));
    cases.push_back(entry("throws_non_string", throws_non_string, 32));
    cases.push_back(entry("throws_std_exception", throws_std_exception, 34));
    return cases;
}

}  // namespace

int main(int argc, char** argv) {
    runner::RunnerSettings settings;
    if (const char* warning = std::getenv("DEMO_SLOW_WARNING_MS")) {
        settings.slow_case_warning = std::chrono::milliseconds(std::atoi(warning));
    }
    runner::runner_main(std::vector<std::string>(argv, argv + argc), registry(), settings);
}
