/*
 * Escapes text byte by byte in one pass; the surrounding quotes are left to the caller.
 */
#include "runner/report/json_escape.hpp"

namespace runner {

std::string escape_json(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the `< 0x20` test,
        // breaking UTF-8 sequences.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': escaped += "\\\""; break;
            case '\\': escaped += "\\\\"; break;
            case '\b': escaped += "\\b"; break;
            case '\t': escaped += "\\t"; break;
            case '\n': escaped += "\\n"; break;
            case '\f': escaped += "\\f"; break;
            case '\r': escaped += "\\r"; break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    escaped += "\\u00";
                    escaped += kHex[byte >> 4];
                    escaped += kHex[byte & 0x0F];
                } else {
                    escaped += c;
                }
        }
    }
    return escaped;
}

}  // namespace runner
