#include <chrono>
#include <thread>

#include "platform/directory.hpp"
#include "platform/directory_primitives.hpp"
#include "platform/file.hpp"
#include "platform/text.hpp"

namespace platform {

namespace {

// Whether a step that failed this way left nothing at `path`. A listing or
// a directory removal that meets a file (one put there meanwhile) fails with
// ENOTDIR on POSIX, which also means "a directory on the way is missing":
// only a fresh look tells that nothing is there.
bool is_gone(const std::filesystem::path& path, const std::error_code& error) {
    if (!is_not_found_error(error)) return false;
    EntryKind kind = EntryKind::other;
    return is_not_found_error(detail::entry_kind(path, kind));
}

void remove_below(const std::filesystem::path& path, EntryKind kind, std::vector<RemovalFailure>& failures) {
    if (kind != EntryKind::directory) {
        if (const std::error_code error = remove_entry(path); error && !is_gone(path, error)) {
            failures.push_back({path, error});
        }
        return;
    }
    std::vector<DirectoryEntry> entries;
    if (const std::error_code error = list_directory(path, entries)) {
        if (!is_gone(path, error)) failures.push_back({path, error});
        return;
    }
    const std::size_t failed_before = failures.size();
    for (const DirectoryEntry& entry : entries) {
        remove_below(path / path_from_utf8(entry.name), entry.kind, failures);
    }
    // A directory whose entries could not all go cannot go either; its
    // entries already name the reason.
    if (failures.size() != failed_before) return;
    if (const std::error_code error = detail::remove_empty_directory(path); error && !is_gone(path, error)) {
        failures.push_back({path, error});
    }
}

std::vector<RemovalFailure> remove_once(const std::filesystem::path& path) {
    std::vector<RemovalFailure> failures;
    EntryKind kind = EntryKind::other;
    if (const std::error_code error = detail::entry_kind(path, kind)) {
        if (!is_not_found_error(error)) failures.push_back({path, error});
        return failures;
    }
    remove_below(path, kind, failures);
    return failures;
}

bool all_transient(const std::vector<RemovalFailure>& failures) {
    for (const RemovalFailure& failure : failures) {
        if (!detail::is_transient_removal_error(failure.error)) return false;
    }
    return true;
}

}  // namespace

std::vector<RemovalFailure> remove_tree(const std::filesystem::path& path) {
    using namespace std::chrono;
    constexpr auto patience = seconds(2);
    constexpr auto pause = milliseconds(20);
    const auto deadline = steady_clock::now() + patience;
    for (;;) {
        std::vector<RemovalFailure> failures = remove_once(path);
        if (failures.empty() || !all_transient(failures) || steady_clock::now() >= deadline) return failures;
        std::this_thread::sleep_for(pause);
    }
}

}  // namespace platform
