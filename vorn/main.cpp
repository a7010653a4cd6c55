// vorn: hand messages to coding agents through their host's hooks.
//
//   vorn hook-check               (UserPromptSubmit: show pending messages)
//   vorn hook-idle                (Stop: mark the agent idle)
//   vorn deliver AGENT SENDER     (message on standard input)

#include "platform/standard_streams.hpp"
#include "vorn/commands.hpp"

#include <cstdio>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <vector>

#include "platform/text.hpp"

namespace {

constexpr int exit_ok = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

constexpr std::string_view usage_text =
    "usage: vorn hook-check\n"
    "       vorn hook-idle\n"
    "       vorn deliver AGENT SENDER   (message on standard input)\n";

// Reads all of standard input as raw bytes (no newline translation).
std::string read_all_stdin() {
    std::string bytes;
    if (platform::read_standard_input(bytes)) throw std::runtime_error("cannot read standard input");
    return bytes;
}

// Unbuffered: once this returns, the bytes have left the process.
void write_stdout(std::string_view bytes) {
    if (const std::error_code error = platform::write_all(platform::StdStream::out, bytes)) {
        throw std::runtime_error("cannot write standard output: " + error.message());
    }
}

void report(const char* problem) { std::cerr << "vorn: " << problem << '\n'; }

// Hooks run inside the agent host: a failing hook must never disturb it, so
// every problem is reported on standard error and the status stays 0.
template <typename Hook>
int run_hook(Hook&& hook) {
    try {
        hook(read_all_stdin());
    } catch (const std::exception& error) {
        report(error.what());
    } catch (...) {
        report("unexpected failure");
    }
    return exit_ok;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that went away is an ordinary write failure, never the end
    // of the process between showing messages and marking them.
    platform::ignore_broken_pipe();
    // UTF-8 on every platform: on Windows argv would hold the ANSI code page.
    const std::vector<std::string> args = platform::utf8_arguments(argc, argv);
    const std::size_t count = args.size();
    const std::string_view command = count > 1 ? std::string_view(args[1]) : std::string_view();

    if (command == "hook-check" && count == 2) {
        return run_hook([](const std::string& payload) { vorn::hook_check(payload, write_stdout); });
    }
    if (command == "hook-idle" && count == 2) {
        return run_hook([](const std::string& payload) { vorn::hook_idle(payload); });
    }
    if (command == "deliver" && count == 4) {
        try {
            vorn::deliver(args[2], args[3], read_all_stdin());
            return exit_ok;
        } catch (const std::exception& error) {
            report(error.what());
        } catch (...) {
            report("unexpected failure");
        }
        return exit_failure;
    }
    std::cerr << usage_text;
    return exit_usage;
}
