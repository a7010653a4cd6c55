#include "runner/cli/command_line.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

#include "runner/cli/option_table.hpp"
#include "runner/utf8.hpp"

namespace runner {
namespace {

// What the scan found: the values of each option (flags have empty values),
// in the order given, and the free arguments.
struct ScannedCommandLine {
    std::map<std::string_view, std::vector<std::string>> given;  // by display name
    std::vector<std::string> free;

    bool has(std::string_view name) const { return given.contains(name); }
    std::optional<std::string> value(std::string_view name) const {
        const auto found = given.find(name);
        if (found == given.end()) return std::nullopt;
        return found->second.front();
    }
};

const OptionSpec* find_long(std::string_view name) {
    for (const auto& option : option_table()) {
        if (!option.long_name.empty() && option.long_name == name) return &option;
    }
    return nullptr;
}

const OptionSpec* find_short(char letter) {
    for (const auto& option : option_table()) {
        if (option.short_name != 0 && option.short_name == letter) return &option;
    }
    return nullptr;
}

std::variant<ScannedCommandLine, CommandLineError> scan(const std::vector<std::string>& args) {
    ScannedCommandLine scanned;
    const auto quoted = [](std::string_view name) { return "'" + std::string(name) + "'"; };
    bool options_ended = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            scanned.free.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        if (arg[1] == '-') {
            const std::string body = arg.substr(2);
            const auto equals = body.find('=');
            const std::string name = body.substr(0, equals);
            const OptionSpec* option = find_long(name);
            if (option == nullptr) return CommandLineError{"Unrecognized option: " + quoted(name)};
            std::string value;
            if (equals != std::string::npos) {
                if (!option->takes_value) {
                    return CommandLineError{"Option " + quoted(name) +
                                            " does not take an argument"};
                }
                value = body.substr(equals + 1);
            } else if (option->takes_value) {
                if (i + 1 >= args.size()) {
                    return CommandLineError{"Argument to option " + quoted(name) + " missing"};
                }
                value = args[++i];
            }
            scanned.given[option->display_name()].push_back(value);
            continue;
        }
        for (std::size_t k = 1; k < arg.size(); ++k) {
            const std::string letter(1, arg[k]);
            const OptionSpec* option = find_short(arg[k]);
            if (option == nullptr) return CommandLineError{"Unrecognized option: " + quoted(letter)};
            if (!option->takes_value) {
                scanned.given[option->display_name()].emplace_back();
                continue;
            }
            std::string value;
            if (k + 1 < arg.size()) {
                value = arg.substr(k + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return CommandLineError{"Argument to option " + quoted(letter) + " missing"};
            }
            scanned.given[option->display_name()].push_back(value);
            break;
        }
    }
    for (const auto& option : option_table()) {
        const auto found = scanned.given.find(option.display_name());
        if (found != scanned.given.end() && found->second.size() > 1 && !option.repeats) {
            return CommandLineError{"Option " + quoted(option.display_name()) +
                                    " given more than once"};
        }
    }
    return scanned;
}

// A variable is present when it is set and holds valid text.
std::optional<std::string> present(EnvLookup get_env, const char* name) {
    auto value = get_env(name);
    if (value && !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

bool flag_variable(EnvLookup get_env, const char* name) {
    const auto value = present(get_env, name);
    return value && *value != "0";
}

std::string unstable_refusal(std::string_view name, std::string_view what) {
    return "The \"" + std::string(name) + "\" " + std::string(what) +
           " is only accepted on an unstable build with -Z unstable-options (and " +
           env::unstable + " set)";
}

using TimeOutcome = std::variant<TimeLimit, EnvironmentError>;

TimeOutcome read_time_limit(EnvLookup get_env, const char* variable, TimeLimit fallback) {
    const auto value = present(get_env, variable);
    if (!value) return fallback;
    const auto comma = value->find(',');
    if (comma == std::string::npos) {
        return EnvironmentError{"Duration variable " + std::string(variable) +
                                " expected to have 2 numbers separated by comma, but got " +
                                *value};
    }
    std::chrono::milliseconds parts[2];
    const std::string texts[2] = {value->substr(0, comma), value->substr(comma + 1)};
    for (int k = 0; k < 2; ++k) {
        const auto number = parse_unsigned(texts[k]);
        if (std::holds_alternative<NumberError>(number)) {
            return EnvironmentError{"Duration value in variable " + std::string(variable) +
                                    " is expected to be a number, but got " + texts[k]};
        }
        const auto millis = std::get<std::uint64_t>(number);
        // Keep the limit within what a nanosecond count can hold.
        constexpr std::uint64_t kMaxMillis = std::numeric_limits<std::int64_t>::max() / 1'000'000;
        parts[k] = std::chrono::milliseconds(static_cast<std::int64_t>(std::min(millis, kMaxMillis)));
    }
    if (parts[0] > parts[1]) {
        return EnvironmentError{"Test execution warn time should be less or equal to the critical time"};
    }
    return TimeLimit{parts[0], parts[1]};
}

}  // namespace

std::variant<std::uint64_t, NumberError> parse_unsigned(const std::string& text) {
    std::string_view digits = text;
    if (digits.empty()) return NumberError{"cannot parse integer from empty string"};
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return NumberError{"invalid digit found in string"};
    std::uint64_t value = 0;
    bool overflow = false;
    for (const char c : digits) {
        if (c < '0' || c > '9') return NumberError{"invalid digit found in string"};
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
        value = value * 10 + digit;
    }
    if (overflow) return NumberError{"number too large to fit in target type"};
    return value;
}

CommandLineOutcome read_command_line(const std::vector<std::string>& args, EnvLookup get_env) {
    auto scan_outcome = scan(args);
    if (auto* error = std::get_if<CommandLineError>(&scan_outcome)) return *error;
    const auto& cl = std::get<ScannedCommandLine>(scan_outcome);

    if (cl.has("help")) return ShowHelp{};

    RunnerOptions options;
    if (const auto z = cl.value("Z")) {
        if (!present(get_env, env::unstable)) {
            return CommandLineError{"the option `Z` is only accepted on an unstable build (set " +
                                    std::string(env::unstable) + " to enable it)"};
        }
        if (*z != "unstable-options") return CommandLineError{"Unrecognized option to `Z`"};
        options.unstable_enabled = true;
    }
    if (!options.unstable_enabled) {
        for (const char* flag : {"force-run-in-process", "exclude-should-panic", "fail-fast",
                                 "report-time", "ensure-time"}) {
            if (cl.has(flag)) return CommandLineError{unstable_refusal(flag, "flag")};
        }
    }
    options.force_run_in_process = cl.has("force-run-in-process");
    options.exclude_should_panic = cl.has("exclude-should-panic");
    options.fail_fast = cl.has("fail-fast");

    if (cl.has("report-time") || cl.has("ensure-time")) {
        TimeSettings settings;
        settings.fail_on_excess = cl.has("ensure-time");
        const std::pair<const char*, TimeLimit*> limits[] = {
            {env::time_unit, &settings.unit},
            {env::time_integration, &settings.integration},
            {env::time_doc, &settings.doc}};
        for (const auto& [variable, limit] : limits) {
            auto outcome = read_time_limit(get_env, variable, *limit);
            if (auto* error = std::get_if<EnvironmentError>(&outcome)) return *error;
            *limit = std::get<TimeLimit>(outcome);
        }
        options.time_settings = settings;
    }

    if (!options.unstable_enabled) {
        if (cl.has("shuffle")) return CommandLineError{unstable_refusal("shuffle", "flag")};
        if (cl.has("shuffle-seed")) {
            return CommandLineError{unstable_refusal("shuffle-seed", "option")};
        }
    } else {
        options.shuffle = cl.has("shuffle") || flag_variable(get_env, env::shuffle);
        if (const auto seed = cl.value("shuffle-seed")) {
            const auto number = parse_unsigned(*seed);
            if (const auto* error = std::get_if<NumberError>(&number)) {
                return CommandLineError{"argument for --shuffle-seed must be a number (error: " +
                                        error->text + ")"};
            }
            options.shuffle_seed = std::get<std::uint64_t>(number);
        } else if (const auto variable = present(get_env, env::shuffle_seed)) {
            const auto number = parse_unsigned(*variable);
            if (std::holds_alternative<NumberError>(number)) {
                return EnvironmentError{std::string(env::shuffle_seed) + " is `" + *variable +
                                        "`, should be a number."};
            }
            options.shuffle_seed = std::get<std::uint64_t>(number);
        }
    }

    const bool include_ignored = cl.has("include-ignored");
    const bool quiet = cl.has("quiet");
    options.exact = cl.has("exact");
    options.list = cl.has("list");
    if (const auto found = cl.given.find("skip"); found != cl.given.end()) {
        options.skip = found->second;
    }
    options.run_benchmarks = cl.has("bench");
    options.run_cases = !cl.has("bench") || cl.has("test");
    options.logfile = cl.value("logfile");
    if (include_ignored && cl.has("ignored")) {
        return CommandLineError{"the options --include-ignored and --ignored are mutually exclusive"};
    }
    options.ignored_mode = include_ignored  ? IgnoredMode::yes
                           : cl.has("ignored") ? IgnoredMode::only
                                               : IgnoredMode::no;
    options.filters = cl.free;

    if (cl.has("nocapture") || cl.has("no-capture")) {
        options.no_capture = true;
    } else {
        options.no_capture = flag_variable(get_env, env::no_capture);
    }

    if (const auto threads = cl.value("test-threads")) {
        const auto number = parse_unsigned(*threads);
        if (const auto* error = std::get_if<NumberError>(&number)) {
            return CommandLineError{"argument for --test-threads must be a number > 0 (error: " +
                                    error->text + ")"};
        }
        const auto count = std::get<std::uint64_t>(number);
        if (count == 0) return CommandLineError{"argument for --test-threads must not be 0"};
        options.test_threads = static_cast<std::size_t>(count);
    }

    if (const auto color = cl.value("color")) {
        if (*color == "auto") {
            options.color = ColorMode::auto_detect;
        } else if (*color == "always") {
            options.color = ColorMode::always;
        } else if (*color == "never") {
            options.color = ColorMode::never;
        } else {
            return CommandLineError{"argument for --color must be auto, always, or never (was " +
                                    *color + ")"};
        }
    }

    options.format = quiet ? ReportFormat::terse : ReportFormat::pretty;
    if (const auto format = cl.value("format")) {
        if (*format == "pretty") {
            options.format = ReportFormat::pretty;
        } else if (*format == "terse") {
            options.format = ReportFormat::terse;
        } else if (*format == "json" || *format == "junit") {
            if (!options.unstable_enabled) {
                return CommandLineError{unstable_refusal(*format, "format")};
            }
            options.format = *format == "json" ? ReportFormat::json : ReportFormat::junit;
        } else {
            return CommandLineError{
                "argument for --format must be pretty, terse, json or junit (was " + *format +
                ")"};
        }
    }

    options.show_output = cl.has("show-output");
    return options;
}

}  // namespace runner
