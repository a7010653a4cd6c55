// A path with the two operations the cases use, so that a check reads like
// its failure text: RUNNER_CHECK(!perch.join(".idle-ready").exists()).
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

namespace hook_chain {

class FsPath {
  public:
    FsPath() = default;
    FsPath(std::filesystem::path path) : path_(std::move(path)) {}

    // This path with one more component.
    FsPath join(std::string_view name) const { return FsPath(path_ / name); }

    // True when the entry's metadata can be read, following symbolic links.
    // Any failure counts as absent; a directory counts as existing.
    bool exists() const {
        std::error_code error;
        const auto status = std::filesystem::status(path_, error);
        return !error && std::filesystem::exists(status);
    }

    const std::filesystem::path& path() const { return path_; }
    operator const std::filesystem::path&() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace hook_chain
