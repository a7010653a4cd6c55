// The pieces of the console colour writer: sequences from a terminfo
// description, Windows console attributes, and a factory whose environment
// and console can be given (make_console_color_writer() uses the real ones).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "runner/color/color.hpp"
#include "runner/color/terminfo_expand.hpp"
#include "runner/color/terminfo_search.hpp"

namespace runner {

// What is written around a coloured text on a terminal.
struct ColorSequences {
    std::string set_color;
    std::string restore;
};

// The sequence that restores the normal colours: sgr0, else sgr with all
// parameters 0, else op; nothing when the terminal has none of them.
std::optional<std::string> terminfo_restore_sequence(const terminfo::Description& description,
                                                     terminfo::StaticVariables& statics);

// setaf expanded for `color` and the restore sequence. Nothing when the
// terminal cannot show the colour or cannot restore the normal colours.
std::optional<ColorSequences> terminfo_color_sequences(const terminfo::Description& description, Color color,
                                                       terminfo::StaticVariables& statics);
std::optional<ColorSequences> terminfo_color_sequences(const terminfo::Description& description, Color color);

// The plain 8-colour ANSI description: used under mintty when TERM names
// none, and wherever ANSI colour is the default without a TERM.
terminfo::Description builtin_ansi_description();

// The console text attributes showing `color` in the foreground, over the
// background of `original`.
std::uint16_t console_attributes_for(Color color, std::uint16_t original);

// The writer for a console whose text attributes are `console_attributes`
// (nothing: not a Windows console) in the environment `env`. With
// `ansi_without_term`, output that is no console and has no TERM gets the
// plain ANSI sequences; otherwise it stays uncoloured.
std::unique_ptr<ColorWriter> make_console_color_writer(const EnvironmentLookup& env,
                                                       std::optional<std::uint16_t> console_attributes,
                                                       bool ansi_without_term = false);

}  // namespace runner
