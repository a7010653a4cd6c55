/*
 * Decodes a compiled terminfo entry held in memory into names, booleans, numbers and strings. A
 * 12-byte header gives the size of each section; parse works out where the sections lie and checks
 * the end of the last one against the input before reading any of them. Input that fails a check
 * gives nothing, not a partial description. Lookups then go by capability index, and an index past
 * the end counts as absent.
 */
#include "runner/color/terminfo_description.hpp"

namespace runner::terminfo {
namespace {

constexpr int legacy_magic = 0432;
constexpr int extended_number_magic = 01036;
constexpr std::size_t header_size = 12;

// Little-endian 16-bit signed value at `at`; the caller has checked the bounds.
std::int16_t read_int16(const unsigned char* at) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
}

// Each byte is made unsigned before its shift, because at[3] << 24 as an int could run into the
// sign bit. Four 0xff bytes give -1.
std::int32_t read_int32(const unsigned char* at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
                                     (static_cast<std::uint32_t>(at[2]) << 16) |
                                     (static_cast<std::uint32_t>(at[3]) << 24));
}

std::vector<std::string> split_names(std::string_view names) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = names.find('|', start);
        // `xterm|xterm color` gives `xterm` and `xterm color`. For the last name bar is npos, and
        // substr cuts the oversized count at the end of the text.
        result.emplace_back(names.substr(start, bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return result;
}

std::optional<Description> parse(const unsigned char* data, std::size_t size) {
    // Empty input, whose data pointer may be null, returns here before the first read.
    if (size < header_size || size > max_description_size) return std::nullopt;
    const int magic = read_int16(data);
    if (magic != legacy_magic && magic != extended_number_magic) return std::nullopt;
    // Only the numbers change width with the magic; header fields and string offsets are 16-bit in
    // both formats.
    const std::size_t number_width = magic == legacy_magic ? 2 : 4;

    const int names_size = read_int16(data + 2);
    const int boolean_count = read_int16(data + 4);
    const int number_count = read_int16(data + 6);
    const int string_count = read_int16(data + 8);
    const int table_size = read_int16(data + 10);
    if (names_size <= 0 || boolean_count < 0 || number_count < 0 || string_count < 0 || table_size < 0) {
        return std::nullopt;
    }

    // All sizes are below 2^15, so these sums cannot overflow.
    const std::size_t names_at = header_size;
    const std::size_t booleans_at = names_at + static_cast<std::size_t>(names_size);
    std::size_t numbers_at = booleans_at + static_cast<std::size_t>(boolean_count);
    // With 15 bytes of names and 2 booleans, 12 + 15 + 2 = 29 becomes 30.
    if (numbers_at % 2 != 0) ++numbers_at;  // numbers start on an even offset
    const std::size_t offsets_at = numbers_at + static_cast<std::size_t>(number_count) * number_width;
    const std::size_t table_at = offsets_at + static_cast<std::size_t>(string_count) * 2;
    const std::size_t table_end = table_at + static_cast<std::size_t>(table_size);
    // This one check covers the reads from every section below, as table_end is the largest
    // offset. Bytes after the table are accepted and ignored.
    if (table_end > size) return std::nullopt;

    Description description;
    const auto* names_begin = reinterpret_cast<const char*>(data + names_at);
    const std::string_view names_field(names_begin, static_cast<std::size_t>(names_size));
    const std::size_t names_end = names_field.find('\0');
    if (names_end == std::string_view::npos) return std::nullopt;
    description.names = split_names(names_field.substr(0, names_end));

    description.booleans.reserve(static_cast<std::size_t>(boolean_count));
    for (int i = 0; i < boolean_count; ++i) {
        description.booleans.push_back(data[booleans_at + static_cast<std::size_t>(i)] == 1);
    }

    description.numbers.reserve(static_cast<std::size_t>(number_count));
    for (int i = 0; i < number_count; ++i) {
        const unsigned char* at = data + numbers_at + static_cast<std::size_t>(i) * number_width;
        description.numbers.push_back(number_width == 2 ? read_int16(at) : read_int32(at));
    }

    const std::string_view table(reinterpret_cast<const char*>(data + table_at), static_cast<std::size_t>(table_size));
    description.strings.reserve(static_cast<std::size_t>(string_count));
    for (int i = 0; i < string_count; ++i) {
        const int offset = read_int16(data + offsets_at + static_cast<std::size_t>(i) * 2);
        if (offset < 0) {  // -1 absent, -2 cancelled
            description.strings.emplace_back();
            continue;
        }
        const auto start = static_cast<std::size_t>(offset);
        // The offset comes from the input, so both its start and a closing NUL inside the table
        // are checked; one bad offset rejects the whole description. An offset that points at a
        // NUL gives an empty string, which is present, unlike an absent one.
        if (start >= table.size()) return std::nullopt;
        const std::size_t end = table.find('\0', start);
        if (end == std::string_view::npos) return std::nullopt;
        description.strings.emplace_back(std::string(table.substr(start, end - start)));
    }
    return description;
}

}  // namespace

std::optional<std::int32_t> Description::number(std::size_t index) const {
    // Negative values are stored as they were read and become absent only here.
    if (index >= numbers.size() || numbers[index] < 0) return std::nullopt;
    return numbers[index];
}

// The view points into this Description, so it must not outlive it or a change to its strings.
std::optional<std::string_view> Description::string(std::size_t index) const {
    if (index >= strings.size() || !strings[index]) return std::nullopt;
    return std::string_view(*strings[index]);
}

std::optional<Description> parse_description(std::span<const std::byte> bytes) {
    return parse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::optional<Description> parse_description(std::string_view bytes) {
    return parse(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace runner::terminfo
