// Stands in for vorn in the descriptor test: appends the numbers of the
// descriptors it was started with, as one line, to the file named by
// DESCRIPTOR_PROBE_OUT, then becomes the stand-in vorn with the same
// arguments, so that the cases still pass. Linux only (reads /proc).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "stand_in_vorn.hpp"

int main(int, char** argv) {
    std::vector<int> descriptors;
    DIR* listing = ::opendir("/proc/self/fd");
    if (listing == nullptr) return 90;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const int descriptor = std::atoi(name.c_str());
        if (descriptor != ::dirfd(listing)) descriptors.push_back(descriptor);
    }
    ::closedir(listing);
    std::sort(descriptors.begin(), descriptors.end());

    std::string line;
    for (const int descriptor : descriptors) line += (line.empty() ? "" : " ") + std::to_string(descriptor);
    line += '\n';
    const char* out = std::getenv("DESCRIPTOR_PROBE_OUT");
    if (out == nullptr) return 91;
    const int file = ::open(out, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (file < 0 || ::write(file, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 92;
    ::close(file);

    // The generated constant comes from a string literal: it ends in a NUL.
    argv[0] = const_cast<char*>(stand_in_vorn::path.data());
    ::execv(stand_in_vorn::path.data(), argv);
    return 93;
}
