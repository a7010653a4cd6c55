#include "runner/bazel/result_files.hpp"

#include <atomic>
#include <optional>
#include <string>
#include <system_error>

#include "platform/environment.hpp"
#include "platform/result_file.hpp"
#include "platform/stop_requests.hpp"
#include "platform/text.hpp"
#include "runner/failure_record.hpp"
#include "runner/infrastructure_failure.hpp"
#include "runner/process_stop.hpp"

namespace runner::bazel {
namespace {

// Set on the main thread at start, read on the way out.
std::optional<platform::OwnFile>& premature_exit_file() {
    static auto* file = new std::optional<platform::OwnFile>();
    return *file;
}

enum class RunPhase { before, running, complete };

// Set on the main thread, read on the way out (which may be another thread).
std::atomic<RunPhase> run_phase{RunPhase::before};

// On a deliberate end only: after a stop request, or with a run cut short,
// the run did not end normally, and the file says so.
void remove_premature_exit_file() {
    auto& file = premature_exit_file();
    if (!file || platform::stop_requested() || run_phase.load() == RunPhase::running) return;
    platform::remove_own_marker_file(*file);
    file.reset();
}

platform::OwnFile touch_or_stop(const char* variable, const std::string& path) {
    platform::OwnFile own;
    if (const std::error_code error = platform::touch_marker_file(platform::path_from_utf8(path), own)) {
        stop_runner(std::string("failed to create the file that ") + variable + " names (" + path +
                    "): " + error.message());
    }
    return own;
}

}  // namespace

TestProtocol start_test_protocol(const EnvironmentLookup& get_env) {
    // First, so that even a bad shard value is recorded as the reason.
    if (auto path = get_env(env::infrastructure_failure_file); path && !path->empty()) {
        set_infrastructure_failure_file(std::move(*path));
    }
    auto protocol = read_test_protocol(get_env);
    if (const auto* error = std::get_if<ProtocolError>(&protocol)) stop_runner(error->message);
    return std::get<TestProtocol>(std::move(protocol));
}

RunMarkers::RunMarkers(const TestProtocol& protocol) {
    if (protocol.xml_output_file) {
        const std::string& path = *protocol.xml_output_file;
        if (const std::error_code error = platform::check_result_file(platform::path_from_utf8(path))) {
            stop_runner(std::string("cannot write the file that ") + env::xml_output_file + " names (" + path +
                        "): " + error.message());
        }
    }
    if (protocol.premature_exit_file) {
        premature_exit_file() = touch_or_stop(env::premature_exit_file, *protocol.premature_exit_file);
        on_process_stop(&remove_premature_exit_file);
    }
    if (protocol.shard && protocol.shard_status_file) {
        touch_or_stop(env::shard_status_file, *protocol.shard_status_file);
    }
}

RunMarkers::~RunMarkers() { remove_premature_exit_file(); }

void RunMarkers::run_starts() { run_phase.store(RunPhase::running); }

void RunMarkers::run_complete() { run_phase.store(RunPhase::complete); }

}  // namespace runner::bazel
