#include "vorn/text_file.hpp"

#include "vorn/data_dir.hpp"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace vorn {

namespace {

std::runtime_error file_error(const std::string& what, const std::filesystem::path& path) {
    return std::runtime_error(what + " " + path_to_utf8(path));
}

// Concurrent hooks may replace the same file; each needs its own temporary.
std::filesystem::path unique_sibling(const std::filesystem::path& path) {
    std::random_device entropy;
    const unsigned long long tag = (static_cast<unsigned long long>(entropy()) << 32) ^ entropy();
    std::filesystem::path sibling = path;
    sibling += ".tmp-" + std::to_string(tag);
    return sibling;
}

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

void replace_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path temporary = unique_sibling(path);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw file_error("cannot write", temporary);
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw std::runtime_error("cannot replace " + path_to_utf8(path) + ": " + ec.message());
    }
}

void write_empty_file(const std::filesystem::path& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.close();
    if (!out) {
        throw file_error("cannot create", path);
    }
}

}  // namespace vorn
