/*
 * Turns a terminal name into its parsed description by trying two subdirectories of each search
 * directory. load_description() drives the steps: find_description_file() checks the name and
 * walks the list from search_directories(), read_capped() loads the bytes and parse_description()
 * decodes them. The first file found is final: if it cannot be read or parsed, later directories
 * are not tried.
 */
#include "runner/color/terminfo_search.hpp"

#include "platform/directory.hpp"
#include "platform/environment.hpp"
#include "platform/file.hpp"
#include "platform/text.hpp"

#include <system_error>

namespace runner::terminfo {
namespace {

constexpr std::string_view default_directory = "/usr/share/terminfo";

bool is_plain_file_name(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    // The explicit length 3 keeps the NUL in the set; a view made from the literal alone would end
    // before it.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string hex_byte(unsigned char byte) {
    constexpr char digits[] = "0123456789abcdef";
    return {digits[byte >> 4], digits[byte & 0x0f]};
}

// A file that cannot be looked at is passed over like a missing one.
bool is_readable_file(const std::filesystem::path& path) {
    std::optional<platform::EntryKind> kind;
    return !platform::followed_entry_kind(path, kind) && kind == platform::EntryKind::file;
}

// Reads at most `max_description_size` bytes; a longer file is no description.
std::optional<std::string> read_capped(const std::filesystem::path& path) {
    std::error_code error;
    platform::File file = platform::File::open(path, platform::File::Access::read, error);
    if (error) return std::nullopt;
    std::string bytes;
    if (file.read_to_end(bytes, max_description_size) || bytes.size() > max_description_size) return std::nullopt;
    return bytes;
}

}  // namespace

std::vector<std::filesystem::path> search_directories(const EnvironmentLookup& env) {
    std::vector<std::filesystem::path> directories;
    if (auto terminfo = env("TERMINFO"); terminfo && !terminfo->empty()) {
        directories.push_back(platform::path_from_utf8(*terminfo));
    }
    // Once set, even to an empty value, this list replaces both the home directory and the system
    // directories below.
    if (auto list = env("TERMINFO_DIRS")) {
        std::string_view rest = *list;
        while (true) {
            const std::size_t separator = rest.find(platform::path_list_separator());
            const std::string_view entry = rest.substr(0, separator);
            // An empty entry stands for the default directory, so an empty list yields just that
            // one.
            directories.push_back(platform::path_from_utf8(entry.empty() ? default_directory : entry));
            // Must come before the prefix is removed: npos + 1 wraps to 0, which would remove
            // nothing and loop forever.
            if (separator == std::string_view::npos) break;
            rest.remove_prefix(separator + 1);
        }
        return directories;
    }
    if (auto home = env("HOME"); home && !home->empty()) {
        directories.push_back(platform::path_from_utf8(*home) / ".terminfo");
    }
    for (const char* directory :
         {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/boot/system/data/terminfo"}) {
        directories.emplace_back(directory);
    }
    return directories;
}

std::optional<std::filesystem::path> find_description_file(std::string_view term, const EnvironmentLookup& env) {
    if (!is_plain_file_name(term)) return std::nullopt;
    const std::string name(term);
    const std::string by_letter(1, term.front());
    // For "xterm" the subdirectories are "x" and then "78". Taking the first character relies on
    // the name check above, which refuses an empty name.
    const std::string by_code = hex_byte(static_cast<unsigned char>(term.front()));
    for (const auto& directory : search_directories(env)) {
        for (const auto& subdirectory : {by_letter, by_code}) {
            auto candidate = directory / subdirectory / name;
            if (is_readable_file(candidate)) return candidate;
        }
    }
    return std::nullopt;
}

std::optional<Description> load_description(std::string_view term, const EnvironmentLookup& env) {
    const auto path = find_description_file(term, env);
    if (!path) return std::nullopt;
    const auto bytes = read_capped(*path);
    if (!bytes) return std::nullopt;
    return parse_description(std::string_view(*bytes));
}

}  // namespace runner::terminfo
