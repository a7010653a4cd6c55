// The JSON event writer: whatever bytes a case name, failure message, ignore
// message or captured output holds, every event is one write of one line that
// a strict JSON parser accepts, and each string reads back as the input after
// lossy UTF-8 decoding.

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/report_input.hpp"
#include "runner/report/json_reporter.hpp"
#include "runner/utf8.hpp"

namespace {

using Json = nlohmann::json;

// Checks the framing before the syntax, because a JSON parser takes surrounding whitespace and
// would accept a missing line break. The emptiness test must come first, since back() on an empty
// string is undefined.
Json parse_line(const std::string& line) {
    fuzz::require(!line.empty() && line.back() == '\n', "an event ends in a line break");
    fuzz::require(line.find('\n') == line.size() - 1, "an event holds no other line break");
    try {
        return Json::parse(line);  // strict: invalid UTF-8 or a raw control character throws
    } catch (const Json::exception& error) {
        fuzz::property_failed(std::string("an event a strict JSON parser rejects: ") + error.what() +
                              "\nline: " + line);
    }
}

void require_member(const Json& event, const char* key, const std::string& expected) {
    // The presence test guards the lookup: operator[] on a const object is undefined for a missing
    // key.
    fuzz::require(event.contains(key) && event[key].is_string(), std::string("event has a string ") + key);
    fuzz::require(event[key].get<std::string>() == expected,
                  std::string(key) + " reads back as the input after lossy decoding");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const fuzz::ReportInput input = fuzz::ReportInput::from(fuzz::as_text(data, size));
    const std::string name = runner::utf8_lossy(input.name);
    const std::vector<runner::CompletedCase> cases = input.completed_cases();
    // Counted before any event is sent, so each case_result sees the totals of the finished run: 5
    // cases, of which 1 passed, 3 failed and 1 ignored.
    const runner::RunState state = fuzz::ReportInput::finished_state(cases);

    fuzz::StringOutput out;
    runner::JsonReporter reporter(out);
    const runner::CaseEntry entry = input.entry();
    reporter.discovery_start();
    reporter.case_discovered(entry, "test");
    reporter.discovery_finish({1, 0, 0});
    reporter.run_start(cases.size(), 42);
    for (const runner::CompletedCase& completed : cases) {
        reporter.case_start(completed.entry);
        reporter.case_timeout(completed.entry);
        reporter.case_result(completed, state);
    }
    reporter.run_finish(state);

    // Each write is parsed on its own, so an event split over two writes fails, as do two events
    // sharing one.
    for (const std::string& line : out.writes) {
        const Json event = parse_line(line);
        // This must precede the lookups below, as value() throws on anything but an object.
        fuzz::require(event.is_object(), "an event is an object");
        if (event.contains("name")) require_member(event, "name", name);
        if (event.value("event", "") == "discovered") {
            require_member(event, "ignore_message", runner::utf8_lossy(input.ignore_message));
        }
        if (event.contains("stdout")) require_member(event, "stdout", runner::utf8_lossy(input.output));
        if (event.contains("message")) {
            // Two texts share the key "message". For the input texts n, m, i and o, an "ignored"
            // event must read back i, any other event m.
            const bool ignored = event.value("event", "") == "ignored";
            require_member(event, "message", runner::utf8_lossy(ignored ? input.ignore_message : input.message));
        }
    }
    return 0;
}
