/*
 * Calls one case function on the calling thread and turns the way it ended into a result.
 * execute_case opens a ledger entry, lets run_function call the case under a capture scope, and
 * hands the CaseEnding to settle_result, which weighs it against the should_panic mark. A time
 * limit can still turn a pass into a failure after that. The ledger entry is closed last, once the
 * result is final.
 */
#include "runner/run/case_execution.hpp"

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>

#include "platform/type_name.hpp"
#include "runner/check.hpp"
#include "runner/failure_record.hpp"
#include "runner/run/capture.hpp"
#include "runner/run/case_ledger.hpp"
#include "runner/thread_identity.hpp"

namespace runner {
namespace {

// Where an exception that is not a check failure is reported: the case's own
// declaration, the closest place the runner knows.
SourcePosition declared_position(const CaseEntry& entry) {
    // An entry without a source path gets a placeholder position instead of an empty file name.
    if (entry.source_path.empty()) return {"<unknown>", 0, 0};
    return {std::string(entry.source_path), entry.start_line, entry.start_col};
}

// Turns an exception from the case into a CaseEnding. The message is set for check failures and
// standard exceptions; in the last handler it stays unset and value_description names the type,
// which is how settle_result tells the two apart.
CaseEnding run_function(const CaseEntry& entry) {
    CaseEnding ending;
    SourcePosition position;
    std::string backtrace;
    std::string record_message;
    try {
        entry.function();
        return ending;
    } catch (const CaseAbort& abort) {
        ending.message = abort.message();
        record_message = abort.message();
        position = abort.position();
        backtrace = abort.backtrace();
    } catch (const std::exception& error) {
        ending.message = error.what();
        record_message = error.what();
        position = declared_position(entry);
    } catch (...) {
        ending.value_description = platform::current_exception_type_name();
        record_message = "non-string exception of type `" + ending.value_description + "`";
        position = declared_position(entry);
    }
    ending.aborted = true;
    // Through std::cerr, so that it lands in the capture buffer when there
    // is one and on the real standard error otherwise.
    std::cerr << failure_record(position, record_message, backtrace) << std::flush;
    return ending;
}

// Quotes `text` in double quotes, escaping quotes, backslashes and control
// characters.
std::string quote_escaped(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
            case '"': quoted += "\\\""; break;
            case '\\': quoted += "\\\\"; break;
            case '\n': quoted += "\\n"; break;
            case '\r': quoted += "\\r"; break;
            case '\t': quoted += "\\t"; break;
            case '\0': quoted += "\\0"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    char escape[12];
                    std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned char>(c));
                    quoted += escape;
                } else {
                    quoted += c;
                }
        }
    }
    return quoted + "\"";
}

}  // namespace

CaseResult settle_result(const CaseEntry& entry, const CaseEnding& ending) {
    using Mode = ShouldPanic::Mode;
    const Mode mode = entry.should_panic.mode;
    if (mode == Mode::no) {
        return {ending.aborted ? ResultKind::failed : ResultKind::passed, {}};
    }
    // With a should_panic mark the sense is reversed: a normal return is the failure.
    if (!ending.aborted) {
        std::string message = "test did not panic as expected";
        if (!entry.source_path.empty()) {
            message += " at " + std::string(entry.source_path) + ":" + std::to_string(entry.start_line) + ":" +
                       std::to_string(entry.start_col);
        }
        return {ResultKind::failed_with_message, message};
    }
    if (mode == Mode::yes) return {ResultKind::passed, {}};
    const std::string_view expected = entry.should_panic.expected;
    if (!ending.message) {
        return {ResultKind::failed_with_message, "expected panic with string value,\n found non-string value: `" +
                                                     ending.value_description +
                                                     "`\n     expected substring: " + quote_escaped(expected)};
    }
    // A substring is enough: expected `overflow` accepts the message `integer overflow in add`.
    if (ending.message->find(expected) != std::string::npos) return {ResultKind::passed, {}};
    return {ResultKind::failed_with_message,
            "panic did not contain expected string\n      panic message: " + quote_escaped(*ending.message) +
                "\n expected substring: " + quote_escaped(expected)};
}

namespace {

bool is_failure(ResultKind kind) {
    return kind == ResultKind::failed || kind == ResultKind::failed_with_message ||
           kind == ResultKind::failed_time_limit;
}

}  // namespace

CompletedCase execute_case(const CaseEntry& entry, const RunnerOptions& options, const CaseObserver& observer) {
    set_thread_name(std::string(entry.name));
    CompletedCase completed{entry, {}, std::nullopt, {}};
    CaseEnding ending;
    // The ledger refers to completed.output until close, so `completed` must stay in place while
    // the case runs.
    const std::uint64_t ticket = case_ledger::open(entry, completed.output);
    if (observer.starting) observer.starting(entry);
    const auto start = std::chrono::steady_clock::now();
    {
        // The scope ends before the result is settled: the failure record run_function writes is
        // captured with the case's output, while anything the observer writes on this thread
        // afterwards is not.
        const CaptureScope capture(options.no_capture ? nullptr : &completed.output);
        ending = run_function(entry);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    completed.duration = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
    completed.result = settle_result(entry, ending);
    if (options.time_settings) {
        completed.exec_time = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
        // Only a pass is replaced, so a failed case keeps its own kind and message. Reaching the
        // limit is enough: with a critical limit of 100 ms, 100 ms fails and 99 ms passes.
        if (completed.result.kind == ResultKind::passed && options.time_settings->fail_on_excess &&
            *completed.exec_time >= options.time_settings->limit_for(entry.kind).critical) {
            completed.result = {ResultKind::failed_time_limit, {}};
        }
    }
    if (observer.settled) observer.settled(entry, is_failure(completed.result.kind));
    // Comes after the limit check because the ledger may keep a copy of the result as it stands
    // here.
    case_ledger::close(ticket, completed);
    return completed;
}

}  // namespace runner
