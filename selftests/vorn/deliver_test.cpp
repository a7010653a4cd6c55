#include "selftests/vorn/tool_sandbox.hpp"

#include "platform/short_name.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vorn_test {
namespace {

TEST(DeliverTest, RoundTripsThroughHookCheckOnce) {
    ToolSandbox sandbox;
    const std::filesystem::path perch = sandbox.make_perch("agent-a", "session-a");
    const std::int64_t before = unix_now();

    const ProgramRun delivered = sandbox.deliver("agent-a", "test-sender", "hello there\n");

    ASSERT_EQ(delivered.exit_code, 0) << delivered.err;
    EXPECT_TRUE(path_exists(perch / ".has-messages"));
    const std::vector<StoredMessage> rows = read_spool(perch / "spool.db");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].from, "test-sender");
    EXPECT_EQ(rows[0].body, "hello there\n");
    EXPECT_EQ(rows[0].ttl_seconds, 0);
    EXPECT_EQ(rows[0].delivered, 0);
    EXPECT_GE(rows[0].created_at, before);
    EXPECT_LE(rows[0].created_at, unix_now());

    const ProgramRun check = sandbox.hook_check("session-a");
    ASSERT_EQ(check.exit_code, 0) << check.err;
    EXPECT_NE(additional_context(check.out).find("from=\"test-sender\">hello there"), std::string::npos) << check.out;
    EXPECT_FALSE(path_exists(perch / ".has-messages"));
    EXPECT_EQ(read_spool(perch / "spool.db").at(0).delivered, 1);

    EXPECT_EQ(sandbox.hook_check("session-a").out, "");
    EXPECT_EQ(sandbox.hook_idle("session-a").out, "");
}

// A sender outside ASCII reaches the spool as the same UTF-8 bytes (on
// Windows through the wide command line).
TEST(DeliverTest, StoresASenderOutsideAsciiAsUtf8) {
    const std::string sender = "\xD0\x96\xD0\xBE\xD1\x80\xD0\xB6-\xC3\xBC";  // Жорж-ü
    ToolSandbox sandbox;
    const std::filesystem::path perch = sandbox.make_perch("ag", "s1");

    const ProgramRun run = sandbox.deliver("ag", sender, "hello");

    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<StoredMessage> rows = read_spool(perch / "spool.db");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].from, sender);
}

// A name that deliver must refuse, the text its error must contain, and the perch to watch for
// stray files.
struct RejectedAgent {
    const char* label;
    const char* agent;
    const char* reason;
    // The perch a careless lookup would land on: laid out first, and left
    // without a message. Nothing: none is laid out (where the agent's name
    // leads must still be left alone).
    const char* reached;
    // The agent named is the short name the system gives `reached` (the row
    // is skipped where it gives none).
    bool by_short_name = false;
};

// GoogleTest finds this by argument-dependent lookup. Without it the struct would be printed as
// raw bytes, pointers included, which differ from run to run.
void PrintTo(const RejectedAgent& param, std::ostream* os) { *os << param.label; }

class DeliverRejectsTest : public ::testing::TestWithParam<RejectedAgent> {};

TEST_P(DeliverRejectsTest, FailsWithAClearMessageAndWritesNothing) {
    const RejectedAgent& param = GetParam();
    ToolSandbox sandbox;
    sandbox.make_perch("agent-a", "session-a");
    const std::filesystem::path reached = sandbox.perch(param.reached != nullptr ? param.reached : param.agent);
    if (param.reached != nullptr) sandbox.make_perch(param.reached, "session-reached");
    std::string agent = param.agent;
    std::string reason = param.reason;
    if (param.by_short_name) {
        std::optional<std::string> short_name;
        ASSERT_FALSE(platform::short_name(reached, short_name));
        if (!short_name) GTEST_SKIP() << "the file system gives " << param.reached << " no short name";
        agent = *short_name;
        reason += " '" + agent + "'";
    }

    const ProgramRun run = sandbox.deliver(agent, "sender", "payload");

    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err.rfind("vorn: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
    EXPECT_FALSE(path_exists(reached / "spool.db"));
    EXPECT_FALSE(path_exists(reached / ".has-messages"));
}

// `nest/agent` and the parent forms are refused as invalid even though a perch is laid out where
// they lead, so existence alone does not make a name acceptable. Names that differ only in case
// are well formed and must come out as unknown on every file system, whether or not it ignores
// case.
INSTANTIATE_TEST_SUITE_P(
    Agents, DeliverRejectsTest,
    ::testing::Values(RejectedAgent{"Unknown", "ghost", "unknown agent 'ghost'", nullptr},
                      RejectedAgent{"ParentThenName", "../outside", "invalid agent name", "../outside"},
                      RejectedAgent{"Parent", "..", "invalid agent name", ".."},
                      RejectedAgent{"Empty", "", "invalid agent name", nullptr},
                      RejectedAgent{"NestedPath", "nest/agent", "invalid agent name", "nest/agent"},
                      RejectedAgent{"Backslash", "a\\b", "invalid agent name", nullptr},
                      // Where names ignore case, or have short ones, these
                      // open the folder of another agent.
                      RejectedAgent{"UpperCase", "AG", "unknown agent 'AG'", "ag"},
                      RejectedAgent{"MixedCase", "aG", "unknown agent 'aG'", "ag"},
                      RejectedAgent{"LowerCase", "agent-b", "unknown agent 'agent-b'", "Agent-B"},
                      RejectedAgent{"ShortName", "", "unknown agent", "long-agent-name-for-short", true}),
    [](const auto& info) { return std::string(info.param.label); });

// SQLite opens no path longer than its file layer's cap less room for
// "-journal", far below what the system allows: up to that a long home
// works, beyond it the failure names the path and the limit.
struct HomeLength {
    // One home length, given relative to the limit because the limit itself is read from SQLite
    // when the test runs.
    const char* label;
    int spool_path_beyond_limit;  // bytes; the spool path is the limit + this long
    bool works;
};

void PrintTo(const HomeLength& param, std::ostream* os) { *os << param.label; }

class LongHomeTest : public ::testing::TestWithParam<HomeLength> {};

TEST_P(LongHomeTest, WorksUpToSqlitesPathLimitAndNamesItBeyond) {
    const sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    ASSERT_NE(vfs, nullptr);
    const auto longest = static_cast<std::size_t>(vfs->mxPathname) - 8;
    // The paths made here pass that by up to 300 bytes and must stay
    // within what the system itself opens (4096 bytes on Linux; Windows'
    // long-path names take far more).
    if (longest > 3000) GTEST_SKIP() << "this file layer takes paths of " << longest << " bytes";
    const std::string below_home = "/.zint/vornery/agent-a/spool.db";
    ToolSandbox sandbox(longest + GetParam().spool_path_beyond_limit - below_home.size());
    const std::filesystem::path perch = sandbox.make_perch("agent-a", "session-a");
    const std::string spool = (perch / "spool.db").string();
    ASSERT_EQ(spool.size(), longest + GetParam().spool_path_beyond_limit);

    const ProgramRun delivered = sandbox.deliver("agent-a", "sender", "from far away");

    if (GetParam().works) {
        ASSERT_EQ(delivered.exit_code, 0) << delivered.err;
        const ProgramRun check = sandbox.hook_check("session-a");
        EXPECT_NE(check.out.find("from far away"), std::string::npos) << check.err;
        EXPECT_EQ(read_spool(perch / "spool.db").at(0).delivered, 1);
    } else {
        EXPECT_EQ(delivered.exit_code, 1);
        // Standard error is text: on Windows its line ends in CR LF.
        std::string message = delivered.err;
        if (message.ends_with("\r\n")) message.erase(message.size() - 2, 1);
        EXPECT_EQ(message, "vorn: spool " + spool + ": unable to open database file (the path is " +
                               std::to_string(spool.size()) + " bytes long; SQLite opens no path longer than " +
                               std::to_string(longest) + " bytes)\n");
        EXPECT_FALSE(path_exists(perch / ".has-messages"));
    }
}

// The first two rows stand on either side of the limit. A larger offset than 300 would have to be
// weighed against the skip bound above: 3000 and 300 together stay below Linux's 4096.
INSTANTIATE_TEST_SUITE_P(Homes, LongHomeTest,
                         ::testing::Values(HomeLength{"LongestThatWorks", 0, true},
                                           HomeLength{"OneByteTooLong", 1, false},
                                           HomeLength{"FarTooLong", 300, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// Names Windows would take for another name: refused on every system, so
// both builds agree. `aliased` is the perch Windows would land on (made, and
// left without a message); devices have none.
struct AliasedAgent {
    const char* label;
    const char* agent;
    // Empty, not null, for devices: the test reads its first character to decide whether there is
    // a perch to make and watch.
    const char* aliased;
};

void PrintTo(const AliasedAgent& param, std::ostream* os) { *os << param.label; }

class DeliverRefusesWindowsAliasesTest : public ::testing::TestWithParam<AliasedAgent> {};

TEST_P(DeliverRefusesWindowsAliasesTest, AsAnInvalidName) {
    const AliasedAgent& param = GetParam();
    ToolSandbox sandbox;
    if (*param.aliased != '\0') sandbox.make_perch(param.aliased, "session-a");

    const ProgramRun run = sandbox.deliver(param.agent, "sender", "payload");

    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("invalid agent name '" + std::string(param.agent) + "'"), std::string::npos) << run.err;
    if (*param.aliased != '\0') {
        EXPECT_FALSE(path_exists(sandbox.perch(param.aliased) / "spool.db"));
        EXPECT_FALSE(path_exists(sandbox.perch(param.aliased) / ".has-messages"));
    }
}

// Device names are refused in any mix of case and also with an extension, as `lpt9.log` shows. The
// last row spells a superscript two as its two UTF-8 bytes, since Windows counts that digit as a
// port number too.
INSTANTIATE_TEST_SUITE_P(
    Agents, DeliverRefusesWindowsAliasesTest,
    ::testing::Values(AliasedAgent{"TrailingDot", "ag.", "ag"}, AliasedAgent{"TrailingSpace", "ag ", "ag"},
                      AliasedAgent{"TrailingDotsAndSpaces", "ag. .", "ag"}, AliasedAgent{"Con", "CON", ""},
                      AliasedAgent{"NulLowerCase", "nul", ""}, AliasedAgent{"AuxWithExtension", "Aux.tar.gz", ""},
                      AliasedAgent{"PrnSpaceThenExtension", "PRN .txt", ""}, AliasedAgent{"Com1", "COM1", ""},
                      AliasedAgent{"Lpt9WithExtension", "lpt9.log", ""},
                      AliasedAgent{"ComSuperscriptTwo", "COM\xC2\xB2", ""}),
    [](const auto& info) { return std::string(info.param.label); });

// Names that only look like the ones above are ordinary agents.
class DeliverAcceptsNearAliasesTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DeliverAcceptsNearAliasesTest, AndStoresTheMessage) {
    ToolSandbox sandbox;
    const std::filesystem::path perch = sandbox.make_perch(GetParam(), "session-a");

    const ProgramRun run = sandbox.deliver(GetParam(), "sender", "payload");

    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_spool(perch / "spool.db").size(), 1u);
}

// Each name misses a rule by a little: `COM10` has one digit too many, `lpt` has none, `console`
// merely starts with `con`, and the dots in `a.b` and `.ag` are not at the end.
INSTANTIATE_TEST_SUITE_P(Agents, DeliverAcceptsNearAliasesTest,
                         ::testing::Values("COM10", "console", "nul-agent", "lpt", "a.b", ".ag"), [](const auto& info) {
                             // These names hold characters GoogleTest does not allow in a test
                             // name, so each one becomes an underscore: `a.b` gives `Agenta_b`.
                             // Two agents that differ only in such characters would clash.
                             std::string name = "Agent";
                             for (const char c : std::string(info.param)) {
                                 // The cast is needed because std::isalnum is undefined for
                                 // negative values, which a plain char can have.
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

struct WrongCommandLine {
    const char* label;
    // What follows the program's name; an empty list runs the tool with no subcommand.
    std::vector<std::string> args;
};

void PrintTo(const WrongCommandLine& param, std::ostream* os) { *os << param.label; }

class UsageTest : public ::testing::TestWithParam<WrongCommandLine> {};

TEST_P(UsageTest, ExitsTwoWithUsageOnStderr) {
    ToolSandbox sandbox;
    const ProgramRun run = sandbox.run(GetParam().args, "");
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("usage"), std::string::npos) << run.err;
}

// No perch is made for these rows, yet 2 is expected and not the 1 of an unknown agent, so the
// number of arguments has to be judged before the agent is looked up.
INSTANTIATE_TEST_SUITE_P(CommandLines, UsageTest,
                         ::testing::Values(WrongCommandLine{"NoSubcommand", {}},
                                           WrongCommandLine{"UnknownSubcommand", {"bogus"}},
                                           WrongCommandLine{"HookWithArgument", {"hook-check", "extra"}},
                                           WrongCommandLine{"DeliverWithoutSender", {"deliver", "agent-a"}},
                                           WrongCommandLine{"DeliverWithExtraArgument", {"deliver", "a", "b", "c"}}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vorn_test
