// Behaves like vorn by running the stand-in with the same arguments, input
// and environment; then, when VORN_FAULT names a fault of the subcommand
// being run, perturbs the result. Without VORN_FAULT it changes nothing.
#include <cstdio>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "faulty_vorn/faults.hpp"
#include "faulty_vorn/standard_streams.hpp"
#include "faulty_vorn/tool_run.hpp"
#include "platform/child_process.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "platform/standard_streams.hpp"
#include "platform/text.hpp"

#include "stand_in_vorn.hpp"

namespace {

std::error_code run_stand_in(const std::vector<std::string>& args, const std::string& input,
                             faulty_vorn::ToolRun& run) {
    std::error_code error;
    platform::ChildProcess child =
        platform::ChildProcess::spawn({platform::path_from_utf8(stand_in_vorn::path), args, {}}, error);
    if (error) return error;
    if ((error = child.write_stdin(input))) return error;
    child.close_stdin();
    platform::ChildOutput output;
    if ((error = child.read_outputs(output))) return error;
    if ((error = child.wait(run.exit_code))) return error;
    run.out = std::move(output.out);
    run.err = std::move(output.err);
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    try {
        platform::ignore_broken_pipe();
        std::vector<std::string> args = platform::utf8_arguments(argc, argv);
        if (!args.empty()) args.erase(args.begin());
        const std::string subcommand = args.empty() ? std::string() : args.front();

        const faulty_vorn::Fault* fault = nullptr;
        if (const auto name = platform::get_env("VORN_FAULT"); name && !name->empty()) {
            fault = faulty_vorn::find_fault(*name);
            if (fault == nullptr) {
                std::cerr << "faulty_vorn: unknown fault " << *name << '\n';
                return 97;
            }
            if (!fault->subcommand.empty() && fault->subcommand != subcommand) fault = nullptr;
        }

        using faulty_vorn::Run;
        const Run mode = fault != nullptr ? fault->run : Run::stand_in;
        std::string input;
        if (mode == Run::reading_part) {
            input = faulty_vorn::read_input(faulty_vorn::part_read_bytes);
        } else if (mode != Run::without_reading) {
            input = faulty_vorn::read_input();
        }
        faulty_vorn::ToolRun run;
        if (mode == Run::stand_in) {
            if (const std::error_code error = run_stand_in(args, input, run)) {
                std::cerr << "faulty_vorn: running " << stand_in_vorn::path << ": " << error.message() << '\n';
                return 98;
            }
        }
        if (fault != nullptr) fault->apply(run);

        faulty_vorn::write_output(platform::StdStream::out, run.out);
        faulty_vorn::write_output(platform::StdStream::err, run.err);
        if (run.killed) platform::kill_current_process();
        return run.exit_code;
    } catch (const std::exception& error) {
        std::cerr << "faulty_vorn: " << error.what() << '\n';
        return 98;
    }
}
