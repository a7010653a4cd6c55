// The child the platform tests start: does what a shell one-liner did, on
// every system. Arguments (one verb):
//   env NAME...              prints each variable's value, joined by '|'
//   cat                      copies standard input to standard output
//   write (out|err COUNT C)...  writes COUNT times the byte C, in that order;
//                            a write to a pipe without reader ends it with
//                            status 124 and "broken pipe" on standard error
//   exit N                   exits with status N
//   kill                     is killed (platform::kill_current_process)
//   sleep                    sleeps (ten minutes)
//   bye-then-sleep           prints "bye", closes its outputs, then sleeps
//   hold LOCK                takes the file lock LOCK (retrying while it is
//                            held), prints "locked", closes its outputs, sleeps
//   tree LOCK                starts `hold LOCK`, and once it holds the lock
//                            prints "started", closes its outputs, sleeps
//   hold-output LOCK         takes the file lock LOCK, then sleeps with its
//                            outputs open
//   background LOCK          starts `hold LOCK`, and once it holds the lock
//                            prints "started" and exits, leaving it running
//   orphan LOCK              starts `background LOCK`, and once that has
//                            printed "started" prints it too and exits
//   share-output LOCK        starts `hold-output LOCK` on its own outputs,
//                            and once it holds the lock prints "started" and
//                            exits, leaving it running
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/child_process.hpp"
#include "platform/environment.hpp"
#include "platform/file_lock.hpp"
#include "platform/process.hpp"
#include "platform/standard_streams.hpp"

namespace {

// Says `text`, closes both outputs (so a reader sees their end while this
// process lives on), then sleeps until it is ended.
[[noreturn]] void say_then_sleep(std::string_view text) {
    if (!text.empty()) (void)platform::write_all(platform::StdStream::out, text);
    std::fclose(stdout);
    std::fclose(stderr);
    for (;;) std::this_thread::sleep_for(std::chrono::minutes(10));
}

// Takes the file lock at `path`, retrying while another process holds it.
platform::FileLock take_lock(const char* path) {
    for (;;) {
        platform::FileLock::Outcome outcome{};
        std::error_code error;
        platform::FileLock lock = platform::FileLock::try_lock(path, true, outcome, error);
        if (error) {
            std::cerr << "child_helper: " << error.message() << '\n';
            std::exit(125);
        }
        if (outcome == platform::FileLock::Outcome::locked) return lock;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Waits until another process holds the file lock at `path`.
void await_lock_held_elsewhere(const char* path) {
    for (;;) {
        platform::FileLock::Outcome outcome{};
        std::error_code error;
        const platform::FileLock lock = platform::FileLock::try_lock(path, true, outcome, error);
        if (!error && outcome == platform::FileLock::Outcome::held_elsewhere) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Starts the helper doing `args`; once it has printed `text` and closed its
// outputs, prints "started" and exits, leaving it running.
[[noreturn]] void leave_running(std::vector<std::string> args, std::string_view text) {
    std::error_code error;
    platform::ChildProcess started =
        platform::ChildProcess::spawn({platform::executable_path().value(), std::move(args), {}}, error);
    if (error) std::exit(125);
    started.close_stdin();
    platform::ChildOutput output;
    if (started.read_outputs(output) || output.out != text) std::exit(125);
    (void)platform::write_all(platform::StdStream::out, "started\n");
    // Without waiting for it, or anything else that would end it.
    platform::exit_process(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "child_helper: no verb\n";
        return 125;
    }
    const std::string_view verb = argv[1];
    if (verb == "env") {
        std::string text;
        for (int i = 2; i < argc; ++i) {
            if (i > 2) text += '|';
            text += platform::get_env(argv[i]).value_or("");
        }
        return platform::write_all(platform::StdStream::out, text) ? 125 : 0;
    }
    if (verb == "cat") {
        std::string input;
        if (platform::read_standard_input(input) || platform::write_all(platform::StdStream::out, input)) return 125;
        return 0;
    }
    if (verb == "write") {
        for (int i = 2; i + 2 < argc; i += 3) {
            const auto stream = std::string_view(argv[i]) == "err" ? platform::StdStream::err
                                                                   : platform::StdStream::out;
            const std::error_code error =
                platform::write_all(stream, std::string(std::strtoull(argv[i + 1], nullptr, 10), argv[i + 2][0]));
            if (error == std::errc::broken_pipe) {
                (void)platform::write_all(platform::StdStream::err, "broken pipe\n");
                return 124;
            }
            if (error) return 125;
        }
        return 0;
    }
    if (verb == "exit" && argc == 3) return std::atoi(argv[2]);
    if (verb == "kill") platform::kill_current_process();
    if (verb == "sleep") {
        std::this_thread::sleep_for(std::chrono::minutes(10));
        return 0;
    }
    if (verb == "bye-then-sleep") say_then_sleep("bye\n");
    if (verb == "hold" && argc == 3) {
        const platform::FileLock lock = take_lock(argv[2]);
        say_then_sleep("locked\n");
    }
    if (verb == "hold-output" && argc == 3) {
        const platform::FileLock lock = take_lock(argv[2]);
        for (;;) std::this_thread::sleep_for(std::chrono::minutes(10));
    }
    if (verb == "background" && argc == 3) leave_running({"hold", argv[2]}, "locked\n");
    if (verb == "orphan" && argc == 3) leave_running({"background", argv[2]}, "started\n");
    if (verb == "share-output" && argc == 3) {
        platform::SpawnRequest request{platform::executable_path().value(), {"hold-output", argv[2]}, {}};
        request.outputs_inherited = true;
        std::error_code error;
        platform::ChildProcess holder = platform::ChildProcess::spawn(request, error);
        if (error) return 125;
        holder.close_stdin();
        await_lock_held_elsewhere(argv[2]);
        (void)platform::write_all(platform::StdStream::out, "started\n");
        platform::exit_process(0);
    }
    if (verb == "tree" && argc == 3) {
        std::error_code error;
        platform::ChildProcess holder =
            platform::ChildProcess::spawn({platform::executable_path().value(), {"hold", argv[2]}, {}}, error);
        if (error) return 125;
        holder.close_stdin();
        platform::ChildOutput output;
        if (holder.read_outputs(output) || output.out != "locked\n") return 125;
        say_then_sleep("started\n");
    }
    std::cerr << "child_helper: unknown verb " << verb << '\n';
    return 125;
}
