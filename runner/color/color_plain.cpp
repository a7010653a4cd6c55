/*
 * Writes the text unchanged and flushes it, ignoring the colour, so callers can use it like a
 * colouring writer.
 */
#include "runner/color/color.hpp"

#include "platform/console.hpp"
namespace runner {
namespace {

class PlainWriter final : public ColorWriter {
  public:
    void write_colored(Output& out, std::string_view text, Color) override {
        out.write(text);
        out.flush();
    }
};

}  // namespace

std::unique_ptr<ColorWriter> make_plain_writer() { return std::make_unique<PlainWriter>(); }

}  // namespace runner
