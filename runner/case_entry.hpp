// What the runner is told about one case: its name, marks, source position,
// kind and function. A suite hands the runner a list of these.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace runner {

enum class CaseKind { unit, integration, doc, unknown };

// Whether a case is expected to abort, and optionally with which text.
struct ShouldPanic {
    enum class Mode { no, yes, yes_with_message };
    Mode mode = Mode::no;
    std::string_view expected;  // for yes_with_message

    static constexpr ShouldPanic no() { return {}; }
    static constexpr ShouldPanic yes() { return {Mode::yes, {}}; }
    static constexpr ShouldPanic expecting(std::string_view text) { return {Mode::yes_with_message, text}; }
};

using CaseFunction = void (*)();

struct CaseEntry {
    std::string_view name;
    bool ignore = false;
    std::optional<std::string_view> ignore_message;
    std::string_view source_path;
    unsigned start_line = 0;
    unsigned start_col = 0;
    unsigned end_line = 0;
    unsigned end_col = 0;
    ShouldPanic should_panic;
    bool compile_fail = false;
    bool no_run = false;
    CaseKind kind = CaseKind::unknown;
    CaseFunction function = nullptr;
};

}  // namespace runner
