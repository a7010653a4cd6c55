// A small suite built on the runner, driven through its command line by the
// runner's own tests. Each case stands for one way a case can end.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/standard_streams.hpp"
#include "runner/check.hpp"
#include "runner/run/runner.hpp"
#include "runner_demo_case_positions.hpp"

namespace {

void passes_quietly() {}

void passes_with_output() {
    std::cout << "to stdout\n";
    std::cerr << "to stderr\n";
    // std::clog shares standard error with std::cerr but is buffered, so this text can reach the
    // stream later than the write.
    std::clog << "to clog\n";
}

void fails_equality() {
    std::cout << "before the check\n";
    // 1 + 1 gives 2, which never equals -3, so the case fails after its line of output and leaves
    // both values and a message to report.
    RUNNER_CHECK_EQ_MSG(1 + 1, -3, "sums should match");
}

void fails_plain_check() {
    const bool ready = false;
    RUNNER_CHECK(ready);
}

// An int does not derive from std::exception, so a handler for that type misses it; only catch
// (...) or a handler for int stops it.
void throws_non_string() { throw 42; }

void throws_std_exception() { throw std::runtime_error("runtime trouble"); }

// Two entries share this function: one accepts any panic, the other expects "boom", which the
// message contains without being equal to it.
void should_panic_and_does() { runner::fail("boom at last"); }

void should_panic_but_returns() {}

// The registry expects "boom" here, and this message lacks it. Its inner quotes also test how the
// text is printed.
void expected_text_mismatch() { runner::fail("other \"trouble\""); }

// The thrown value carries no text that could be compared with the expected "boom".
void expected_text_non_string() { throw 7; }

void ignored_case() { std::cout << "ran although ignored\n"; }

// Sleeps for DEMO_SLEEP_MS milliseconds (default 0).
void sleeps() {
    const char* value = std::getenv("DEMO_SLEEP_MS");
    // std::atoi gives 0 for text that does not start with a number, so such a value means no
    // sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(value ? std::atoi(value) : 0));
}

void prints_awkward_output() {
    // Characters that output formats treat specially: "]]>" would end an XML CDATA section early,
    // and the escape byte is not allowed in XML 1.0 at all.
    std::cout << "quote \" backslash \\ tab \t end ]]> pi <?xml?>\nsecond line\n\x1b[31mred\x1b[0m\n";
    RUNNER_CHECK_MSG(false, "awkward & <failed>");
}

void terminates() {
    std::cout << "last words\n";
    // No exception is thrown, so no catch block can turn this into a failed case: the terminate
    // handler runs, and the default one aborts the process.
    std::terminate();
}

// A case named `name` running `function`, at the position of `function` in
// this file (scanned at build time).
runner::CaseEntry entry(std::string_view name, runner::CaseFunction function, std::string_view function_name) {
    const auto* position = std::find_if(std::begin(runner_demo::case_positions), std::end(runner_demo::case_positions),
                                        [&](const auto& candidate) { return candidate.name == function_name; });
    // The function's name must be in the generated table; a missing one stops the program before
    // any case runs.
    if (position == std::end(runner_demo::case_positions)) std::abort();
    runner::CaseEntry e;
    e.name = name;
    e.source_path = "selftests/runner/runner_demo.cpp";
    e.start_line = position->line;
    e.start_col = position->column;
    e.end_line = position->line;
    // The end column is one past the name: 14 characters starting at column 6 end at 20.
    e.end_col = position->column + static_cast<unsigned>(function_name.size());
    e.kind = runner::CaseKind::integration;
    e.function = function;
    return e;
}

// #function turns the function's identifier into the text looked up in the position table, so the
// case name may differ from it.
#define DEMO_CASE(name, function) entry(name, function, #function)

// Entries stand in ascending order of name. Options are set through cases.back(), so they must
// directly follow the push_back of their own case.
std::vector<runner::CaseEntry> registry() {
    std::vector<runner::CaseEntry> cases;
    cases.push_back(DEMO_CASE("expected_text_mismatch", expected_text_mismatch));
    cases.back().should_panic = runner::ShouldPanic::expecting("boom");
    cases.push_back(DEMO_CASE("expected_text_non_string", expected_text_non_string));
    cases.back().should_panic = runner::ShouldPanic::expecting("boom");
    cases.push_back(DEMO_CASE("fails_equality", fails_equality));
    cases.push_back(DEMO_CASE("fails_plain_check", fails_plain_check));
    cases.push_back(DEMO_CASE("ignored_case", ignored_case));
    cases.back().ignore = true;
    cases.push_back(DEMO_CASE("ignored_with_message", ignored_case));
    cases.back().ignore = true;
    cases.back().ignore_message = "not today";
    cases.push_back(DEMO_CASE("passes_quietly", passes_quietly));
    cases.push_back(DEMO_CASE("passes_with_output", passes_with_output));
    cases.push_back(DEMO_CASE("prints_awkward_output", prints_awkward_output));
    cases.push_back(DEMO_CASE("should_panic_and_does", should_panic_and_does));
    cases.back().should_panic = runner::ShouldPanic::yes();
    cases.push_back(DEMO_CASE("should_panic_but_returns", should_panic_but_returns));
    cases.back().should_panic = runner::ShouldPanic::yes();
    cases.push_back(DEMO_CASE("should_panic_expected_text", should_panic_and_does));
    cases.back().should_panic = runner::ShouldPanic::expecting("boom");
    cases.push_back(DEMO_CASE("sleeps", sleeps));
    cases.push_back(DEMO_CASE("terminates", terminates));
    cases.push_back(DEMO_CASE("throws_non_string", throws_non_string));
    cases.push_back(DEMO_CASE("throws_std_exception", throws_std_exception));
    // A registry the runner must refuse before running anything.
    if (const char* fault = std::getenv("DEMO_REGISTRY_FAULT")) {
        for (runner::CaseEntry& e : cases) {
            // The loop takes entries by reference, so clearing the function changes the list
            // itself.
            if (std::string_view(fault) == "no-function" && e.name == "passes_quietly") e.function = nullptr;
        }
        // Appended after the loop, since growing the vector inside it would invalidate its
        // iterators.
        if (std::string_view(fault) == "duplicate") cases.push_back(DEMO_CASE("passes_quietly", passes_quietly));
    }
    return cases;
}

#undef DEMO_CASE

}  // namespace

int main(int argc, char** argv) {
    runner::RunnerSettings settings;
    if (const char* warning = std::getenv("DEMO_SLOW_WARNING_MS")) {
        settings.slow_case_warning = std::chrono::milliseconds(std::atoi(warning));
    }
    // Each case's start and result as the observer is told them, on
    // standard error (outside the capture).
    if (std::getenv("DEMO_OBSERVE") != nullptr) {
        // The line is joined first and handed over in one call.
        settings.case_observer.starting = [](const runner::CaseEntry& entry) {
            (void)platform::write_all(platform::StdStream::err, "starting " + std::string(entry.name) + "\n");
        };
        settings.case_observer.settled = [](const runner::CaseEntry& entry, bool failed) {
            (void)platform::write_all(platform::StdStream::err,
                                      "settled " + std::string(entry.name) + (failed ? " failed\n" : " passed\n"));
        };
    }
    runner::runner_main(std::vector<std::string>(argv, argv + argc), registry(), settings);
}
