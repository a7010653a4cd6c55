#include "runner/report/log_file.hpp"

#include <system_error>
#include <utility>

#include "runner/output.hpp"
#include "runner/report/duration_text.hpp"

namespace runner {

// Opened through the platform layer: UTF-8 names work on Windows, and the
// child tools of the cases never inherit the log.
LogFile::LogFile(const std::string& path) {
    std::error_code error;
    file_ = platform::File::open(platform::path_from_utf8(path), platform::File::Access::write, error);
    if (error) throw_output_error(error);
}

LogFile::~LogFile() = default;

void LogFile::listed(const CaseEntry& entry) { write_line("test " + std::string(entry.name)); }

void LogFile::result(const CompletedCase& completed) {
    std::string line;
    switch (completed.result.kind) {
        case ResultKind::passed: line = "ok"; break;
        case ResultKind::failed: line = "failed"; break;
        case ResultKind::failed_with_message: line = "failed: " + completed.result.message; break;
        case ResultKind::ignored:
            line = completed.entry.ignore_message ? "ignored: " + std::string(*completed.entry.ignore_message)
                                                  : std::string("ignored");
            break;
        case ResultKind::failed_time_limit: line = "failed (time limit exceeded)"; break;
    }
    line += ' ';
    line += completed.entry.name;
    if (completed.exec_time) line += " <" + seconds_fixed(*completed.exec_time, 3) + "s>";
    write_line(line);
}

void LogFile::write_line(const std::string& line) {
    // One unbuffered write per line: the log is complete up to the last
    // finished case whenever the run stops.
    if (const std::error_code error = file_.write_all(line + '\n')) throw_output_error(error);
}

}  // namespace runner
