#include "tests/tool_transcript.hpp"

#include <algorithm>
#include <cstdio>

#include "runner/utf8.hpp"
#include "tests/quoted_text.hpp"

namespace hook_chain {
namespace {

// Each line of a text set off by "  | ", so that where it starts and ends
// stays plain whatever it holds.
std::string indented(std::string_view text) {
    std::string result;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        result += "  | ";
        result += text.substr(start, stop - start);
        result += '\n';
        start = stop + 1;
    }
    return result;
}

// A little more of each end than a quote shows, so that a UTF-8 sequence
// cut at either end of the quote is still whole.
constexpr std::size_t end_bytes = quoted_end_bytes + 8;

std::string block(std::string_view title, std::uint64_t size, const std::string& quoted) {
    return std::string(title) + ": " + std::to_string(size) + " bytes\n" + indented(quoted);
}

std::string joined(const std::vector<std::string>& args) {
    std::string result;
    for (const std::string& arg : args) {
        if (!result.empty()) result += ' ';
        result += arg;
    }
    return result.empty() ? std::string("(none)") : result;
}

}  // namespace

void ToolTranscript::OutputEnds::append(std::string_view bytes) {
    size_ += bytes.size();
    if (tail_.empty() && head_.size() + bytes.size() <= 2 * end_bytes) {
        head_.append(bytes);
        return;
    }
    if (tail_.empty() && head_.size() > end_bytes) {
        tail_ = head_.substr(end_bytes);
        head_.resize(end_bytes);
    }
    const std::size_t to_head = std::min(end_bytes - std::min(end_bytes, head_.size()), bytes.size());
    head_.append(bytes.substr(0, to_head));
    tail_.append(bytes.substr(to_head));
    // Trimmed now and then, so that each byte is moved a bounded number of times.
    if (tail_.size() > 4 * end_bytes) tail_.erase(0, tail_.size() - end_bytes);
}

std::string ToolTranscript::OutputEnds::quoted() const {
    if (tail_.empty()) return quoted_text(runner::utf8_lossy(head_));
    const std::size_t tail_kept = std::min(tail_.size(), end_bytes);
    const std::string ends = head_ + tail_.substr(tail_.size() - tail_kept);
    return quoted_text(runner::utf8_lossy(ends), size_ - ends.size());
}

std::string seconds_text(std::chrono::nanoseconds duration) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", std::chrono::duration<double>(duration).count());
    return text;
}

std::size_t ToolTranscript::begin_run(const std::vector<std::string>& args, const Variables& variables,
                                      std::string_view input) {
    std::lock_guard lock(mutex_);
    runs_.push_back(Run{.args = args,
                        .variables = variables,
                        .input = std::string(input),
                        .started = Clock::now(),
                        .out = {},
                        .err = {},
                        .ended = false,
                        .ending = {},
                        .duration = {}});
    return runs_.size() - 1;
}

void ToolTranscript::add_output(std::size_t run, bool standard_error, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    (standard_error ? runs_[run].err : runs_[run].out).append(bytes);
}

void ToolTranscript::end_run(std::size_t run, std::string ending, std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    runs_[run].ended = true;
    runs_[run].ending = std::move(ending);
    runs_[run].duration = duration;
}

std::string ToolTranscript::text(std::string_view verdict, Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    std::string text = "case " + case_name_ + ": " + std::string(verdict) + ", " + std::to_string(runs_.size()) +
                       (runs_.size() == 1 ? " tool run\n" : " tool runs\n");
    for (std::size_t index = 0; index < runs_.size(); ++index) {
        const Run& run = runs_[index];
        text += "\n== run " + std::to_string(index + 1) + ": " + joined(run.args) + "\n";
        text += "variables set:\n";
        for (const auto& [name, value] : run.variables) text += "  " + name + "=" + value + "\n";
        text += block("input", run.input.size(), quoted_text(runner::utf8_lossy(run.input)));
        if (run.ended) {
            text += "ended: " + run.ending + "\n";
            text += "duration: " + seconds_text(run.duration) + "\n";
        } else {
            text += "ended: not by itself: still running when the run was stopped, and ended by the stop\n";
            text += "duration: " + seconds_text(now - run.started) + " until the stop\n";
        }
        text += block("standard output", run.out.size(), run.out.quoted());
        text += block("standard error", run.err.size(), run.err.quoted());
    }
    return text;
}

}  // namespace hook_chain
