/*
 * Checks how a hook gets from a session id to the agent it serves: the id comes from the payload
 * or the environment variable, then the session cache or a scan of the perches gives the agent.
 * Perches are set up first, some with a decoy that a wrong lookup would pick, and the hook then
 * runs as its own process. The outcome shows in the idle marker, the cache file or the message
 * printed. The cache outlives a single run, so the tests also check what a run writes back to it.
 */
#include "selftests/vorn/tool_sandbox.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "selftests/support/test_rerun.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vorn_test {
namespace {

// Which agent a hook ran for is observed through the idle marker.
bool marked_idle(const ToolSandbox& sandbox, const std::string& agent) {
    return path_exists(sandbox.perch(agent) / ".idle-ready");
}

// One way to tell the hook its session: `payload` goes to standard input and `env_session` into
// the environment. In each row session-a is the right answer.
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

    const ProgramRun run = sandbox.run({"hook-idle"}, GetParam().payload, GetParam().env_session);

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(marked_idle(sandbox, "agent-a")) << run.err;
    // In the first row the variable names session-b, so a lookup that preferred it would mark this
    // agent instead.
    EXPECT_FALSE(marked_idle(sandbox, "agent-b"));
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, SessionSourceTest,
    ::testing::Values(SessionSource{"PayloadWinsOverVariable", R"({"session_id":"session-a"})", "session-b"},
                      SessionSource{"EmptyPayloadFallsBack", "", "session-a"},
                      SessionSource{"MalformedPayloadFallsBack", "{\"session_id\":", "session-a"},
                      SessionSource{"PayloadWithoutSessionFallsBack", R"({"hook_event_name":"Stop"})", "session-a"},
                      SessionSource{"NonStringSessionFallsBack", R"({"session_id":42})", "session-a"}),
    [](const auto& info) { return std::string(info.param.label); });

// Throws when the cache is missing the session or is not JSON, which gtest reports as a failure of
// the calling test.
std::string cached_agent(const ToolSandbox& sandbox, const std::string& session_id) {
    const nlohmann::json cache = nlohmann::json::parse(read_file(sandbox.session_cache()));
    return cache.at(session_id).get<std::string>();
}

TEST(SessionCacheTest, RecordsTheLookupAndAnswersFromItWhileItHolds) {
    ToolSandbox sandbox;
    sandbox.make_perch("agent-m", "session-1");

    ASSERT_EQ(sandbox.hook_idle("session-1").exit_code, 0);
    // Without this entry the second run below would have to scan, and the test would say nothing
    // about the cache.
    ASSERT_EQ(cached_agent(sandbox, "session-1"), "agent-m");

    // A second perch claiming the session would win a fresh scan (it sorts
    // first), so only the cache can still lead to agent-m.
    std::filesystem::remove(sandbox.perch("agent-m") / ".idle-ready");
    sandbox.make_perch("agent-a", "session-1");
    ASSERT_EQ(sandbox.hook_idle("session-1").exit_code, 0);

    // The marker from the first run was removed above, so this one can only come from the second.
    EXPECT_TRUE(marked_idle(sandbox, "agent-m"));
    EXPECT_FALSE(marked_idle(sandbox, "agent-a"));
}

// A cache that must not be believed. `cache_text` is written as it stands, so it need not be JSON.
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
    // Written before the only run, so the hook meets this text and not an entry of its own making.
    write_file(sandbox.session_cache(), entry.cache_text);

    const ProgramRun run = sandbox.hook_idle("session-1");

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_TRUE(marked_idle(sandbox, "agent-a")) << run.err;
    if (*entry.decoy_perch != '\0') {
        EXPECT_FALSE(marked_idle(sandbox, entry.decoy_perch));
    }
    // Finding the right agent is not enough: the bad entry must be overwritten too. In the
    // CacheNotJson row this parses only if the whole file was replaced.
    EXPECT_EQ(cached_agent(sandbox, "session-1"), "agent-a");
}

// In the row that leaves the data directory the decoy does name session-1, so comparing sessions
// alone would accept it; the name itself has to be refused. In the other decoy rows agent-b
// belongs to session-2, and the mismatch gives the stale entry away.
INSTANTIATE_TEST_SUITE_P(Entries, StaleCacheTest,
                         ::testing::Values(StaleEntry{"AgentNowBoundElsewhere", R"({"session-1":"agent-b"})", "agent-b",
                                                      "session-2"},
                                           StaleEntry{"AgentWithoutPerch", R"({"session-1":"gone"})", "", ""},
                                           StaleEntry{"NameLeavingTheDataDirectory", R"({"session-1":"../outside"})",
                                                      "../outside", "session-1"},
                                           StaleEntry{"CacheNotJson", "session-1=agent-b", "agent-b", "session-2"}),
                         [](const auto& info) { return std::string(info.param.label); });

// A perch whose info.json cannot be used costs only that perch: it is named
// on standard error and the agent of the session is still served. The FIFO
// would hang a reader that opened it plainly, so the tool runs under a bound.
struct DamagedInfo {
    const char* label;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*damage)(const std::filesystem::path& info_json);
    // Text expected on standard error; not compared on Windows.
    const char* problem;
};

void PrintTo(const DamagedInfo& param, std::ostream* os) { *os << param.label; }

class DamagedPerchTest : public ::testing::TestWithParam<DamagedInfo> {};

TEST_P(DamagedPerchTest, IsSkippedAloudAndTheOtherAgentIsServed) {
    // Tied to the row by its label: renaming that row would switch off the special handling below.
    const bool unreadable = std::string(GetParam().label) == "Unreadable";
    // Root reads files whatever their permission bits say, so the damage would have no effect for
    // it.
    if (unreadable && selftest::rerun_current_test_as_nobody_if_root()) return;
    ToolSandbox sandbox;
    // "agent-a" sorts first, so a scan meets the damage before the answer.
    const std::filesystem::path damaged = sandbox.make_perch("agent-a", "session-a") / "info.json";
    sandbox.make_perch("agent-b", "session-b");
    // Delivered while both perches are intact, so the hook-check is the first run to meet the
    // damage.
    ASSERT_EQ(sandbox.deliver("agent-b", "carol", "for b").exit_code, 0);
    GetParam().damage(damaged);
    // Tries the file itself, since the permission change may not bind this user or platform.
    if (unreadable && std::ifstream(damaged).good()) {
        GTEST_SKIP() << "permissions do not keep this user from reading the file";
    }

#ifdef _WIN32
    const ProgramRun check = sandbox.hook_check("session-b");
#else
    // `timeout` ends the tool after 60 seconds and then exits with 124, so a hang becomes a failed
    // exit code instead of a stuck test.
    const ProgramRun check = sandbox.run_program("/usr/bin/timeout", {"60", tool_path().string(), "hook-check"},
                                                 R"({"session_id":"session-b"})", "session-b");
#endif
    // Undoes the Unreadable row before anything else uses the tree; `add` leaves the bits already
    // set alone.
    std::filesystem::permissions(damaged, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);

    EXPECT_EQ(check.exit_code, 0) << "124 means the hook hung: " << check.err;
    EXPECT_NE(check.out.find("for b"), std::string::npos) << check.err;
    EXPECT_EQ(check.err.rfind("vorn: skipping perch 'agent-a': ", 0), 0u) << check.err;
    // One newline means one line: the damaged perch is reported once and nothing else is.
    EXPECT_EQ(std::count(check.err.begin(), check.err.end(), '\n'), 1) << check.err;
#ifndef _WIN32
    EXPECT_NE(check.err.find(GetParam().problem), std::string::npos) << check.err;
#endif
    // The skipped perch does not keep the answer from being cached.
    EXPECT_EQ(cached_agent(sandbox, "session-b"), "agent-b");
}

// A function rather than a list inside the macro call, because the FIFO row depends on `#ifndef`
// and directives within macro arguments are undefined behavior.
std::vector<DamagedInfo> damaged_infos() {
    std::vector<DamagedInfo> rows{
        {"Directory",
         [](const std::filesystem::path& info) {
             // The file has to go first: a directory cannot be created over it.
             std::filesystem::remove(info);
             std::filesystem::create_directory(info);
         },
         "info.json: not a regular file"},
        {"Unreadable",
         [](const std::filesystem::path& info) { std::filesystem::permissions(info, std::filesystem::perms::none); },
         "info.json: Permission denied"},
        {"NotJson", [](const std::filesystem::path& info) { write_file(info, "{\"session_id\":"); },
         "info.json is not a JSON object"},
        {"SessionNotText", [](const std::filesystem::path& info) { write_file(info, R"({"session_id":7})"); },
         "info.json: session_id is not a string"}};
#ifndef _WIN32
    rows.push_back({"Fifo",
                    [](const std::filesystem::path& info) {
                        // `mkfifo` fails with EEXIST while the regular file is there.
                        std::filesystem::remove(info);
                        // A failure here returns from the lambda only; the test body carries on,
                        // already marked as failed.
                        ASSERT_EQ(::mkfifo(info.c_str(), 0600), 0);
                    },
                    "info.json: not a regular file"});
#endif
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedPerchTest, ::testing::ValuesIn(damaged_infos()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vorn_test
