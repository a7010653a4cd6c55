/*
 * Creates a randomly named folder under the temporary directory, lists it on request and deletes
 * its tree in the destructor. The constructor either sets path_ to a folder it made itself or
 * throws, and the other methods rely on that.
 */
#include "selftests/support/scratch_directory.hpp"

#include <random>
#include <regex>
#include <stdexcept>
#include <system_error>

#include "platform/directory.hpp"
#include "platform/temp_directory.hpp"
#include "platform/text.hpp"

namespace selftest {

std::filesystem::path temp_directory() {
    std::filesystem::path directory;
    if (const std::error_code error = platform::temp_directory(directory)) {
        throw std::system_error(error, "temporary directory " + platform::path_to_utf8(directory));
    }
    return directory;
}

ScratchDirectory::ScratchDirectory(std::string_view prefix) {
    std::mt19937_64 generator{std::random_device{}()};
    const std::filesystem::path base = temp_directory();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The remainder keeps the number below 1000000000: a draw of 1234567890123 with the
        // default prefix gives "selftest-567890123".
        const std::filesystem::path candidate =
            base / (std::string(prefix) + "-" + std::to_string(generator() % 1000000000));
        // No error means this call made the folder. Any error, not just a name already taken, uses
        // up one of the 100 attempts.
        if (!platform::make_directory_exclusive(candidate)) {
            path_ = candidate;
            return;
        }
    }
    // A constructor that throws gets no destructor call, so remove_tree never runs on the unset
    // path_.
    throw std::runtime_error("cannot make a scratch folder in " + platform::path_to_utf8(base));
}

ScratchDirectory::~ScratchDirectory() { platform::remove_tree(path_); }

std::pair<std::string, std::string> ScratchDirectory::as_temp_directory() const {
    return {platform::temp_directory_variable(), platform::path_to_utf8(path_)};
}

std::vector<std::string> ScratchDirectory::entries() const {
    std::vector<platform::DirectoryEntry> found;
    if (const std::error_code error = platform::list_directory(path_, found)) {
        throw std::system_error(error, "list " + platform::path_to_utf8(path_));
    }
    std::vector<std::string> names;
    for (const platform::DirectoryEntry& entry : found) names.push_back(entry.name);
    return names;
}

std::vector<std::string> ScratchDirectory::entries_but_sanitizer_files() const {
    // Built once, on the first call. regex_match must cover the whole name, so "tsan.rodata.123"
    // is dropped but "tsan.rodata.123.bak" stays.
    static const std::regex sanitizer_file(R"(tsan\.rodata\.[0-9]+)");
    std::vector<std::string> names = entries();
    std::erase_if(names, [](const std::string& name) { return std::regex_match(name, sanitizer_file); });
    return names;
}

}  // namespace selftest
