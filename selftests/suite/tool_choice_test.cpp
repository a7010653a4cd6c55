// Which vorn a run uses and how long one tool run may take, as the suite
// reads them from HOOK_CHAIN_VORN, HOOK_CHAIN_TOOL_TIMEOUT and its own
// location; and the host settings that name the tool, for any path.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/sandbox_home.hpp"
#include "tests/tool_output_limit.hpp"
#include "tests/tool_path.hpp"
#include "tests/tool_time_limit.hpp"

namespace suite_tests {
namespace {

using namespace std::chrono_literals;
using hook_chain::BuiltInTool;
using hook_chain::choose_tool;

#ifdef _WIN32
// Both macros expand to string literals, so neighbouring literals join at compile time and one row
// serves both systems: ROOT "build" SEP "bin" is `/build/bin` or, on Windows, `C:\build\bin`. A
// std::string here would break the constexpr tools below.
#define ROOT "C:\\"
#define SEP "\\"
#else
#define ROOT "/"
#define SEP "/"
#endif

// A tool built together with the suite. When the suite runs from `suite_build_path`, or its
// location is unknown, `path` is expected; from anywhere else, the file called `beside_name` in
// the suite's own folder.
constexpr BuiltInTool stand_in{
    .path = ROOT "build" SEP "bin" SEP "vorn",
    .beside_name = "vorn",
    .suite_build_path = ROOT "build" SEP "bin" SEP "hook_chain",
};
// With `beside_name` and `suite_build_path` empty, the suite's location plays no part: the row
// that runs from `opt/bin` still expects `path`.
constexpr BuiltInTool fixed_tool{.path = ROOT "tools" SEP "vorn", .beside_name = "", .suite_build_path = ""};

// One call of choose_tool and its result. A refused row expects an empty path together with an
// error; an accepted one expects a path and no error.
struct ChoiceRow {
    // Becomes part of the GoogleTest name, so it must be unique among the rows and hold only
    // letters, digits and underscores.
    std::string label;
    // Nothing stands for an unset variable. That differs from an empty string, which is refused
    // instead of falling back to the built-in tool.
    std::optional<std::string> variable;
    BuiltInTool built_in;
    // Nothing stands for a suite that cannot tell where it lies.
    std::optional<std::filesystem::path> own_path;
    std::string expected_path;
    std::optional<std::string> expected_error;
};

class ToolChoice : public testing::TestWithParam<ChoiceRow> {};

TEST_P(ToolChoice, FromTheVariableOrTheBuildAndTheSuitesLocation) {
    const ChoiceRow& row = GetParam();
    // All that decides the choice is passed in, so the rows need neither a changed environment nor
    // files at these paths.
    const hook_chain::ToolChoice choice = choose_tool(row.variable, row.built_in, row.own_path);
    EXPECT_EQ(choice.path, row.expected_path);
    EXPECT_EQ(choice.error, row.expected_error);
}

#ifdef _WIN32
// Expects the variable's text back byte for byte, with no slashes turned round and no prefix
// dropped. Only Windows rows call it, hence the guard.
ChoiceRow taken_as_given(std::string label, const std::string& variable) {
    return ChoiceRow{std::move(label), variable, stand_in, std::nullopt, variable, std::nullopt};
}
#endif

// The error quotes the variable unchanged, so `C:vorn.exe` must appear in it exactly so. No
// fallback to the built-in tool is expected, although `stand_in` is there to be used.
ChoiceRow refused_as_relative(std::string label, const std::string& variable) {
    std::string error = "HOOK_CHAIN_VORN is `" + variable + "`, should be an absolute path.";
    return ChoiceRow{std::move(label), variable, stand_in, std::nullopt, "", std::move(error)};
}

// The rows common to both systems come first. `variable_over_built_in` sets a location that would
// otherwise select the neighbour in `opt/hc/bin`, which shows that the variable wins over both
// built-in answers.
std::vector<ChoiceRow> choice_rows() {
    std::vector<ChoiceRow> rows{ChoiceRow{"built_in_in_the_build_tree", std::nullopt, stand_in,
                                          ROOT "build" SEP "bin" SEP "hook_chain", ROOT "build" SEP "bin" SEP "vorn",
                                          std::nullopt},
                                // Installed or moved: the stand-in that lies beside the suite.
                                ChoiceRow{"installed_runs_the_one_beside_it", std::nullopt, stand_in,
                                          ROOT "opt" SEP "hc" SEP "bin" SEP "hook_chain",
                                          ROOT "opt" SEP "hc" SEP "bin" SEP "vorn", std::nullopt},
                                ChoiceRow{"own_location_unknown", std::nullopt, stand_in, std::nullopt,
                                          ROOT "build" SEP "bin" SEP "vorn", std::nullopt},
                                // A tool given when building is that tool from anywhere.
                                ChoiceRow{"fixed_tool_from_elsewhere", std::nullopt, fixed_tool,
                                          ROOT "opt" SEP "bin" SEP "hook_chain", ROOT "tools" SEP "vorn", std::nullopt},
                                ChoiceRow{"variable_over_built_in", ROOT "other" SEP "vorn", stand_in,
                                          ROOT "opt" SEP "hc" SEP "bin" SEP "hook_chain", ROOT "other" SEP "vorn",
                                          std::nullopt},
                                ChoiceRow{"variable_with_awkward_characters", ROOT "C# tools;x" SEP "vo\"rn",
                                          fixed_tool, std::nullopt, ROOT "C# tools;x" SEP "vo\"rn", std::nullopt},
                                ChoiceRow{"relative_variable", "bin" SEP "vorn", stand_in, std::nullopt, "",
                                          "HOOK_CHAIN_VORN is `bin" SEP "vorn`, should be an absolute path."},
                                ChoiceRow{"empty_variable", "", fixed_tool, std::nullopt, "",
                                          "HOOK_CHAIN_VORN is ``, should be an absolute path."}};
#ifdef _WIN32
    // Every form Windows takes as one place, and those that depend on the
    // current drive or its working directory.
    const std::vector<ChoiceRow> windows_forms{
        taken_as_given("drive_with_forward_slashes", "C:/t/vorn.exe"),
        taken_as_given("network_path", "\\\\server\\share\\vorn.exe"),
        taken_as_given("network_path_to_a_drive_share", "\\\\localhost\\C$\\t\\vorn.exe"),
        taken_as_given("network_path_with_forward_slashes", "//server/share/vorn.exe"),
        taken_as_given("long_path_prefix", "\\\\?\\C:\\t\\vorn.exe"),
        taken_as_given("long_network_path_prefix", "\\\\?\\UNC\\server\\share\\vorn.exe"),
        taken_as_given("device_namespace", "\\\\.\\C:\\t\\vorn.exe"),
        refused_as_relative("drive_without_separator", "C:vorn.exe"),
        refused_as_relative("root_of_the_current_drive", "\\vorn.exe"),
        refused_as_relative("server_without_share", "\\\\server"),
        refused_as_relative("server_with_empty_share", "\\\\server\\"),
        refused_as_relative("long_path_prefix_alone", "\\\\?\\"),
    };
#else
    // Windows forms are names relative to the working directory here.
    const std::vector<ChoiceRow> windows_forms{
        refused_as_relative("windows_drive_path", "C:\\t\\vorn"),
        refused_as_relative("windows_network_path", "\\\\server\\share\\vorn"),
    };
#endif
    // The labels of the appended rows share one test suite with those above, so they must not
    // repeat any of them.
    rows.insert(rows.end(), windows_forms.begin(), windows_forms.end());
    return rows;
}

// The lambda names each test after its label; without it GoogleTest would number the rows, and
// inserting one would rename those after it.
INSTANTIATE_TEST_SUITE_P(Rows, ToolChoice, testing::ValuesIn(choice_rows()),
                         [](const testing::TestParamInfo<ChoiceRow>& info) { return info.param.label; });

// A text for the time limit and what it must give. A refused row needs a `value`, because the test
// dereferences it to build the expected message.
struct LimitRow {
    std::string label;
    std::optional<std::string> value;
    // Kept in nanoseconds so that the finest step the parser keeps can be compared exactly.
    std::optional<std::chrono::nanoseconds> expected;  // nothing: no limit or refused
    bool refused;
};

class ToolTimeLimit : public testing::TestWithParam<LimitRow> {};

TEST_P(ToolTimeLimit, PositiveSecondsOrRefusedNamingTheVariable) {
    const LimitRow& row = GetParam();
    const hook_chain::ToolTimeLimitChoice choice = hook_chain::parse_tool_time_limit(row.value);
    if (row.refused) {
        // A refusal must leave no limit behind, so that it cannot pass for a usable one.
        EXPECT_FALSE(choice.limit.has_value());
        EXPECT_EQ(choice.error,
                  "HOOK_CHAIN_TOOL_TIMEOUT is `" + *row.value + "`, should be a positive number of seconds.");
        return;
    }
    // The streamed part is evaluated only when the expectation fails, which is just when `error`
    // holds a value; the dereference is never reached otherwise.
    EXPECT_FALSE(choice.error.has_value()) << *choice.error;
    // Asserted, not merely expected: the lines below dereference `choice.limit` and rely on it
    // being there whenever the row expects a duration.
    ASSERT_EQ(choice.limit.has_value(), row.expected.has_value());
    if (row.expected) {
        EXPECT_EQ(choice.limit->duration, *row.expected);
        // The text is kept as it was given beside the parsed duration: `0000000001` lasts one
        // second but is not shortened to `1`.
        EXPECT_EQ(choice.limit->seconds_text, *row.value);
    }
}

// Digits beyond the ninth decimal are cut, not rounded: `1.0000000019` gives 1 s and 1 ns, and
// `0.0000000001` comes to zero and is refused like `0`. The whole part may have nine digits once
// leading zeros are dropped, so `000999999999.5` passes while `01234567890`, with ten left, does
// not.
INSTANTIATE_TEST_SUITE_P(
    Rows, ToolTimeLimit,
    testing::Values(
        LimitRow{"unset_means_no_limit", std::nullopt, std::nullopt, false}, LimitRow{"whole_seconds", "5", 5s, false},
        LimitRow{"fraction", "0.25", 250ms, false}, LimitRow{"nanoseconds_and_beyond", "1.0000000019", 1s + 1ns, false},
        LimitRow{"zero", "0", std::nullopt, true}, LimitRow{"zero_with_fraction", "0.000", std::nullopt, true},
        LimitRow{"below_a_nanosecond", "0.0000000001", std::nullopt, true}, LimitRow{"empty", "", std::nullopt, true},
        LimitRow{"negative", "-2", std::nullopt, true}, LimitRow{"unit_given", "5s", std::nullopt, true},
        LimitRow{"exponent", "1e3", std::nullopt, true}, LimitRow{"leading_space", " 5", std::nullopt, true},
        LimitRow{"no_whole_part", ".5", std::nullopt, true}, LimitRow{"no_fraction_digits", "5.", std::nullopt, true},
        LimitRow{"too_many_digits", "1234567890", std::nullopt, true},
        LimitRow{"leading_zeros", "0000000001", 1s, false},
        LimitRow{"leading_zeros_then_nine_digits", "000999999999.5", 999999999s + 500ms, false},
        LimitRow{"leading_zeros_then_too_many_digits", "01234567890", std::nullopt, true}),
    [](const testing::TestParamInfo<LimitRow>& info) { return info.param.label; });

// A text for the output limit and the size it must give. Zero can mark a refusal because it is
// itself no valid limit; such a row must have a `value` to quote.
struct OutputLimitRow {
    std::string label;
    std::optional<std::string> value;
    std::size_t expected_mebibytes;  // 0: refused
};

class ToolOutputLimit : public testing::TestWithParam<OutputLimitRow> {};

TEST_P(ToolOutputLimit, PositiveWholeMebibytesOrRefusedNamingTheVariable) {
    const OutputLimitRow& row = GetParam();
    const hook_chain::ToolOutputLimitChoice choice = hook_chain::parse_tool_output_limit(row.value);
    if (row.expected_mebibytes == 0) {
        // Unlike the time limit, `limit` is not looked at after a refusal; only the error is
        // checked.
        EXPECT_EQ(choice.error,
                  "HOOK_CHAIN_OUTPUT_LIMIT is `" + *row.value + "`, should be a positive whole number of MiB.");
        return;
    }
    EXPECT_FALSE(choice.error.has_value()) << *choice.error;
    // The shift turns MiB into bytes: the 4 expected for an unset variable becomes 4194304.
    EXPECT_EQ(choice.limit.bytes(), row.expected_mebibytes << 20);
}

// `0256` must be read as decimal 256, not as octal. `999999` and `1000000` stand on either side of
// the largest accepted number.
INSTANTIATE_TEST_SUITE_P(Rows, ToolOutputLimit,
                         testing::Values(OutputLimitRow{"unset_means_four", std::nullopt, 4},
                                         OutputLimitRow{"one", "1", 1}, OutputLimitRow{"leading_zero", "0256", 256},
                                         OutputLimitRow{"six_digits", "999999", 999999}, OutputLimitRow{"zero", "0", 0},
                                         OutputLimitRow{"empty", "", 0}, OutputLimitRow{"negative", "-4", 0},
                                         OutputLimitRow{"fraction", "1.5", 0}, OutputLimitRow{"unit_given", "4M", 0},
                                         OutputLimitRow{"leading_space", " 4", 0},
                                         OutputLimitRow{"too_many_digits", "1000000", 0}),
                         [](const testing::TestParamInfo<OutputLimitRow>& info) { return info.param.label; });

// The settings name the tool as JSON strings: a path with quotes, backslashes
// or control characters reads back unchanged, a plain one gives the plain
// bytes.
TEST(SettingsJson, CarriesAnyToolPath) {
    // Compared as text, not parsed, so key order, spacing and the unescaped slashes are all fixed
    // here.
    EXPECT_EQ(hook_chain::settings_json_text("/opt/tools/vorn"),
              R"({"env":{"VORN":"/opt/tools/vorn","LIVE":"/opt/tools/vorn live"},"hooks":{}})");
    // Mixes what JSON must escape (quotes, the backslash, control characters) with what may stand
    // as it is (`#`, `;`, DEL and a letter outside ASCII). The slash after `\x7f` also ends that
    // escape, since it is no hexadecimal digit.
    const std::string awkward = "/srv/C#;x/\"q\"\\b\t\n\x1f\x7f/wörk/vorn";
    const auto settings = nlohmann::json::parse(hook_chain::settings_json_text(awkward));
    EXPECT_EQ(settings.at("env").at("VORN"), awkward);
    // The suffix is added to the path before escaping, so it must follow the complete path inside
    // the same JSON string.
    EXPECT_EQ(settings.at("env").at("LIVE"), awkward + " live");
    EXPECT_EQ(settings.at("hooks"), nlohmann::json::object());
}

}  // namespace
}  // namespace suite_tests
