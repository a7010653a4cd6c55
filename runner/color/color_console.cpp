/*
 * Chooses how coloured text is written and does so in one of two ways: by changing the Windows
 * console's attributes around the text, or by putting a terminal's escape sequences before and
 * after it. The factory decides once, from the console attributes and environment it is given. The
 * terminfo writer then builds its sequences from its description at each write, and writes the
 * text alone when it cannot get both the colour and the way back.
 */
#include "runner/color/color_console.hpp"

#include <array>
#include <utility>

#include "platform/console.hpp"
#include "platform/environment.hpp"

namespace runner {
namespace {

namespace ti = terminfo;

// Gives nothing when the capability cannot be expanded. Delays are stripped from the expanded
// text, not from the capability.
std::optional<std::string> expanded(std::string_view capability, std::span<const ti::Parameter> parameters,
                                    ti::StaticVariables& statics) {
    auto sequence = ti::expand(capability, parameters, statics);
    if (!sequence) return std::nullopt;
    return ti::strip_delays(*sequence);
}

// Changes the console's text attributes around each coloured text.
class ConsoleAttributeWriter final : public ColorWriter {
  public:
    explicit ConsoleAttributeWriter(std::uint16_t original) : original_(original) {}

    void write_colored(Output& out, std::string_view text, Color color) override {
        // Text written before the change must keep the colour it was written in.
        out.flush();
        // A console that refuses the change still gets the text, uncoloured.
        (void)platform::set_console_text_attributes(console_attributes_for(color, original_));
        // The text must be flushed while the colour is still set, because attributes apply to what
        // reaches the console from then on. If writing fails, the original attributes are put back
        // before the exception goes on; otherwise later output would stay coloured.
        try {
            out.write(text);
            out.flush();
        } catch (...) {
            (void)platform::set_console_text_attributes(original_);
            throw;
        }
        (void)platform::set_console_text_attributes(original_);
    }

  private:
    std::uint16_t original_;
};

// Writes a terminal's own colour sequences into the output around the text.
class TerminfoWriter final : public ColorWriter {
  public:
    explicit TerminfoWriter(ti::Description description) : description_(std::move(description)) {}

    void write_colored(Output& out, std::string_view text, Color color) override {
        const auto sequences = terminfo_color_sequences(description_, color, statics_);
        if (!sequences) {
            out.write(text);
        } else {
            std::string piece;
            piece.reserve(sequences->set_color.size() + text.size() + sequences->restore.size());
            piece.append(sequences->set_color).append(text).append(sequences->restore);
            out.write(piece);
        }
        out.flush();
    }

  private:
    ti::Description description_;
    // Terminfo's static variables keep their values from one expansion to the next, so they belong
    // to the writer and not to a single write.
    ti::StaticVariables statics_;
};

// Windows console attribute bits (blue 1, green 2, red 4) of colours 0 to 7.
constexpr std::array<std::uint16_t, 8> console_color_bits = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

// A capability that is present but fails to expand is treated like a missing one, and the next is
// tried. The nine parameters of sgr each stand for one attribute, so all zeros turn everything
// off.
std::optional<std::string> terminfo_restore_sequence(const ti::Description& description, ti::StaticVariables& statics) {
    if (auto sgr0 = description.string(ti::string_index::exit_attribute_mode)) {
        if (auto sequence = expanded(*sgr0, {}, statics)) return sequence;
    }
    if (auto sgr = description.string(ti::string_index::set_attributes)) {
        const std::array<ti::Parameter, 9> all_off{};
        if (auto sequence = expanded(*sgr, all_off, statics)) return sequence;
    }
    if (auto op = description.string(ti::string_index::orig_pair)) {
        if (auto sequence = expanded(*op, {}, statics)) return sequence;
    }
    return std::nullopt;
}

std::optional<ColorSequences> terminfo_color_sequences(const ti::Description& description, Color color,
                                                       ti::StaticVariables& statics) {
    const auto number = static_cast<int>(color);
    const int colors = description.number(ti::number_index::max_colors).value_or(0);
    // Numbers start at 0, so a count of 8 allows 0 to 7. A description without a count gives 0
    // here, which refuses even black.
    if (number >= colors) return std::nullopt;
    const auto setaf = description.string(ti::string_index::set_a_foreground);
    if (!setaf) return std::nullopt;

    const std::array<ti::Parameter, 1> parameters = {static_cast<std::int32_t>(number)};
    auto set_color = expanded(*setaf, parameters, statics);
    if (!set_color) return std::nullopt;
    // Without a way back the colour would spill into later output, so the colour is given up as
    // well.
    auto restore = terminfo_restore_sequence(description, statics);
    if (!restore) return std::nullopt;
    return ColorSequences{std::move(*set_color), std::move(*restore)};
}

std::optional<ColorSequences> terminfo_color_sequences(const ti::Description& description, Color color) {
    ti::StaticVariables statics;
    return terminfo_color_sequences(description, color, statics);
}

ti::Description builtin_ansi_description() {
    ti::Description description;
    description.names = {"mintty"};
    // number() reads -1 as absent, so the slots below max_colors stay unset, as do the strings not
    // assigned here. The resize makes room for both strings only while exit_attribute_mode is the
    // lower index. For green, `%p1%d` prints parameter 1, so the sequence is ESC followed by
    // `[32m`.
    description.numbers.assign(ti::number_index::max_colors + 1, -1);
    description.numbers[ti::number_index::max_colors] = 8;
    description.strings.resize(ti::string_index::set_a_foreground + 1);
    description.strings[ti::string_index::set_a_foreground] = "\x1b[3%p1%dm";
    description.strings[ti::string_index::exit_attribute_mode] = "\x1b[0m";
    return description;
}

std::uint16_t console_attributes_for(Color color, std::uint16_t original) {
    // The low four bits are the foreground with its intensity bit; they are replaced and the rest
    // is kept. Red over 0x17 gives 0x10 | 4 = 0x14, still on a blue background.
    const auto foreground = console_color_bits[static_cast<std::size_t>(color)];
    return static_cast<std::uint16_t>((original & 0xfff0u) | foreground);
}

std::unique_ptr<ColorWriter> make_console_color_writer(const EnvironmentLookup& env,
                                                       std::optional<std::uint16_t> console_attributes,
                                                       bool ansi_without_term) {
    // A Windows console wins even if TERM is set. A TERM whose description cannot be loaded falls
    // through to the mintty check and then to the plain writer, since the last ANSI case requires
    // TERM to be absent.
    if (console_attributes) return std::make_unique<ConsoleAttributeWriter>(*console_attributes);
    const auto term = env("TERM");
    if (term) {
        if (auto description = ti::load_description(*term, env)) {
            return std::make_unique<TerminfoWriter>(std::move(*description));
        }
    }
    if (env("MSYSCON") == "mintty.exe") return std::make_unique<TerminfoWriter>(builtin_ansi_description());
    // Colour asked for on a pipe or file, with no TERM (the normal case on
    // Windows): ANSI sequences, which Windows terminals and CI log viewers
    // show; console attributes would mean nothing there.
    if (!term && ansi_without_term) return std::make_unique<TerminfoWriter>(builtin_ansi_description());
    return make_plain_writer();
}

std::unique_ptr<ColorWriter> make_console_color_writer() {
    return make_console_color_writer(platform::get_env, platform::console_text_attributes(),
                                     platform::ansi_color_without_terminal_description());
}

}  // namespace runner
