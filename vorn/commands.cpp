#include "vorn/commands.hpp"

#include "vorn/data_dir.hpp"
#include "vorn/hook_output.hpp"
#include "vorn/perch.hpp"
#include "vorn/session_lookup.hpp"
#include "vorn/spool.hpp"

#include <chrono>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <system_error>

namespace vorn {

namespace {

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The perch of the agent the hook runs for.
Perch perch_for_hook(std::string_view payload) {
    const std::optional<std::string> session = session_from_hook(payload);
    if (!session) {
        throw std::runtime_error("no session id in the hook payload or VORN_SESSION_ID");
    }
    const std::filesystem::path vornery = vornery_directory(data_directory());
    const std::optional<std::string> agent = find_agent_for_session(vornery, *session);
    if (!agent) {
        throw std::runtime_error("no agent is bound to session '" + *session + "'");
    }
    return Perch(vornery, *agent);
}

// A marker that cannot be cleared should not keep messages from the agent.
// Returns whether the marker was there and is gone now.
bool clear_marker_or_report(const Perch& perch, std::string_view marker) {
    try {
        return perch.clear_marker(marker);
    } catch (const std::exception& error) {
        std::cerr << "vorn: " << error.what() << '\n';
    }
    return false;
}

}  // namespace

void hook_check(std::string_view payload, const OutputWriter& write) {
    const Perch perch = perch_for_hook(payload);
    clear_marker_or_report(perch, idle_marker);

    // The sentinel goes before the spool is read: a deliver that commits after
    // the read raises it again, so no message is left without it.
    const bool removed_sentinel = clear_marker_or_report(perch, pending_marker);

    bool messages_waiting = false;
    try {
        // No spool means nothing was ever delivered; it is not created here.
        // Not knowing is no answer: the sentinel goes back up below.
        if (!perch.has_spool()) {
            return;
        }
        const Delivery delivery =
            Spool::open_existing(perch.spool_file())
                .deliver_pending(now_seconds(), perch.claim_dir(), [&](const std::vector<SpoolMessage>& messages) {
                    messages_waiting = true;
                    try {
                        write(user_prompt_context_json(render_messages(messages)));
                    } catch (const std::exception& error) {
                        throw std::runtime_error(std::string(error.what()) + "; " + std::to_string(messages.size()) +
                                                 " message(s) left pending");
                    }
                });
        // Messages another hook-check is showing are not delivered yet
        // either: should it die before marking them, the sentinel must say
        // that they wait.
        if (delivery.others_hold_claims) {
            perch.set_marker(pending_marker);
        }
    } catch (...) {
        // Nothing was marked delivered (or the marking was not committed):
        // whatever waited still waits, and the sentinel must say so again.
        if (removed_sentinel || messages_waiting) {
            try {
                perch.set_marker(pending_marker);
            } catch (const std::exception& error) {
                std::cerr << "vorn: " << error.what() << '\n';
            }
        }
        throw;
    }
}

void hook_idle(std::string_view payload) { perch_for_hook(payload).set_marker(idle_marker); }

void deliver(std::string_view agent, std::string_view sender, std::string_view message) {
    // The name comes from the command line and must not lead out of vornery.
    if (!is_safe_component(agent)) {
        throw std::runtime_error("invalid agent name '" + std::string(agent) + "'");
    }
    const Perch perch(vornery_directory(data_directory()), agent);
    if (!perch.exists()) {
        throw std::runtime_error("unknown agent '" + std::string(agent) + "'");
    }
    Spool::open_or_create(perch.spool_file()).add(sender, message, now_seconds());
    perch.set_marker(pending_marker);
}

}  // namespace vorn
