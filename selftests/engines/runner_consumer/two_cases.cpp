// Two cases on the installed runner: one passes, one is ignored unless asked
// for (and then fails), so that a CTest run shows both a pass and a skip.
#include <string>
#include <vector>

#include "platform/text.hpp"
#include "runner/check.hpp"
#include "runner/run/runner.hpp"

namespace {

// Each case's line is taken where it is defined, so that it follows the code.
constexpr unsigned adds_up_line = __LINE__ + 1;
void adds_up() { RUNNER_CHECK_EQ_MSG(2 + 2, 4, "sums should match"); }

constexpr unsigned left_for_later_line = __LINE__ + 1;
void left_for_later() { runner::fail("ran although ignored"); }

runner::CaseEntry entry(std::string_view name, runner::CaseFunction function, bool ignore, unsigned line) {
    runner::CaseEntry e;
    e.name = name;
    e.ignore = ignore;
    e.source_path = "two_cases.cpp";
    e.start_line = e.end_line = line;
    e.start_col = 1;
    e.end_col = 1 + static_cast<unsigned>(name.size());
    e.kind = runner::CaseKind::integration;
    e.function = function;
    return e;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<runner::CaseEntry> cases = {
        entry("adds_up", &adds_up, false, adds_up_line),
        entry("left_for_later", &left_for_later, true, left_for_later_line),
    };
    runner::runner_main(platform::utf8_arguments(argc, argv), cases);
    return 0;
}
