/*
 * Reads a file through the platform layer and turns an error into a nonfatal GoogleTest failure,
 * so the calling test runs on after it.
 */
#include "selftests/support/file_contents.hpp"

#include <system_error>

#include <gtest/gtest.h>

#include "platform/file.hpp"
#include "platform/text.hpp"

namespace selftest {

std::string read_file(const std::filesystem::path& path) {
    std::string bytes;
    if (const std::error_code error = platform::read_whole_file(path, bytes)) {
        ADD_FAILURE() << "cannot read " << platform::path_to_utf8(path) << ": " << error.message();
        return {};
    }
    return bytes;
}

}  // namespace selftest
