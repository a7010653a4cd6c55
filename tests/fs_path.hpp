// A path with the two operations the cases use, so that a check reads like
// its failure text: RUNNER_CHECK(!perch.join(".idle-ready").exists()).
#pragma once

#include <filesystem>
#include <source_location>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/directory.hpp"
#include "platform/text.hpp"
#include "runner/check.hpp"

namespace hook_chain {

class FsPath {
  public:
    FsPath() = default;
    FsPath(std::filesystem::path path) : path_(std::move(path)) {}

    // This path with one more component.
    FsPath join(std::string_view name) const { return FsPath(path_ / platform::path_from_utf8(name)); }

    // True when something is there, following symbolic links; a directory
    // counts as existing. A failure to tell ends the case in the set-up
    // failure form, naming the path: it is never taken for an answer.
    bool exists(std::source_location where = std::source_location::current()) const {
        bool found = false;
        if (const std::error_code error = platform::entry_exists(path_, found)) {
            runner::setup_failed_at(error, path_, "looking it up", where);
        }
        return found;
    }

    const std::filesystem::path& path() const { return path_; }
    operator const std::filesystem::path&() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace hook_chain
