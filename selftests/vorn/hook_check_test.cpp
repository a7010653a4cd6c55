/*
 * Runs hook-check and hook-idle as separate processes against a perch in a fresh sandbox and
 * judges them by exit code, both output streams and what they leave on disk. Most tests write rows
 * straight into the spool, which lets them set the time, lifetime and delivered mark, then run the
 * hook once and read the spool or the marker files back. The order matters: seed, run, then
 * inspect, since a run itself changes the delivered marks.
 */
#include "selftests/vorn/tool_sandbox.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorn_test {
namespace {

class HookCheckTest : public ::testing::Test {
  protected:
    ToolSandbox sandbox;
    // Must stay declared after `sandbox`: members are initialized in declaration order, and this
    // one calls into it.
    const std::filesystem::path perch = sandbox.make_perch("agent-a", "session-a");
};

TEST_F(HookCheckTest, ShowsOnlyUnexpiredPendingMessagesAndMarksExactlyThose) {
    const std::int64_t now = unix_now();
    // Sent an hour ago with a lifetime of 60 seconds, the second row ran out 3540 seconds ago. The
    // third has the full hour left, so a slow machine does not expire it midway. A lifetime of 0
    // means no expiry, even with a send time of 0.
    seed_spool(perch / "spool.db", {
                                       {"friend", "never expires", 0, 0, 0},
                                       {"friend", "long expired", now - 3600, 60, 0},
                                       {"friend", "still fresh", now, 3600, 0},
                                       {"friend", "shown before", 0, 0, 1},
                                   });

    const ProgramRun run = sandbox.hook_check("session-a");

    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string context = additional_context(run.out);
    const auto first = context.find("never expires");
    const auto second = context.find("still fresh");
    ASSERT_NE(first, std::string::npos) << context;
    ASSERT_NE(second, std::string::npos) << context;
    EXPECT_LT(first, second) << "messages should come in arrival order: " << context;
    EXPECT_EQ(context.find("long expired"), std::string::npos) << context;
    EXPECT_EQ(context.find("shown before"), std::string::npos) << context;

    const std::vector<StoredMessage> rows = read_spool(perch / "spool.db");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].delivered, 1);
    EXPECT_EQ(rows[1].delivered, 0) << "an expired message is never shown, so never delivered";
    EXPECT_EQ(rows[2].delivered, 1);
    EXPECT_EQ(rows[3].delivered, 1);

    // The expired row is still unmarked here, so empty output shows that its age, not a mark,
    // keeps it hidden.
    const ProgramRun again = sandbox.hook_check("session-a");
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(again.out, "") << "nothing is left to show";
}

TEST_F(HookCheckTest, EscapesSenderAndBodyInsideValidJson) {
    seed_spool(perch / "spool.db", {{"o'neil & \"co\" <x>", "a < b && c > \"d\"\nline two", 0, 0, 0}});

    const ProgramRun run = sandbox.hook_check("session-a");

    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string context = additional_context(run.out);
    EXPECT_NE(context.find("<vorn_messages>"), std::string::npos) << context;
    // The sender stands inside a quoted attribute, so quotes are escaped as well as angle
    // brackets. Each `&` is escaped once: a second pass would give `&amp;lt;` for `<`.
    EXPECT_NE(context.find("from=\"o&apos;neil &amp; &quot;co&quot; &lt;x&gt;\""), std::string::npos) << context;
    EXPECT_NE(context.find("a &lt; b &amp;&amp; c &gt; &quot;d&quot;\nline two"), std::string::npos) << context;
    EXPECT_EQ(context.find("<x>"), std::string::npos) << context;
}

TEST_F(HookCheckTest, BodyThatIsNotUtf8StillGivesValidJson) {
    // The byte 0xFF occurs nowhere in valid UTF-8. The space after it also ends the hex escape,
    // which would otherwise swallow the `b` of "byte".
    seed_spool(perch / "spool.db", {{"friend", "bad \xff byte", 0, 0, 0}});

    const ProgramRun run = sandbox.hook_check("session-a");

    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string context = additional_context(run.out);
    // These three bytes are U+FFFD, the replacement character; the text on both sides survives.
    EXPECT_NE(context.find("bad \xEF\xBF\xBD byte"), std::string::npos) << context;
}

TEST_F(HookCheckTest, WithoutSpoolPrintsNothingAndCreatesNone) {
    write_file(perch / ".has-messages", "");
    write_file(perch / ".idle-ready", "");

    const ProgramRun run = sandbox.hook_check("session-a");

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(path_exists(perch / "spool.db"));
    EXPECT_FALSE(path_exists(perch / ".has-messages")) << "a stale sentinel is cleared";
    EXPECT_FALSE(path_exists(perch / ".idle-ready"));
}

// Hooks must never disturb the agent host: an unknown session is reported on
// standard error only, and no perch is touched.
class UnknownSessionTest : public ::testing::TestWithParam<std::string> {};

TEST_P(UnknownSessionTest, ExitsZeroWithNothingOnStdoutAndAReasonOnStderr) {
    ToolSandbox sandbox;
    const std::filesystem::path perch = sandbox.make_perch("agent-a", "session-a");
    seed_spool(perch / "spool.db", {{"friend", "for agent-a only", 0, 0, 0}});

    // Payload and variable name the same unknown session, so neither source can lead to agent-a.
    const ProgramRun run = sandbox.run({GetParam()}, R"({"session_id":"session-unknown"})", "session-unknown");

    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("vorn: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("session-unknown"), std::string::npos) << run.err;
    // Each parameter has its own trace to leave: hook-idle would set this marker, hook-check would
    // mark the row below.
    EXPECT_FALSE(path_exists(perch / ".idle-ready"));
    EXPECT_EQ(read_spool(perch / "spool.db").at(0).delivered, 0);
}

// Test names may not contain a hyphen, hence the mapping from command to name.
INSTANTIATE_TEST_SUITE_P(Hooks, UnknownSessionTest, ::testing::Values("hook-check", "hook-idle"),
                         [](const auto& info) { return info.param == "hook-check" ? "HookCheck" : "HookIdle"; });

}  // namespace
}  // namespace vorn_test
