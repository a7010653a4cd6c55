#include "demo_process.hpp"

#include <regex>

#include "platform/child_process.hpp"

DemoRun run_demo(const std::vector<std::string>& args, const EnvList& env) {
    platform::SpawnRequest request{RUNNER_DEMO_PATH, args, env};
    auto child = platform::ChildProcess::spawn(request);
    child.close_stdin();
    auto output = child.read_outputs();
    const auto status = child.wait();
    return {normalized(output.out), normalized(output.err), status};
}

std::string normalized(std::string text) {
    static const std::regex thread_id(R"(\(\d+\) panicked at)");
    static const std::regex run_time(R"(finished in \d+\.\d\ds)");
    text = std::regex_replace(text, thread_id, "(TID) panicked at");
    return std::regex_replace(text, run_time, "finished in T");
}
