#include "selftests/suite/suite_process.hpp"

namespace suite_tests {

ProgramRun run_suite(const std::filesystem::path& program, const std::vector<std::string>& args,
                     const Environment& environment) {
    return selftest::run_program({.program = program, .args = args, .env_overrides = environment});
}

std::optional<FailureRecord> find_failure_record(std::string_view report, std::string_view case_name) {
    // The captured output of a failed case stands between its header and
    // the line break before the second "failures:" title.
    const std::string header = "---- " + std::string(case_name) + " stdout ----\n";
    const std::size_t header_at = report.find(header);
    if (header_at == std::string_view::npos) return std::nullopt;
    const std::size_t captured_at = header_at + header.size();
    const std::size_t captured_end = report.find("\n\nfailures:\n", captured_at);
    if (captured_end == std::string_view::npos) return std::nullopt;
    std::string_view captured = report.substr(captured_at, captured_end - captured_at);

    // "\nthread 'NAME' (ID) panicked at FILE:LINE:COL:\n" + message + "\n",
    // then, for the first record of the process, a one-line note.
    const std::string thread_head = "\nthread '" + std::string(case_name) + "' (";
    if (!captured.starts_with(thread_head)) return std::nullopt;
    const std::size_t at_marker = captured.find(") panicked at ");
    const std::size_t head_end = captured.find(":\n", at_marker);
    if (at_marker == std::string_view::npos || head_end == std::string_view::npos) return std::nullopt;
    FailureRecord record;
    const std::size_t location_at = at_marker + std::string_view(") panicked at ").size();
    record.location = std::string(captured.substr(location_at, head_end - location_at));

    std::string_view rest = captured.substr(head_end + 2);
    if (!rest.ends_with('\n')) return std::nullopt;
    const std::size_t last_line_at = rest.substr(0, rest.size() - 1).rfind('\n');
    if (last_line_at != std::string_view::npos && rest.substr(last_line_at + 1).starts_with("note: ")) {
        rest = rest.substr(0, last_line_at + 1);
    }
    rest.remove_suffix(1);
    record.message = std::string(rest);
    return record;
}

}  // namespace suite_tests
