#include "runner/report/log_file.hpp"

#include <cerrno>
#include <system_error>

#include "runner/output.hpp"
#include "runner/report/duration_text.hpp"

namespace runner {

LogFile::LogFile(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
    if (file_ == nullptr) throw_output_error(std::error_code(errno, std::system_category()));
}

LogFile::~LogFile() { std::fclose(file_); }

void LogFile::listed(const CaseEntry& entry) { write_line("test " + std::string(entry.name)); }

void LogFile::result(const CompletedCase& completed) {
    std::string line;
    switch (completed.result.kind) {
        case ResultKind::passed:
            line = "ok";
            break;
        case ResultKind::failed:
            line = "failed";
            break;
        case ResultKind::failed_with_message:
            line = "failed: " + completed.result.message;
            break;
        case ResultKind::ignored:
            line = completed.entry.ignore_message
                       ? "ignored: " + std::string(*completed.entry.ignore_message)
                       : std::string("ignored");
            break;
        case ResultKind::failed_time_limit:
            line = "failed (time limit exceeded)";
            break;
    }
    line += ' ';
    line += completed.entry.name;
    if (completed.exec_time) line += " <" + seconds_fixed(*completed.exec_time, 3) + "s>";
    write_line(line);
}

void LogFile::write_line(const std::string& line) {
    errno = 0;
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
        std::fputc('\n', file_) == EOF || std::fflush(file_) != 0) {
        throw_output_error(std::error_code(errno != 0 ? errno : EIO, std::system_category()));
    }
}

}  // namespace runner
