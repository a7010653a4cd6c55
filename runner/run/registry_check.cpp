/*
 * Walks the registry once and describes the first case that has no function or repeats an earlier
 * name.
 */
#include "runner/run/registry_check.hpp"

#include <set>
#include <string_view>

namespace runner {

std::optional<std::string> registry_fault(const std::vector<CaseEntry>& registry) {
    std::set<std::string_view> names;
    for (const CaseEntry& entry : registry) {
        if (!entry.function) return "case `" + std::string(entry.name) + "` has no function to run";
        // insert gives false for a name already present, so the later duplicate is caught.
        if (!names.insert(entry.name).second) {
            return "two cases are named `" + std::string(entry.name) + "`; each case needs a name of its own";
        }
    }
    return std::nullopt;
}

}  // namespace runner
