/*
 * Starts the demo program, evens out its output for exact comparison, and finds source positions
 * to expect in its reports.
 */
#include "demo_process.hpp"

#include <fstream>
#include <regex>

selftest::ProgramRun run_demo(const std::vector<std::string>& args, const EnvList& env,
                              const selftest::ProgramInput& input) {
    const selftest::ProgramRun run =
        selftest::run_program({.program = RUNNER_DEMO_PATH, .args = args, .env_overrides = env}, input);
    // Both streams are normalized; the exit code passes through untouched.
    return {.out = normalized(run.out), .err = normalized(run.err), .exit_code = run.exit_code};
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
        // find counts from 0 and columns from 1, hence the added one.
        if (const std::size_t at = line.find(text); at != std::string::npos) {
            return std::to_string(number) + ":" + std::to_string(at + 1);
        }
    }
    // Also reached when the source cannot be opened. The text matches no position, so the failed
    // comparison explains itself.
    return "(" + text + " not found in " RUNNER_DEMO_SOURCE ")";
}
