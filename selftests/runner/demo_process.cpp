#include "demo_process.hpp"

#include <fstream>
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

std::string demo_position(const std::string& text) {
    std::ifstream source(RUNNER_DEMO_SOURCE);
    int number = 0;
    for (std::string line; std::getline(source, line);) {
        ++number;
        if (const std::size_t at = line.find(text); at != std::string::npos) {
            return std::to_string(number) + ":" + std::to_string(at + 1);
        }
    }
    return "(" + text + " not found in " RUNNER_DEMO_SOURCE ")";
}
