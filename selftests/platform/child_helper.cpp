// The child the platform tests start: does what a shell one-liner did, on
// every system. Arguments (one verb):
//   env NAME...              prints each variable's value, joined by '|'
//   cat                      copies standard input to standard output
//   write (out|err COUNT C)...  writes COUNT times the byte C, in that order
//   exit N                   exits with status N
//   kill                     is killed (platform::kill_current_process)
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "platform/platform.hpp"
#include "platform/standard_input.hpp"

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
        platform::write_all(platform::StdStream::out, text);
        return 0;
    }
    if (verb == "cat") {
        platform::write_all(platform::StdStream::out, platform::read_standard_input());
        return 0;
    }
    if (verb == "write") {
        for (int i = 2; i + 2 < argc; i += 3) {
            const auto stream = std::string_view(argv[i]) == "err" ? platform::StdStream::err : platform::StdStream::out;
            platform::write_all(stream, std::string(std::strtoull(argv[i + 1], nullptr, 10), argv[i + 2][0]));
        }
        return 0;
    }
    if (verb == "exit" && argc == 3) return std::atoi(argv[2]);
    if (verb == "kill") platform::kill_current_process();
    std::cerr << "child_helper: unknown verb " << verb << '\n';
    return 125;
}
