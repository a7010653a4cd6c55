/*
 * Answers questions about one agent's folder and sets or clears the markers in it. A Perch holds
 * just the agent's name and the folder path built from it; nothing read from disk is kept, so each
 * call looks again and may see what another process changed. An absent file is an ordinary answer,
 * false or nothing, while other trouble is mostly thrown with the path in the message.
 */
#include "vorn/perch.hpp"

#include "vorn/data_dir.hpp"
#include "vorn/text_file.hpp"

#include "platform/directory.hpp"
#include "platform/file.hpp"
#include "platform/text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace vorn {

namespace {

// Whether vornery holds a folder named `agent` byte for byte. Opening
// vornery/<agent> is not enough: a file system that ignores case (Windows,
// or a case-folding folder on Linux) opens `ag` for `AG`, and Windows also
// opens it for its generated short name (`LONG~1`); only the name the
// listing gives is the agent's own.
bool has_folder_named(const std::filesystem::path& vornery_dir, const std::string& agent) {
    std::vector<platform::DirectoryEntry> entries;
    if (const std::error_code error = platform::list_directory(vornery_dir, entries)) {
        if (platform::is_not_found_error(error)) return false;
        throw std::runtime_error("cannot list " + path_to_utf8(vornery_dir) + ": " +
                                 platform::system_error_text(error.value()));
    }
    return std::any_of(entries.begin(), entries.end(),
                       [&](const platform::DirectoryEntry& entry) { return entry.name == agent; });
}

}  // namespace

// The name must be a single component: exists() takes the parent of dir_ to get back to the
// vornery, and an absolute path would replace vornery_dir in the join.
Perch::Perch(const std::filesystem::path& vornery_dir, std::string_view agent)
    : agent_(agent), dir_(vornery_dir / path_from_utf8(agent)) {}

bool Perch::exists() const {
    std::optional<platform::EntryKind> kind;
    // The file check comes first, so the vornery is listed only for a folder that opens. An error
    // from that check counts as not existing.
    return !platform::followed_entry_kind(dir_ / "info.json", kind) && kind == platform::EntryKind::file &&
           has_folder_named(dir_.parent_path(), agent_);
}

bool Perch::has_spool() const {
    bool exists = false;
    if (const std::error_code error = platform::entry_exists(spool_file(), exists)) {
        throw std::runtime_error("cannot look for " + path_to_utf8(spool_file()) + ": " +
                                 platform::system_error_text(error.value()));
    }
    return exists;
}

std::optional<std::string> Perch::bound_session() const {
    const std::filesystem::path info_file = dir_ / "info.json";
    const std::optional<std::string> text = read_whole_file(info_file);
    if (!text) {
        return std::nullopt;
    }
    // With exceptions off, text that does not parse yields a discarded value, which is no object,
    // so broken JSON and a valid array end in the same error.
    const nlohmann::json info = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!info.is_object()) {
        throw std::runtime_error(path_to_utf8(info_file) + " is not a JSON object");
    }
    const auto session = info.find("session_id");
    if (session == info.end()) {
        return std::nullopt;
    }
    // A null session_id is present but no string, so it throws, unlike a missing one.
    if (!session->is_string()) {
        throw std::runtime_error(path_to_utf8(info_file) + ": session_id is not a string");
    }
    return session->get<std::string>();
}

void Perch::set_marker(std::string_view marker) const { write_empty_file(marker_path(marker)); }

bool Perch::clear_marker(std::string_view marker) const {
    // The removal itself tells whether the marker was there; a separate check beforehand could be
    // out of date by then.
    const std::error_code error = platform::remove_entry(marker_path(marker));
    if (!error) {
        return true;
    }
    if (platform::is_not_found_error(error)) {
        return false;
    }
    throw std::runtime_error("cannot remove " + path_to_utf8(marker_path(marker)) + ": " +
                             platform::system_error_text(error.value()));
}

std::filesystem::path Perch::marker_path(std::string_view marker) const { return dir_ / path_from_utf8(marker); }

}  // namespace vorn
