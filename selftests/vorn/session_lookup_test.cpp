#include "selftests/vorn/tool_sandbox.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

namespace vorn_test {
namespace {

// Which agent a hook ran for is observed through the idle marker.
bool marked_idle(const ToolSandbox& sandbox, const std::string& agent) {
    return path_exists(sandbox.perch(agent) / ".idle-ready");
}

struct SessionSource {
    const char* label;
    const char* payload;
    const char* env_session;
};

void PrintTo(const SessionSource& source, std::ostream* os) { *os << source.label; }

class SessionSourceTest : public ::testing::TestWithParam<SessionSource> {};

TEST_P(SessionSourceTest, FindsTheAgentOfTheSession) {
    ToolSandbox sandbox;
    sandbox.make_perch("agent-a", "session-a");
    sandbox.make_perch("agent-b", "session-b");

    const ToolRun run = sandbox.run({"hook-idle"}, GetParam().payload, GetParam().env_session);

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(marked_idle(sandbox, "agent-a")) << run.err;
    EXPECT_FALSE(marked_idle(sandbox, "agent-b"));
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, SessionSourceTest,
    ::testing::Values(
        SessionSource{"PayloadWinsOverVariable", R"({"session_id":"session-a"})", "session-b"},
        SessionSource{"EmptyPayloadFallsBack", "", "session-a"},
        SessionSource{"MalformedPayloadFallsBack", "{\"session_id\":", "session-a"},
        SessionSource{"PayloadWithoutSessionFallsBack", R"({"hook_event_name":"Stop"})", "session-a"},
        SessionSource{"NonStringSessionFallsBack", R"({"session_id":42})", "session-a"}),
    [](const auto& info) { return std::string(info.param.label); });

std::string cached_agent(const ToolSandbox& sandbox, const std::string& session_id) {
    const nlohmann::json cache = nlohmann::json::parse(read_file(sandbox.session_cache()));
    return cache.at(session_id).get<std::string>();
}

TEST(SessionCacheTest, RecordsTheLookupAndAnswersFromItWhileItHolds) {
    ToolSandbox sandbox;
    sandbox.make_perch("agent-m", "session-1");

    ASSERT_EQ(sandbox.hook_idle("session-1").exit_code, 0);
    ASSERT_EQ(cached_agent(sandbox, "session-1"), "agent-m");

    // A second perch claiming the session would win a fresh scan (it sorts
    // first), so only the cache can still lead to agent-m.
    std::filesystem::remove(sandbox.perch("agent-m") / ".idle-ready");
    sandbox.make_perch("agent-a", "session-1");
    ASSERT_EQ(sandbox.hook_idle("session-1").exit_code, 0);

    EXPECT_TRUE(marked_idle(sandbox, "agent-m"));
    EXPECT_FALSE(marked_idle(sandbox, "agent-a"));
}

struct StaleEntry {
    const char* label;
    const char* cache_text;
    const char* decoy_perch;    // relative to vornery; empty: none
    const char* decoy_session;  // the session the decoy's info.json names
};

void PrintTo(const StaleEntry& entry, std::ostream* os) { *os << entry.label; }

class StaleCacheTest : public ::testing::TestWithParam<StaleEntry> {};

TEST_P(StaleCacheTest, IsVerifiedAgainstThePerchAndReplaced) {
    const StaleEntry& entry = GetParam();
    ToolSandbox sandbox;
    sandbox.make_perch("agent-a", "session-1");
    if (*entry.decoy_perch != '\0') {
        sandbox.make_perch(entry.decoy_perch, entry.decoy_session);
    }
    write_file(sandbox.session_cache(), entry.cache_text);

    const ToolRun run = sandbox.hook_idle("session-1");

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(marked_idle(sandbox, "agent-a")) << run.err;
    if (*entry.decoy_perch != '\0') {
        EXPECT_FALSE(marked_idle(sandbox, entry.decoy_perch));
    }
    EXPECT_EQ(cached_agent(sandbox, "session-1"), "agent-a");
}

INSTANTIATE_TEST_SUITE_P(
    Entries, StaleCacheTest,
    ::testing::Values(
        StaleEntry{"AgentNowBoundElsewhere", R"({"session-1":"agent-b"})", "agent-b", "session-2"},
        StaleEntry{"AgentWithoutPerch", R"({"session-1":"gone"})", "", ""},
        StaleEntry{"NameLeavingTheDataDirectory", R"({"session-1":"../outside"})", "../outside",
                   "session-1"},
        StaleEntry{"CacheNotJson", "session-1=agent-b", "agent-b", "session-2"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vorn_test
