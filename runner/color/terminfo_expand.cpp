/*
 * Interprets the "%" language of a capability string as a small stack machine. expand() builds an
 * Expander for each call, whose run() copies ordinary characters to the output and hands each "%"
 * to step(), which picks a handler by the next character. The handlers move one shared cursor
 * forward and pass values to each other through the operand stack. A false result from a handler
 * travels up to run(), which then drops the partial output. Only the upper-case variables outlive
 * a call, as they belong to the caller.
 */
#include "runner/color/terminfo_expand.hpp"

// GCC 12 at -O2 reports a false "may be used uninitialized" for the string
// alternative of the expander's std::variant values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <limits>
#include <vector>

namespace runner::terminfo {
namespace {

constexpr std::size_t max_stack_depth = 64;
constexpr std::size_t max_output_size = 64 * 1024;
// Bounds width and precision alike, so the digits summed up in read_count() cannot overflow an int
// and a short conversion cannot ask for a huge fill.
constexpr int max_field_width = 1024;
constexpr std::size_t parameter_count = 9;

// A width of 0 means no padding. The precision is optional because an explicit 0 differs from
// none: the value 0 prints as nothing with "%.0d" but as "0" with "%d".
struct FieldFormat {
    bool left = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    std::optional<int> precision;
    char conversion = 'd';
};

// Fills with spaces only; zeros have to go between sign and digits, so format_number() adds them
// before it calls this. The width comes from digits alone and is never negative, so the cast keeps
// its value.
std::string pad(std::string body, const FieldFormat& format) {
    const auto width = static_cast<std::size_t>(format.width);
    if (body.size() >= width) return body;
    const std::string fill(width - body.size(), ' ');
    return format.left ? body + fill : fill + body;
}

std::string format_number(std::int32_t value, const FieldFormat& format) {
    std::string sign;
    std::uint64_t magnitude = 0;
    unsigned base = 10;
    if (format.conversion == 'd') {
        // Widened to 64 bits before the negation, because -2147483648 has no positive counterpart
        // in 32 bits.
        magnitude = value < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(value))
                              : static_cast<std::uint64_t>(value);
        if (value < 0)
            sign = "-";
        else if (format.plus)
            sign = "+";
        else if (format.space)
            sign = " ";
    } else {
        // Octal and hexadecimal show the bits of the value, so -1 with "%x" gives "ffffffff".
        magnitude = static_cast<std::uint32_t>(value);
        base = format.conversion == 'o' ? 8 : 16;
    }
    const char* digit_chars = format.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string digits;
    // The lowest digit comes out first, so each one is put in front. The value 0 leaves the string
    // empty, and the next step decides whether a "0" is shown.
    for (std::uint64_t rest = magnitude; rest != 0; rest /= base)
        digits.insert(digits.begin(), digit_chars[rest % base]);
    if (digits.empty() && !(format.precision && *format.precision == 0)) digits = "0";
    // Precision is a minimum count of digits: 5 with precision 3 becomes "005".
    if (format.precision && digits.size() < static_cast<std::size_t>(*format.precision)) {
        digits.insert(0, static_cast<std::size_t>(*format.precision) - digits.size(), '0');
    }
    if (format.alternate) {
        // The octal mark is one leading zero, added only when the digits do not already start with
        // one: 8 becomes "010".
        if (format.conversion == 'o' && (digits.empty() || digits.front() != '0')) digits.insert(0, "0");
        // The prefix is kept in `sign` so that zero filling lands behind it: 255 with "%#06x"
        // gives "0x00ff".
        if (format.conversion == 'x' && magnitude != 0) sign = "0x";
        if (format.conversion == 'X' && magnitude != 0) sign = "0X";
    }
    const std::size_t length = sign.size() + digits.size();
    const auto width = static_cast<std::size_t>(format.width);
    // As in printf, left alignment or a precision switches zero filling off, and pad() then fills
    // the width with spaces.
    if (format.zero && !format.left && !format.precision && length < width) {
        digits.insert(0, width - length, '0');
    }
    return pad(sign + digits, format);
}

// Precision cuts first and width pads afterwards: "abcdef" with "%5.3s" becomes two spaces and
// "abc".
std::string format_string(std::string text, const FieldFormat& format) {
    if (format.precision && text.size() > static_cast<std::size_t>(*format.precision)) {
        text.resize(static_cast<std::size_t>(*format.precision));
    }
    return pad(std::move(text), format);
}

// Keeps the low 32 bits, so results wrap around instead of overflowing: 2147483647 + 1 gives
// -2147483648.
std::int32_t wrap(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// Serves one run() only, as cursor, stack and output are not reset. It holds a view of the text
// and a reference to the static variables, so both must outlive it.
class Expander {
  public:
    Expander(std::string_view text, std::span<const Parameter> parameters, StaticVariables& statics)
        : text_(text), statics_(statics) {
        // Parameters past the ninth are ignored, and missing ones keep the default value, the
        // number 0.
        for (std::size_t i = 0; i < parameter_count && i < parameters.size(); ++i) parameters_[i] = parameters[i];
    }

    std::optional<std::string> run() {
        while (at_ < text_.size()) {
            const char ch = text_[at_++];
            if (ch == '%' ? !step() : !emit(std::string(1, ch))) return std::nullopt;
        }
        return std::move(output_);
    }

  private:
    bool emit(const std::string& piece) {
        // Checked before appending, so the output never passes the limit; a piece that ends
        // exactly on it still fits.
        if (output_.size() + piece.size() > max_output_size) return false;
        output_ += piece;
        return true;
    }

    bool push(Parameter value) {
        if (stack_.size() >= max_stack_depth) return false;
        stack_.push_back(std::move(value));
        return true;
    }

    // An empty stack or a value of the other kind reads as 0 or "", as
    // terminals' own libraries do.
    std::int32_t pop_number() {
        if (stack_.empty()) return 0;
        Parameter top = std::move(stack_.back());
        stack_.pop_back();
        // The value has already left the stack, so one of the wrong kind is used up as well and
        // the depth falls the same way.
        const auto* number = std::get_if<std::int32_t>(&top);
        return number ? *number : 0;
    }

    std::string pop_string() {
        if (stack_.empty()) return {};
        Parameter top = std::move(stack_.back());
        stack_.pop_back();
        auto* text = std::get_if<std::string>(&top);
        return text ? std::move(*text) : std::string();
    }

    static bool one_of(char op, std::string_view ops) { return ops.find(op) != std::string_view::npos; }

    // One "%" operation; `at_` is just past the "%".
    bool step() {
        // A "%" at the very end of the text is malformed, as is an operation found in none of the
        // sets below. The sets share no character, so their order does not matter.
        if (at_ >= text_.size()) return false;
        const char op = text_[at_++];
        if (one_of(op, "%cdoxXs:# .0123456789")) return write_operation(op);
        if (one_of(op, "pPg'{l")) return stack_operation(op);
        if (one_of(op, "+-*/m&|^=><AO!~i")) return arithmetic(op);
        if (one_of(op, "?;te")) return conditional(op);
        return false;
    }

    // "%%", "%c" and the printf-like conversions, with or without a field format.
    bool write_operation(char op) {
        if (op == '%') return emit("%");
        if (op == 'c') {
            // Only the low byte is kept: 321 writes "A" (65), and 256 counts as a NUL just like 0.
            auto byte = static_cast<char>(pop_number());
            // A NUL would end the sequence early on terminals that read C strings.
            if (byte == '\0') byte = static_cast<char>(0x80);
            return emit(std::string(1, byte));
        }
        if (one_of(op, "doxXs")) {
            FieldFormat format;
            format.conversion = op;
            return convert(format);
        }
        // This character is already part of the field format, so the cursor steps back for
        // read_field_format() to read it again.
        --at_;
        const auto format = read_field_format();
        return format && convert(*format);
    }

    // Parameters, variables, constants and a string's length onto the stack
    // ("%P" takes a value off it into a variable).
    bool stack_operation(char op) {
        switch (op) {
            case 'p':
                // Digits count from 1: "%p1" reads element 0, and "%p0" is refused.
                if (at_ >= text_.size() || text_[at_] < '1' || text_[at_] > '9') return false;
                return push(parameters_[static_cast<std::size_t>(text_[at_++] - '1')]);
            case 'P':
            case 'g': return variable(op == 'P');
            case '\'': {
                // Both the quoted character and its closing quote must be there.
                if (at_ + 1 >= text_.size() || text_[at_ + 1] != '\'') return false;
                // Taken as unsigned so that a byte above 127 pushes a positive code, such as 233
                // for 0xE9.
                const auto value = static_cast<unsigned char>(text_[at_]);
                at_ += 2;
                return push(static_cast<std::int32_t>(value));
            }
            case '{': return integer_constant();
            default:  // 'l'
                // Takes the string off the stack and leaves its length, capped so that the cast
                // cannot go out of range.
                return push(static_cast<std::int32_t>(std::min<std::size_t>(pop_string().size(), max_output_size)));
        }
    }

    // Operators on the stack's numbers, and "%i" on the first two parameters.
    bool arithmetic(char op) {
        switch (op) {
            case '!': return push(static_cast<std::int32_t>(pop_number() == 0));
            case '~': return push(static_cast<std::int32_t>(~pop_number()));
            case 'i':
                // Changes the expander's own copies, so "%p1" and "%p2" read the raised values
                // from here on, while values already pushed stay as they were. Row 4 and column 9
                // become 5 and 10; a string parameter is left alone.
                for (std::size_t i = 0; i < 2; ++i) {
                    if (auto* number = std::get_if<std::int32_t>(&parameters_[i]))
                        *number = wrap(std::int64_t{*number} + 1);
                }
                return true;
            default: {
                // The right operand was pushed last and comes off first: "%p1%p2%-" is the first
                // parameter minus the second.
                const std::int32_t right = pop_number();
                const std::int32_t left = pop_number();
                return push(binary(op, left, right));
            }
        }
    }

    // "%?" and "%;" only mark a conditional's bounds; "%t" and "%e" choose
    // the branch.
    bool conditional(char op) {
        // With "%?%p1%tA%eB%;", a 0 makes "%t" jump past "%e", so "B" is written. Otherwise "A" is
        // written and "%e" is then met at the end of the taken branch, so everything up to "%;" is
        // skipped.
        if (op == 't' && pop_number() == 0) skip_branch(true);
        if (op == 'e') skip_branch(false);
        return true;
    }

    static std::int32_t binary(char op, std::int32_t left, std::int32_t right) {
        const std::int64_t a = left;
        const std::int64_t b = right;
        switch (op) {
            case '+': return wrap(a + b);
            case '-': return wrap(a - b);
            case '*': return wrap(a * b);
            // Division by zero gives 0 instead of trapping. The 64-bit operands matter here too:
            // -2147483648 / -1 does not fit 32 bits and is wrapped after the division.
            case '/': return b == 0 ? 0 : wrap(a / b);
            case 'm': return b == 0 ? 0 : wrap(a % b);
            case '&': return left & right;
            case '|': return left | right;
            case '^': return left ^ right;
            case '=': return left == right;
            case '>': return left > right;
            case '<': return left < right;
            case 'A': return left != 0 && right != 0;
            default:  // 'O'
                return left != 0 || right != 0;
        }
    }

    bool variable(bool set) {
        if (at_ >= text_.size()) return false;
        const char name = text_[at_++];
        Parameter* slot = nullptr;
        if (name >= 'a' && name <= 'z')
            slot = &dynamic_[static_cast<std::size_t>(name - 'a')];
        else if (name >= 'A' && name <= 'Z')
            slot = &statics_.values[static_cast<std::size_t>(name - 'A')];
        else
            return false;
        // Reading pushes a copy, so a variable can be read repeatedly.
        if (!set) return push(*slot);
        // Setting from an empty stack stores 0, in line with pop_number().
        if (stack_.empty())
            *slot = std::int32_t{0};
        else {
            *slot = std::move(stack_.back());
            stack_.pop_back();
        }
        return true;
    }

    bool integer_constant() {
        std::int64_t value = 0;
        while (at_ < text_.size() && text_[at_] != '}') {
            const char digit = text_[at_++];
            if (digit < '0' || digit > '9') return false;
            value = value * 10 + (digit - '0');
            // Tested after each digit, so the 64-bit sum cannot overflow however long the constant
            // is. "%{}" pushes 0, and a minus sign is refused as a non-digit.
            if (value > std::numeric_limits<std::int32_t>::max()) return false;
        }
        if (at_ >= text_.size()) return false;
        ++at_;  // the "}"
        return push(static_cast<std::int32_t>(value));
    }

    // Reads [[:]flags][width[.precision]]conversion; "-" and "+" are flags
    // only after ":", as alone they are operators.
    std::optional<FieldFormat> read_field_format() {
        FieldFormat format;
        const bool colon = text_[at_] == ':';
        if (colon) ++at_;
        // Flags may come in any order and repeat. A "0" here is a flag, while one after another
        // digit belongs to the width: "%05d" is zero filling with width 5, "%10d" is plain width
        // 10.
        for (; at_ < text_.size(); ++at_) {
            const char flag = text_[at_];
            if (colon && flag == '-')
                format.left = true;
            else if (colon && flag == '+')
                format.plus = true;
            else if (flag == '#')
                format.alternate = true;
            else if (flag == ' ')
                format.space = true;
            else if (flag == '0')
                format.zero = true;
            else
                break;
        }
        const auto width = read_count();
        if (!width) return std::nullopt;
        format.width = *width;
        // A "." without digits means precision 0.
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            format.precision = read_count();
            if (!format.precision) return std::nullopt;
        }
        if (at_ >= text_.size()) return std::nullopt;
        format.conversion = text_[at_++];
        // Unlike a bare "%c", a "c" after a field format is refused.
        if (std::string_view("doxXs").find(format.conversion) == std::string_view::npos) return std::nullopt;
        return format;
    }

    // Without digits the count is 0; nothing is returned only when the number exceeds the limit.
    std::optional<int> read_count() {
        int count = 0;
        while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            count = count * 10 + (text_[at_++] - '0');
            if (count > max_field_width) return std::nullopt;
        }
        return count;
    }

    bool convert(const FieldFormat& format) {
        if (format.conversion == 's') return emit(format_string(pop_string(), format));
        return emit(format_number(pop_number(), format));
    }

    // Skips a branch of a conditional not taken: to just past the matching
    // "%e" (when `to_else`) or "%;", stepping over nested conditionals.
    void skip_branch(bool to_else) {
        // Counts the conditionals opened inside the skipped text, so that their "%e" and "%;" do
        // not end the skip. The end of the text ends it too.
        int depth = 0;
        while (at_ < text_.size()) {
            if (text_[at_++] != '%' || at_ >= text_.size()) continue;
            const char op = text_[at_++];
            if (op == '?') {
                ++depth;
            } else if (op == ';') {
                // Stops here even when looking for "%e", because a conditional may have no else
                // part.
                if (depth == 0) return;
                --depth;
            } else if (op == 'e' && depth == 0 && to_else) {
                return;
            } else if (op == '\'') {
                // Steps over the quoted character and its closing quote, so that the "%" in "%'%'"
                // is not taken for the start of an operation.
                at_ = std::min(at_ + 2, text_.size());
            } else if (op == '{') {
                const std::size_t close = text_.find('}', at_);
                at_ = close == std::string_view::npos ? text_.size() : close + 1;
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::string output_;
    std::vector<Parameter> stack_;
    // Copies, because "%i" changes them.
    std::array<Parameter, parameter_count> parameters_{};
    std::array<Parameter, 26> dynamic_{};
    StaticVariables& statics_;
};

}  // namespace

std::optional<std::string> expand(std::string_view capability, std::span<const Parameter> parameters,
                                  StaticVariables& statics) {
    return Expander(capability, parameters, statics).run();
}

std::optional<std::string> expand(std::string_view capability, std::span<const Parameter> parameters) {
    // Upper-case variables start at 0 here and are forgotten on return.
    StaticVariables statics;
    return expand(capability, parameters, statics);
}

std::string strip_delays(std::string_view sequence) {
    std::string result;
    std::size_t at = 0;
    while (at < sequence.size()) {
        if (sequence.compare(at, 2, "$<") == 0) {
            const std::size_t close = sequence.find('>', at + 2);
            if (close != std::string_view::npos) {
                const std::string_view inside = sequence.substr(at + 2, close - at - 2);
                // Only a non-empty mark of digits, ".", "*" and "/" is dropped: "$<5/>" vanishes,
                // while "$<x>" is copied as text.
                const bool is_delay = !inside.empty() &&
                                      inside.find_first_not_of("0123456789.*/") == std::string_view::npos;
                if (is_delay) {
                    at = close + 1;
                    continue;
                }
            }
        }
        // Copies a single character, even at an unaccepted "$<", so a real mark further on is
        // still found: "$<$<5>" leaves "$<".
        result += sequence[at++];
    }
    return result;
}

}  // namespace runner::terminfo
