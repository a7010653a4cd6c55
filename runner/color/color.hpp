// How a coloured word reaches the console: escape sequences from the
// terminal's terminfo description, Windows console text attributes, or none.
#pragma once

#include <memory>
#include <string_view>

#include "runner/output.hpp"

namespace runner {

// The eight basic colours, numbered as terminals number them.
enum class Color : int {
    black = 0,
    red = 1,
    green = 2,
    yellow = 3,
    blue = 4,
    magenta = 5,
    cyan = 6,
    white = 7,
};

class ColorWriter {
  public:
    virtual ~ColorWriter() = default;
    // Switches the foreground to `color`, writes `text`, restores the normal
    // colours and flushes. Writes the text alone when no colour can be shown.
    virtual void write_colored(Output& out, std::string_view text, Color color) = 0;
};

// A writer that never colours.
std::unique_ptr<ColorWriter> make_plain_writer();

// The writer for this console: the Windows console when standard output is
// one, else the terminfo description named by TERM (or the built-in one under
// mintty), else plain.
std::unique_ptr<ColorWriter> make_console_color_writer();

}  // namespace runner
