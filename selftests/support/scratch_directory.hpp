// A fresh, empty folder in the temporary directory, removed with everything
// in it when dropped.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace selftest {

// The system's temporary directory; throws std::system_error naming the one
// it was asked to use when there is none, so that the test fails there.
std::filesystem::path temp_directory();

class ScratchDirectory {
  public:
    // `prefix` starts the folder's name, to tell whose it is when one is left.
    explicit ScratchDirectory(std::string_view prefix = "selftest");
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    ~ScratchDirectory();

    const std::filesystem::path& path() const { return path_; }
    // The variable that makes a child use this folder as its temporary
    // directory.
    std::pair<std::string, std::string> as_temp_directory() const;
    // The names of the entries directly inside it.
    std::vector<std::string> entries() const;
    // The entries less tsan.rodata.PID: ThreadSanitizer's runtime makes that
    // file in the temporary directory while a process starts and unlinks it
    // at once, so a tool killed in that moment leaves it. It belongs to the
    // sanitizer build, not to what a run left.
    std::vector<std::string> entries_but_sanitizer_files() const;

  private:
    std::filesystem::path path_;
};

}  // namespace selftest
