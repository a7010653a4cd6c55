#include "platform/absolute_path.hpp"

namespace platform {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Length of the name at the start of `text`, up to the next separator.
std::size_t component_length(std::string_view text) {
    std::size_t length = 0;
    while (length < text.size() && !is_separator(text[length])) ++length;
    return length;
}

}  // namespace

bool is_absolute_path(std::string_view path) {
    if (path.size() >= 3 && is_ascii_letter(path[0]) && path[1] == ':' && is_separator(path[2])) return true;
    if (path.size() < 2 || !is_separator(path[0]) || !is_separator(path[1])) return false;
    const std::string_view rest = path.substr(2);
    // \\?\ (no parsing of what follows) and \\.\ (the device namespace):
    // something must follow the prefix.
    if (rest.size() >= 2 && (rest[0] == '?' || rest[0] == '.') && is_separator(rest[1])) return rest.size() > 2;
    // \\server\share: both named.
    const std::size_t server = component_length(rest);
    if (server == 0 || server == rest.size()) return false;
    return component_length(rest.substr(server + 1)) > 0;
}

}  // namespace platform
