/*
 * Builds the text that reports a failure and uses it to end the process on the runner's own fatal
 * errors. stop_runner() sends the full record to standard error and hands the bare message to
 * report_infrastructure_failure(), both before stop_process(), since nothing runs after that.
 */
#include "runner/failure_record.hpp"

#include <atomic>

#include "platform/environment.hpp"
#include "platform/standard_streams.hpp"
#include "platform/thread.hpp"
#include "runner/environment_names.hpp"
#include "runner/infrastructure_failure.hpp"
#include "runner/output.hpp"
#include "runner/process_stop.hpp"
#include "runner/runner_environment.hpp"
#include "runner/thread_identity.hpp"

namespace runner {
namespace {
// Shared by all threads. The exchange() returns the old value, so when several threads fail at
// once only one sees false and adds the note.
std::atomic<bool> note_written{false};
}

bool backtraces_enabled() {
    const auto& value = runner_environment().backtrace;
    // An empty value counts as off, like "0".
    return value && !value->empty() && *value != "0";
}

std::string failure_record(const SourcePosition& where, std::string_view message, const std::string& backtrace) {
    std::string record = "\nthread '" + thread_name() + "' (" + std::to_string(platform::current_thread_id()) +
                         ") panicked at " + where.file + ":" + std::to_string(where.line) + ":" +
                         std::to_string(where.column) + ":\n";
    record += message;
    record += '\n';
    if (backtraces_enabled()) {
        if (!backtrace.empty()) record += "stack backtrace:\n" + backtrace;
    } else if (!note_written.exchange(true)) {
        record +=
            "note: run with `" + std::string(env::backtrace) + "=1` environment variable to display a backtrace\n";
    }
    return record;
}

void stop_runner(std::string_view message, std::source_location where) {
    const SourcePosition position{where.file_name(), where.line(), where.column()};
    write_to_stderr_if_possible(failure_record(position, message));
    report_infrastructure_failure(message);
    stop_process(101);
}

}  // namespace runner
