// The transcript of a case's tool runs: what each run was given, how it
// ended, how long it took and what it printed, as plain text a person reads
// when the case has failed. The case's thread records into it while a stop
// may read it from another thread, so every member takes its lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hook_chain {

class ToolTranscript {
  public:
    using Variables = std::vector<std::pair<std::string, std::string>>;
    using Clock = std::chrono::steady_clock;

    explicit ToolTranscript(std::string case_name) : case_name_(std::move(case_name)) {}

    const std::string& case_name() const { return case_name_; }

    // Notes a run that starts now; returns its number for the calls below.
    std::size_t begin_run(const std::vector<std::string>& args, const Variables& variables, std::string_view input);
    // Adds what the run printed on one of its outputs.
    void add_output(std::size_t run, bool standard_error, std::string_view bytes);
    // Notes how the run ended ("exit code 1" and the like) and how long it
    // ran; a run never ended this way is still running.
    void end_run(std::size_t run, std::string ending, std::chrono::nanoseconds duration);

    // The whole transcript; `verdict` says how the case ended ("failed",
    // "interrupted"). A run still going is told as such, with its time so
    // far measured at `now`.
    std::string text(std::string_view verdict, Clock::time_point now = Clock::now()) const;

  private:
    // What a transcript shows of an output: all of a short one; of a long
    // one its ends, a little more than a quote shows, and its size.
    class OutputEnds {
      public:
        void append(std::string_view bytes);
        std::string quoted() const;
        std::uint64_t size() const { return size_; }

      private:
        std::string head_;  // all of it while short
        std::string tail_;
        std::uint64_t size_ = 0;
    };

    struct Run {
        std::vector<std::string> args;
        Variables variables;
        std::string input;
        Clock::time_point started;
        OutputEnds out;
        OutputEnds err;
        bool ended = false;
        std::string ending;
        std::chrono::nanoseconds duration{0};
    };

    std::string case_name_;
    mutable std::mutex mutex_;
    std::vector<Run> runs_;
};

// "1.234 s": a duration as the transcript and the messages give it.
std::string seconds_text(std::chrono::nanoseconds duration);

}  // namespace hook_chain
