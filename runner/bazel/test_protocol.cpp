/*
 * Reads the test protocol from the environment and applies it to the options and the case list.
 * read_test_protocol validates the shard pair first and returns its error before reading anything
 * else; the other variables cannot fail. apply_test_protocol and shard_cases then work only on the
 * parsed values, without another look at the environment.
 */
#include "runner/bazel/test_protocol.hpp"

#include <cstdint>

#include "runner/unsigned_number.hpp"

namespace runner::bazel {
namespace {

// A variable counts only when it is set and not empty.
std::optional<std::string> non_empty(const EnvironmentLookup& get_env, const char* name) {
    auto value = get_env(name);
    if (value && value->empty()) return std::nullopt;
    return value;
}

// Drops the parser's own reason, as read_shard words its messages around the variable's name and
// text.
std::optional<std::uint64_t> number(const std::string& text) {
    const auto parsed = parse_unsigned(text);
    if (const auto* value = std::get_if<std::uint64_t>(&parsed)) return *value;
    return std::nullopt;
}

std::variant<std::optional<Shard>, ProtocolError> read_shard(const EnvironmentLookup& get_env) {
    const auto total_text = get_env(env::total_shards);
    const auto index_text = get_env(env::shard_index);
    // Neither variable set means no sharding. An empty value counts as set here, unlike in
    // non_empty, and goes on to the number check.
    if (!total_text && !index_text) return std::optional<Shard>{};
    if (!total_text || !index_text) {
        return ProtocolError{std::string(total_text ? env::shard_index : env::total_shards) + " is not set, while " +
                             (total_text ? env::total_shards : env::shard_index) + " is."};
    }
    const auto total = number(*total_text);
    // Zero is refused here because shard_cases steps by the total and would never advance.
    if (!total || *total == 0) {
        return ProtocolError{std::string(env::total_shards) + " is `" + *total_text +
                             "`, should be a positive integer."};
    }
    const auto index = number(*index_text);
    if (!index) {
        return ProtocolError{std::string(env::shard_index) + " is `" + *index_text + "`, should be a number."};
    }
    // Indexes count from 0: with a total of 3, the values 0 to 2 pass and 3 is refused.
    if (*index >= *total) {
        return ProtocolError{std::string(env::shard_index) + " is `" + *index_text + "`, should be below " +
                             env::total_shards + " (" + *total_text + ")."};
    }
    return std::optional<Shard>{Shard{static_cast<std::size_t>(*index), static_cast<std::size_t>(*total)}};
}

}  // namespace

std::variant<TestProtocol, ProtocolError> read_test_protocol(const EnvironmentLookup& get_env) {
    TestProtocol protocol;
    auto shard = read_shard(get_env);
    if (auto* error = std::get_if<ProtocolError>(&shard)) return *error;
    protocol.shard = std::get<std::optional<Shard>>(shard);
    protocol.shard_status_file = non_empty(get_env, env::shard_status_file);
    protocol.xml_output_file = non_empty(get_env, env::xml_output_file);
    protocol.suite_name = non_empty(get_env, env::test_target);
    protocol.premature_exit_file = non_empty(get_env, env::premature_exit_file);
    protocol.test_filter = non_empty(get_env, env::test_filter);
    const auto fail_fast = non_empty(get_env, env::fail_fast);
    // Any non-empty value other than exactly `0` switches it on, so `false` does too.
    protocol.fail_fast = fail_fast && *fail_fast != "0";
    return protocol;
}

RunnerOptions apply_test_protocol(RunnerOptions options, const TestProtocol& protocol) {
    if (protocol.test_filter && options.filters.empty()) options.filters = {*protocol.test_filter};
    // Only ever switches fail-fast on; a setting already in the options is not cleared.
    if (protocol.fail_fast) options.fail_fast = true;
    return options;
}

std::vector<CaseEntry> shard_cases(std::vector<CaseEntry> selected, const std::optional<Shard>& shard) {
    if (!shard) return selected;
    std::vector<CaseEntry> share;
    // With 7 cases and 3 shards, index 1 takes cases 1 and 4, and index 0 takes 0, 3 and 6. An
    // index at or past the number of cases gives an empty share.
    for (std::size_t i = shard->index; i < selected.size(); i += shard->total) share.push_back(selected[i]);
    return share;
}

}  // namespace runner::bazel
