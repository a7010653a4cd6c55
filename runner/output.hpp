// The runner's own reports go straight to the real standard output, never
// through std::cout (which may be capturing a case's output).
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace runner {

// A failed write or flush of a report or of the log file.
class OutputError : public std::runtime_error {
  public:
    explicit OutputError(const std::string& description) : std::runtime_error(description) {}
};

// A sink for report text. Each write() is one write of the whole text.
class Output {
  public:
    virtual ~Output() = default;
    virtual void write(std::string_view text) = 0;
    virtual void flush() {}
};

// The process's real standard output.
class StdoutOutput final : public Output {
  public:
    void write(std::string_view text) override;
};

// Keeps the text, for a document written elsewhere in one piece.
class TextOutput final : public Output {
  public:
    void write(std::string_view text) override { text_ += text; }
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

// Writes `text` to the real standard error, for the runner's messages on
// its way out: one that cannot take it is passed over, as the exit status
// still tells.
void write_to_stderr_if_possible(std::string_view text);

// Throws OutputError for `error`, described as failure records show errors.
[[noreturn]] void throw_output_error(const std::error_code& error);

}  // namespace runner
