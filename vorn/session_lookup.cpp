#include "vorn/session_lookup.hpp"

#include "platform/directory.hpp"
#include "platform/environment.hpp"
#include "platform/file.hpp"
#include "vorn/data_dir.hpp"
#include "vorn/perch.hpp"
#include "vorn/text_file.hpp"

#include <nlohmann/json.hpp>

#include <exception>
#include <iostream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace vorn {

namespace {

using Json = nlohmann::json;

std::filesystem::path cache_path(const std::filesystem::path& vornery_dir) { return vornery_dir / ".session-cache"; }

// Throws when the perch's info.json is damaged.
bool perch_is_bound(const std::filesystem::path& vornery_dir, const std::string& agent, const std::string& session_id) {
    return is_safe_component(agent) && Perch(vornery_dir, agent).bound_session() == session_id;
}

// The cached answer, when its perch is still bound to the session. A damaged
// perch is no answer; the scan that follows names it.
bool cached_perch_is_bound(const std::filesystem::path& vornery_dir, const std::string& agent,
                           const std::string& session_id) {
    try {
        // A name that only opens the perch's folder (another case, a short
        // name) is not the agent's: the scan finds the real one.
        return perch_is_bound(vornery_dir, agent, session_id) && Perch(vornery_dir, agent).exists();
    } catch (const std::exception&) {
        return false;
    }
}

// Scans every perch; when several claim the session the smallest name wins so
// that the answer does not depend on directory order. One damaged perch must
// not cost every other agent its messages: it is named on standard error and
// passed over.
std::optional<std::string> scan_perches(const std::filesystem::path& vornery_dir, const std::string& session_id) {
    std::optional<std::string> found;
    std::vector<platform::DirectoryEntry> entries;
    if (const std::error_code error = platform::list_directory(vornery_dir, entries)) {
        // No vornery yet: no agent has a perch. Any other failure is no answer.
        if (platform::is_not_found_error(error)) {
            return std::nullopt;
        }
        throw std::runtime_error("cannot list " + path_to_utf8(vornery_dir) + ": " +
                                 platform::system_error_text(error.value()));
    }
    for (const platform::DirectoryEntry& entry : entries) {
        if (entry.kind != platform::EntryKind::directory) {
            continue;
        }
        const std::string& agent = entry.name;
        if (found && agent >= *found) {
            continue;
        }
        try {
            if (perch_is_bound(vornery_dir, agent, session_id)) {
                found = agent;
            }
        } catch (const std::exception& error) {
            std::cerr << "vorn: skipping perch '" << agent << "': " << error.what() << '\n';
        }
    }
    return found;
}

Json read_cache(const std::filesystem::path& vornery_dir) {
    const std::optional<std::string> text = read_whole_file(cache_path(vornery_dir));
    if (!text) {
        return Json::object();
    }
    Json cache = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    return cache.is_object() ? cache : Json::object();
}

// Records the answer and drops entries whose perch is gone, so the cache does
// not grow without end. Concurrent writers may lose each other's entries; that
// only costs a rescan.
void update_cache(const std::filesystem::path& vornery_dir, Json cache, const std::string& session_id,
                  const std::string& agent) {
    for (auto it = cache.begin(); it != cache.end();) {
        const bool live = it->is_string() && is_safe_component(it->get_ref<const std::string&>()) &&
                          Perch(vornery_dir, it->get_ref<const std::string&>()).exists();
        it = live ? std::next(it) : cache.erase(it);
    }
    cache[session_id] = agent;
    replace_file_atomically(cache_path(vornery_dir), cache.dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

std::optional<std::string> session_from_hook(std::string_view payload) {
    const Json hook = Json::parse(payload, nullptr, /*allow_exceptions=*/false);
    if (hook.is_object()) {
        const auto session = hook.find("session_id");
        if (session != hook.end() && session->is_string() && !session->get_ref<const std::string&>().empty()) {
            return session->get<std::string>();
        }
    }
    std::optional<std::string> from_env = platform::get_env("VORN_SESSION_ID");
    if (from_env && !from_env->empty()) {
        return from_env;
    }
    return std::nullopt;
}

std::optional<std::string> find_agent_for_session(const std::filesystem::path& vornery_dir,
                                                  const std::string& session_id) {
    // The cache only saves a scan: when it cannot be read, scan.
    Json cache = Json::object();
    try {
        cache = read_cache(vornery_dir);
    } catch (const std::exception& error) {
        std::cerr << "vorn: session cache ignored: " << error.what() << '\n';
    }
    const auto cached = cache.find(session_id);
    if (cached != cache.end() && cached->is_string() &&
        cached_perch_is_bound(vornery_dir, cached->get<std::string>(), session_id)) {
        return cached->get<std::string>();
    }

    std::optional<std::string> agent = scan_perches(vornery_dir, session_id);
    if (agent) {
        try {
            update_cache(vornery_dir, std::move(cache), session_id, *agent);
        } catch (const std::exception& error) {
            std::cerr << "vorn: session cache not updated: " << error.what() << '\n';
        }
    }
    return agent;
}

}  // namespace vorn
