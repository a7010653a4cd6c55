/*
 * Narrows the registry to the cases one run covers, in registry order: a case must pass the name
 * filters, skip list, should-panic exclusion and ignored mode in turn.
 */
#include "runner/run/selection.hpp"

#include <algorithm>

namespace runner {
namespace {

bool matches(std::string_view name, const std::string& filter, bool exact) {
    return exact ? name == filter : name.find(filter) != std::string_view::npos;
}

bool any_matches(std::string_view name, const std::vector<std::string>& filters, bool exact) {
    return std::any_of(filters.begin(), filters.end(),
                       [&](const std::string& filter) { return matches(name, filter, exact); });
}

}  // namespace

std::vector<CaseEntry> select_cases(const std::vector<CaseEntry>& registry, const RunnerOptions& options) {
    std::vector<CaseEntry> selected;
    for (CaseEntry entry : registry) {
        if (!options.filters.empty() && !any_matches(entry.name, options.filters, options.exact)) {
            continue;
        }
        // A name that matches both a filter and a skip is left out.
        if (any_matches(entry.name, options.skip, options.exact)) continue;
        if (options.exclude_should_panic && entry.should_panic.mode != ShouldPanic::Mode::no) {
            continue;
        }
        if (options.ignored_mode == IgnoredMode::only && !entry.ignore) continue;
        // Must follow the check above, which reads the original flag; entry is a copy, so the
        // registry keeps its own.
        if (options.ignored_mode != IgnoredMode::no) entry.ignore = false;
        selected.push_back(entry);
    }
    return selected;
}

}  // namespace runner
