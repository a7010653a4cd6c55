// Damaged copies of a real description must read as "no description" or as a
// well-formed one, and never crash (the sanitizer build runs these).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "runner/color/color_console.hpp"
#include "test_support.hpp"

namespace {

namespace ti = runner::terminfo;

// Compiled descriptions store the low byte first. The casts keep a byte of 0x80 or more from being
// sign-extended and spoiling the other half.
std::uint16_t get16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// The counterpart of get16, with the same byte order, used to plant wrong values in a header or an
// offset.
void put16(std::string& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xff);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

// Where the sections of a compiled description start.
struct Layout {
    std::size_t booleans_at;
    std::size_t numbers_at;
    // One 16-bit offset for each string capability, counted from table_at.
    std::size_t offsets_at;
    std::size_t table_at;
    // One past the last byte of the string table; the file may go on after it.
    std::size_t table_end;
};

// The header is six 16-bit fields, 12 bytes in all: magic, size of the names, then the counts of
// booleans, numbers and strings, and the size of the string table. Each section starts where the
// one before it ends. Nothing is checked against the length, so this is meant for an intact copy.
Layout layout_of(const std::string& bytes) {
    // Octal 01036 is the magic of the format with 32-bit numbers; otherwise they take 16 bits.
    const std::size_t number_width = get16(bytes, 0) == 01036 ? 4 : 2;
    Layout layout{};
    layout.booleans_at = 12 + get16(bytes, 2);
    layout.numbers_at = layout.booleans_at + get16(bytes, 4);
    // Numbers start at an even position. If the booleans end at 75, one padding byte follows and
    // the numbers start at 76.
    layout.numbers_at += layout.numbers_at % 2;
    layout.offsets_at = layout.numbers_at + get16(bytes, 6) * number_width;
    layout.table_at = layout.offsets_at + get16(bytes, 8) * 2u;
    layout.table_end = layout.table_at + get16(bytes, 10);
    return layout;
}

// Reads a damaged copy and, when it reads, uses it the way the writer does.
std::optional<ti::Description> read_and_use(const std::string& bytes) {
    // A description can parse and still hold strings that go wrong when evaluated, so reading
    // alone would not be enough. The sequences are discarded; what counts is that making them for
    // all eight colours does not crash.
    auto description = ti::parse_description(bytes);
    if (description) {
        ti::StaticVariables statics;
        for (int colour = 0; colour < 8; ++colour) {
            (void)runner::terminfo_color_sequences(*description, static_cast<runner::Color>(colour), statics);
        }
    }
    return description;
}

// Compares part by part, so a failure says which section differs.
void expect_same(const ti::Description& actual, const ti::Description& expected) {
    EXPECT_EQ(actual.names, expected.names);
    EXPECT_EQ(actual.booleans, expected.booleans);
    EXPECT_EQ(actual.numbers, expected.numbers);
    EXPECT_EQ(actual.strings, expected.strings);
}

// Both formats: xterm is stored with 16-bit numbers, xterm-256color with 32-bit.
class DamagedDescription : public ::testing::TestWithParam<const char*> {
  protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on a parsed
    // original and a valid layout. A missing description is a failure, not a skipped test.
    void SetUp() override {
        original_ = terminfo_test::installed_description_bytes(GetParam());
        ASSERT_FALSE(original_.empty()) << "no installed description of " << GetParam();
        layout_ = layout_of(original_);
        const auto parsed = ti::parse_description(original_);
        ASSERT_TRUE(parsed);
        intact_ = *parsed;
    }

    // Stays untouched; the tests damage copies of it.
    std::string original_;
    Layout layout_{};
    // The parse of the untouched bytes, which the other copies are compared with.
    ti::Description intact_;
};

// Makes sure that the damage tests start from the description they name. The colour count, 8 or
// 256, tells the two apart.
TEST_P(DamagedDescription, IntactCopyReadsWithTheExpectedFormat) {
    ASSERT_EQ(intact_.names.front(), GetParam());
    EXPECT_EQ(intact_.number(ti::number_index::max_colors), std::string(GetParam()) == "xterm" ? 8 : 256);
    EXPECT_EQ(intact_.string(ti::string_index::set_a_foreground).has_value(), true);
}

TEST_P(DamagedDescription, TruncatedBeforeTheEndOfTheStringTableReadsAsNone) {
    // Tries every shorter length, from no bytes at all to one byte short of the table's end.
    for (std::size_t length = 0; length < layout_.table_end; ++length) {
        EXPECT_FALSE(read_and_use(original_.substr(0, length))) << "truncated to " << length;
    }
}

TEST_P(DamagedDescription, TruncatedAfterTheStringTableKeepsEveryStandardCapability) {
    // What follows the string table is optional to the reader, so a cut anywhere in it must leave
    // the standard part as it was. The last round uses the complete copy.
    for (std::size_t length = layout_.table_end; length <= original_.size(); ++length) {
        const auto description = read_and_use(original_.substr(0, length));
        ASSERT_TRUE(description) << "truncated to " << length;
        expect_same(*description, intact_);
    }
}

TEST_P(DamagedDescription, HeaderAndSectionDamageReadsAsNone) {
    struct Damage {
        const char* what;
        std::function<void(std::string&)> apply;
    };
    // Offsets are two bytes each, hence the factor. This one is damaged because setting a
    // foreground colour relies on it.
    const std::size_t setaf_offset_at = layout_.offsets_at + 2 * ti::string_index::set_a_foreground;
    // Valid offsets run from 0 to one less than the size, so the size itself is the first bad one.
    const std::uint16_t table_size = get16(original_, 10);
    // 0x7fff is the largest positive signed 16-bit value, which makes a section run past the end
    // of the file. 0xffff and 0x8000 are -1 and -32768 when read as signed. The remaining entries
    // remove terminators or point a string outside the table.
    const std::vector<Damage> damages = {
        {"bad magic", [](std::string& b) { put16(b, 0, 0433); }},
        {"byte-swapped magic", [](std::string& b) { std::swap(b[0], b[1]); }},
        {"huge names size", [](std::string& b) { put16(b, 2, 0x7fff); }},
        {"huge boolean count", [](std::string& b) { put16(b, 4, 0x7fff); }},
        {"huge number count", [](std::string& b) { put16(b, 6, 0x7fff); }},
        {"huge string count", [](std::string& b) { put16(b, 8, 0x7fff); }},
        {"huge string table", [](std::string& b) { put16(b, 10, 0x7fff); }},
        {"negative string count", [](std::string& b) { put16(b, 8, 0xffff); }},
        {"negative string table", [](std::string& b) { put16(b, 10, 0x8000); }},
        {"empty names", [](std::string& b) { put16(b, 2, 0); }},
        {"names without NUL",
         [this](std::string& b) {
             for (std::size_t i = 12; i < layout_.booleans_at; ++i) {
                 if (b[i] == '\0') b[i] = 'n';
             }
         }},
        {"setaf offset at the table end", [=](std::string& b) { put16(b, setaf_offset_at, table_size); }},
        {"setaf offset far past the table", [=](std::string& b) { put16(b, setaf_offset_at, 0x7ffe); }},
        {"string table without NUL",
         [this](std::string& b) {
             // Every terminator in the table is overwritten, so no string in it has an end. The
             // damage after this one removes just the last.
             for (std::size_t i = layout_.table_at; i < layout_.table_end; ++i) {
                 if (b[i] == '\0') b[i] = 't';
             }
         }},
        {"last string unterminated", [this](std::string& b) { b[layout_.table_end - 1] = 't'; }},
    };
    for (const auto& damage : damages) {
        // Each damage gets a fresh copy, so that it alone must cause the refusal.
        std::string bytes = original_;
        damage.apply(bytes);
        EXPECT_FALSE(read_and_use(bytes)) << damage.what;
    }
}

// A section count smaller than the section shifts what follows: the reader
// refuses the description or reads no more entries than the count says,
// and never a string with a NUL inside.
TEST_P(DamagedDescription, SmallerCountsNeverReadPastTheCount) {
    // Byte positions of the header fields for the counts of booleans, numbers and strings, and for
    // the table size.
    for (const std::size_t field : {4u, 6u, 8u, 10u}) {
        const std::uint16_t count = get16(original_, field);
        for (std::uint16_t smaller : {0, 1, static_cast<int>(count / 2), count - 1}) {
            SCOPED_TRACE("field " + std::to_string(field) + " set to " + std::to_string(smaller));
            std::string bytes = original_;
            put16(bytes, field, smaller);
            const auto description = read_and_use(bytes);
            // Refusing the description is a correct answer too; the checks below apply to one that
            // was read.
            if (!description) continue;
            // The table size at position 10 limits no entry count, so for it just the strings are
            // checked.
            if (field == 4) {
                EXPECT_LE(description->booleans.size(), smaller);
            } else if (field == 6) {
                EXPECT_LE(description->numbers.size(), smaller);
            } else if (field == 8) {
                EXPECT_LE(description->strings.size(), smaller);
            }
            // A NUL inside a string would mean that the reader went past its terminator.
            for (const auto& string : description->strings) {
                if (string) {
                    EXPECT_EQ(string->find('\0'), std::string::npos);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RealDescriptions, DamagedDescription, ::testing::Values("xterm", "xterm-256color"),
                         [](const auto& info) {
                             // Test names may hold letters, digits and underscores, so
                             // xterm-256color becomes xterm_256color.
                             std::string name = info.param;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

}  // namespace
