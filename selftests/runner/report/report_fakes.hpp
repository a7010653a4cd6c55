// An Output that keeps what was written, and a ColorWriter that brackets
// each coloured word with its colour, so tests see exactly what was coloured.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "runner/color/color.hpp"
#include "runner/output.hpp"
#include "runner/report/reporter.hpp"

namespace reporter_test {

// Each write goes into two strings and a flush empties just one of them. text() therefore still
// holds the whole run after any number of flushes, while unflushed() holds what a reader of the
// real stream might not see yet.
class CapturingOutput final : public runner::Output {
  public:
    void write(std::string_view text) override {
        text_ += text;
        unflushed_ += text;
    }
    void flush() override { unflushed_.clear(); }

    const std::string& text() const { return text_; }
    // Text written since the last flush.
    const std::string& unflushed() const { return unflushed_; }

  private:
    std::string text_;
    std::string unflushed_;
};

// Both methods throw, so an operation fails whether it reaches the output through a write or only
// through a flush.
class FailingOutput final : public runner::Output {
  public:
    void write(std::string_view) override { throw runner::OutputError("broken pipe"); }
    void flush() override { throw runner::OutputError("broken pipe"); }
};

class BracketingColorWriter final : public runner::ColorWriter {
  public:
    // The colour becomes part of the text: "ok" in green is captured as "[green:ok]". The flush
    // also covers plain text written earlier, so after a coloured word only what follows it can be
    // left unflushed.
    void write_colored(runner::Output& out, std::string_view text, runner::Color color) override {
        out.write("[" + std::string(name_of(color)) + ":" + std::string(text) + "]");
        out.flush();
    }

  private:
    static std::string_view name_of(runner::Color color) {
        switch (color) {
            case runner::Color::red: return "red";
            case runner::Color::green: return "green";
            case runner::Color::yellow: return "yellow";
            // Any further colour still shows up as "[other:...]", so an unexpected one breaks the
            // text comparison instead of passing unseen.
            default: return "other";
        }
    }
};

inline std::unique_ptr<runner::ColorWriter> bracketing() { return std::make_unique<BracketingColorWriter>(); }

inline runner::CaseEntry named(std::string_view name) {
    runner::CaseEntry entry;
    entry.name = name;
    return entry;
}

// Fields not set here, such as exec_time, keep their defaults; a test that needs a time sets it on
// the returned record.
inline runner::CompletedCase completed(runner::CaseEntry entry, runner::ResultKind kind = runner::ResultKind::passed,
                                       std::string output = {}) {
    runner::CompletedCase result;
    result.entry = std::move(entry);
    result.result.kind = kind;
    result.output = std::move(output);
    return result;
}

inline runner::FinishedCase finished(std::string_view name, std::string output = {}) {
    return {named(name), std::move(output)};
}

inline std::chrono::nanoseconds millis(long long count) { return std::chrono::milliseconds(count); }

}  // namespace reporter_test
