/*
 * Turns the arguments and the environment into RunnerOptions, a help request or the first error
 * found. The scan sorts the arguments into option values and free arguments by the option table
 * and refuses repeats. A fixed list of steps then reads the scanned values into the options. The
 * order of the steps matters: read_unstable_flags sets unstable_enabled, which the shuffle and
 * report steps check. Errors are returned as values, and options filled in before a refusal are
 * dropped.
 */
#include "runner/cli/command_line.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

#include "runner/cli/option_table.hpp"
#include "runner/unsigned_number.hpp"
#include "runner/utf8.hpp"

namespace runner {
namespace {

// What the scan found: the values of each option (flags have empty values),
// in the order given, and the free arguments.
struct ScannedCommandLine {
    // Short and long spellings of an option share one entry, so mixing them still counts as a
    // repeat. The keys are views, so the text behind display_name() must outlive the map.
    std::map<std::string_view, std::vector<std::string>> given;  // by display name
    std::vector<std::string> free;

    bool has(std::string_view name) const { return given.contains(name); }
    // Gives the first value. A list is created only together with a value, so front() has
    // something to return. Options that may repeat need the whole list from `given`.
    std::optional<std::string> value(std::string_view name) const {
        const auto found = given.find(name);
        if (found == given.end()) return std::nullopt;
        return found->second.front();
    }
};

const OptionSpec* find_long(std::string_view name) {
    for (const auto& option : option_table()) {
        // Without the test for an empty name, an argument such as "--=x" would match the first
        // option that has no long name.
        if (!option.long_name.empty() && option.long_name == name) return &option;
    }
    return nullptr;
}

const OptionSpec* find_short(char letter) {
    for (const auto& option : option_table()) {
        // Zero marks an option without a short name and must not match a letter.
        if (option.short_name != 0 && option.short_name == letter) return &option;
    }
    return nullptr;
}

std::string quoted(std::string_view name) { return "'" + std::string(name) + "'"; }

// `--name`, `--name=value` or `--name value`; a value taken from the next
// argument moves `i` past it.
std::optional<CommandLineError> scan_long(const std::vector<std::string>& args, std::size_t& i,
                                          ScannedCommandLine& scanned) {
    const std::string body = args[i].substr(2);
    const auto equals = body.find('=');
    // Splits at the first equals sign: "color=a=b" gives the name "color" and the value "a=b".
    // Without one, equals is npos and the name is the whole body.
    const std::string name = body.substr(0, equals);
    const OptionSpec* option = find_long(name);
    if (option == nullptr) return CommandLineError{"Unrecognized option: " + quoted(name)};
    std::string value;
    if (equals != std::string::npos) {
        // A flag refuses even an empty value, as in "--name=". For an option that takes a value,
        // the same form gives it an empty one.
        if (!option->takes_value) return CommandLineError{"Option " + quoted(name) + " does not take an argument"};
        value = body.substr(equals + 1);
    } else if (option->takes_value) {
        if (i + 1 >= args.size()) return CommandLineError{"Argument to option " + quoted(name) + " missing"};
        // The next argument is taken as it stands, even if it starts with a dash or is "--".
        value = args[++i];
    }
    scanned.given[option->display_name()].push_back(value);
    return std::nullopt;
}

// `-abc`: letters of flags, up to one that takes a value, which is the rest
// of the argument or else the next argument.
std::optional<CommandLineError> scan_short(const std::vector<std::string>& args, std::size_t& i,
                                           ScannedCommandLine& scanned) {
    const std::string& arg = args[i];
    for (std::size_t k = 1; k < arg.size(); ++k) {
        const std::string letter(1, arg[k]);
        const OptionSpec* option = find_short(arg[k]);
        if (option == nullptr) return CommandLineError{"Unrecognized option: " + quoted(letter)};
        if (!option->takes_value) {
            // Adds one empty value for each time the flag is given, which is what lets
            // refuse_repeats count flags as well.
            scanned.given[option->display_name()].emplace_back();
            continue;
        }
        std::string value;
        // If b takes a value, "-abc" records the flag a, gives b the value "c" and stops. In "-ab"
        // nothing is left for b, so it takes the next argument.
        if (k + 1 < arg.size()) {
            value = arg.substr(k + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            return CommandLineError{"Argument to option " + quoted(letter) + " missing"};
        }
        scanned.given[option->display_name()].push_back(value);
        // The rest of the argument was the value, so its letters must not be read as options.
        break;
    }
    return std::nullopt;
}

// Goes through the table rather than the scanned values, so with several repeated options the
// first one in table order is named. It runs after the whole scan, so an unknown option or a
// missing value is reported before a repeat.
std::optional<CommandLineError> refuse_repeats(const ScannedCommandLine& scanned) {
    for (const auto& option : option_table()) {
        const auto found = scanned.given.find(option.display_name());
        if (found != scanned.given.end() && found->second.size() > 1 && !option.repeats) {
            return CommandLineError{"Option " + quoted(option.display_name()) + " given more than once"};
        }
    }
    return std::nullopt;
}

std::variant<ScannedCommandLine, CommandLineError> scan(const std::vector<std::string>& args) {
    ScannedCommandLine scanned;
    bool options_ended = false;
    // Starts at 1 because args[0] is the program's name.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is a free argument. The first "--" is dropped and makes everything after it
        // free, so "a -- -b --" leaves a, -b and --.
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            scanned.free.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        // Both scanners take `i` by reference and move it past a value they took from the next
        // argument, so that value is not scanned again.
        const auto error = arg[1] == '-' ? scan_long(args, i, scanned) : scan_short(args, i, scanned);
        if (error) return *error;
    }
    if (auto error = refuse_repeats(scanned)) return *error;
    return scanned;
}

// A variable is present when it is set and holds valid text.
std::optional<std::string> present(const std::optional<std::string>& value) {
    if (value && !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

// Off when the variable is unset, not valid UTF-8 or exactly "0". Everything else turns it on,
// including an empty value, "00" and "false".
bool flag_variable(const std::optional<std::string>& value) {
    const auto text = present(value);
    return text && *text != "0";
}

std::string unstable_refusal(std::string_view name, std::string_view what) {
    return "The \"" + std::string(name) + "\" " + std::string(what) +
           " is only accepted on an unstable build with -Z unstable-options (and " + env::unstable + " set)";
}

using TimeOutcome = std::variant<TimeLimit, EnvironmentError>;

// Reads "warn,critical" in milliseconds: "100,500" warns after 100 ms and is critical after 500
// ms. An unset variable keeps `fallback`. The split is at the first comma, so the second number is
// parsed with any further commas still in it.
TimeOutcome read_time_limit(const char* variable, const std::optional<std::string>& set_value, TimeLimit fallback) {
    const auto value = present(set_value);
    if (!value) return fallback;
    const auto comma = value->find(',');
    if (comma == std::string::npos) {
        return EnvironmentError{"Duration variable " + std::string(variable) +
                                " expected to have 2 numbers separated by comma, but got " + *value};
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
        // The cap is 9223372036854 ms, so a larger number becomes that limit instead of
        // overflowing when it is converted to nanoseconds. It is applied before the cast to a
        // signed type.
        parts[k] = std::chrono::milliseconds(static_cast<std::int64_t>(std::min(millis, kMaxMillis)));
    }
    // Equal limits are accepted. The comparison comes after the cap, so two numbers that are both
    // above it are equal here and pass.
    if (parts[0] > parts[1]) {
        return EnvironmentError{"Test execution warn time should be less or equal to the critical time"};
    }
    return TimeLimit{parts[0], parts[1]};
}

// Each step below reads one concern of the command line into the options;
// the first refusal ends the reading.
using Refusal = std::optional<std::variant<CommandLineError, EnvironmentError>>;
using Step = Refusal (*)(const ScannedCommandLine&, const RunnerEnvironment&, RunnerOptions&);

// -Z unstable-options and the flags that need it.
Refusal read_unstable_flags(const ScannedCommandLine& cl, const RunnerEnvironment& environment,
                            RunnerOptions& options) {
    // The variable is checked before the value, so without it even a wrong -Z value gets the
    // refusal about the unstable build. Here it only has to be present: unlike in flag_variable,
    // "0" counts as set.
    if (const auto z = cl.value("Z")) {
        if (!present(environment.unstable)) {
            return CommandLineError{"the option `Z` is only accepted on an unstable build (set " +
                                    std::string(env::unstable) + " to enable it)"};
        }
        if (*z != "unstable-options") return CommandLineError{"Unrecognized option to `Z`"};
        options.unstable_enabled = true;
    }
    if (!options.unstable_enabled) {
        // With several of these flags given, the first in this list is the one refused.
        for (const char* flag :
             {"force-run-in-process", "exclude-should-panic", "fail-fast", "report-time", "ensure-time"}) {
            if (cl.has(flag)) return CommandLineError{unstable_refusal(flag, "flag")};
        }
    }
    // Accepted, and changes nothing: every case runs in this process anyway.
    options.force_run_in_process = cl.has("force-run-in-process");
    options.exclude_should_panic = cl.has("exclude-should-panic");
    options.fail_fast = cl.has("fail-fast");
    return std::nullopt;
}

// --report-time and --ensure-time, with their limits from the environment.
Refusal read_time_settings(const ScannedCommandLine& cl, const RunnerEnvironment& environment, RunnerOptions& options) {
    // Without either flag the variables are not read, so a malformed limit goes unnoticed and
    // time_settings stays as it was.
    if (!cl.has("report-time") && !cl.has("ensure-time")) return std::nullopt;
    TimeSettings settings;
    settings.fail_on_excess = cl.has("ensure-time");
    // Each row ties a variable to the limit it sets. The limit's current value goes in as the
    // fallback and the outcome is written back over it, so an unset variable keeps the default
    // from TimeSettings.
    const std::tuple<const char*, const std::optional<std::string>&, TimeLimit*> limits[] = {
        {env::time_unit, environment.time_unit, &settings.unit},
        {env::time_integration, environment.time_integration, &settings.integration},
        {env::time_doc, environment.time_doc, &settings.doc}};
    for (const auto& [variable, value, limit] : limits) {
        auto outcome = read_time_limit(variable, value, *limit);
        if (auto* error = std::get_if<EnvironmentError>(&outcome)) return *error;
        *limit = std::get<TimeLimit>(outcome);
    }
    options.time_settings = settings;
    return std::nullopt;
}

// Without the unstable gate the two options are refused, but their variables are ignored without
// an error. A seed does not turn on options.shuffle here; that takes the flag or its variable.
Refusal read_shuffle(const ScannedCommandLine& cl, const RunnerEnvironment& environment, RunnerOptions& options) {
    if (!options.unstable_enabled) {
        if (cl.has("shuffle")) return CommandLineError{unstable_refusal("shuffle", "flag")};
        if (cl.has("shuffle-seed")) return CommandLineError{unstable_refusal("shuffle-seed", "option")};
        return std::nullopt;
    }
    options.shuffle = cl.has("shuffle") || flag_variable(environment.shuffle);
    // The option wins over the variable, which is not even parsed when the option is given. A bad
    // option is a CommandLineError, a bad variable an EnvironmentError.
    if (const auto seed = cl.value("shuffle-seed")) {
        const auto number = parse_unsigned(*seed);
        if (const auto* error = std::get_if<NumberError>(&number)) {
            return CommandLineError{"argument for --shuffle-seed must be a number (error: " + error->text + ")"};
        }
        options.shuffle_seed = std::get<std::uint64_t>(number);
    } else if (const auto variable = present(environment.shuffle_seed)) {
        const auto number = parse_unsigned(*variable);
        if (std::holds_alternative<NumberError>(number)) {
            return EnvironmentError{std::string(env::shuffle_seed) + " is `" + *variable + "`, should be a number."};
        }
        options.shuffle_seed = std::get<std::uint64_t>(number);
    }
    return std::nullopt;
}

// Which cases: filters, skips, ignored cases, tests or benchmarks, listing.
Refusal read_selection(const ScannedCommandLine& cl, const RunnerEnvironment&, RunnerOptions& options) {
    const bool include_ignored = cl.has("include-ignored");
    if (include_ignored && cl.has("ignored")) {
        return CommandLineError{"the options --include-ignored and --ignored are mutually exclusive"};
    }
    options.ignored_mode = include_ignored ? IgnoredMode::yes : cl.has("ignored") ? IgnoredMode::only : IgnoredMode::no;
    options.exact = cl.has("exact");
    options.list = cl.has("list");
    // Reads the whole list, because value() would give just the first skip.
    if (const auto found = cl.given.find("skip"); found != cl.given.end()) options.skip = found->second;
    // There are no benchmarks: --bench is accepted and only keeps the cases
    // from running (reported as ignored), --test alone changes nothing.
    options.run_benchmarks = cl.has("bench");
    // True with neither flag, with --test alone and with both; false with --bench alone.
    options.run_cases = !cl.has("bench") || cl.has("test");
    options.logfile = cl.value("logfile");
    options.filters = cl.free;
    return std::nullopt;
}

Refusal read_capture(const ScannedCommandLine& cl, const RunnerEnvironment& environment, RunnerOptions& options) {
    // The variable can turn capture off but not back on: with --nocapture given, a value of "0"
    // changes nothing.
    options.no_capture = cl.has("nocapture") || cl.has("no-capture") || flag_variable(environment.no_capture);
    return std::nullopt;
}

Refusal read_test_threads(const ScannedCommandLine& cl, const RunnerEnvironment&, RunnerOptions& options) {
    const auto threads = cl.value("test-threads");
    if (!threads) return std::nullopt;
    const auto number = parse_unsigned(*threads);
    if (const auto* error = std::get_if<NumberError>(&number)) {
        return CommandLineError{"argument for --test-threads must be a number > 0 (error: " + error->text + ")"};
    }
    const auto count = std::get<std::uint64_t>(number);
    // Zero gets through parse_unsigned as a number, so it needs a check of its own.
    if (count == 0) return CommandLineError{"argument for --test-threads must not be 0"};
    options.test_threads = static_cast<std::size_t>(count);
    return std::nullopt;
}

Refusal read_color(const ScannedCommandLine& cl, const RunnerEnvironment&, RunnerOptions& options) {
    // The match is exact, so "Always" is refused. Without the option the default colour mode
    // stays.
    const auto color = cl.value("color");
    if (!color) return std::nullopt;
    if (*color == "auto") {
        options.color = ColorMode::auto_detect;
    } else if (*color == "always") {
        options.color = ColorMode::always;
    } else if (*color == "never") {
        options.color = ColorMode::never;
    } else {
        return CommandLineError{"argument for --color must be auto, always, or never (was " + *color + ")"};
    }
    return std::nullopt;
}

// --format (json and junit need the unstable gate), -q, --show-output.
Refusal read_report(const ScannedCommandLine& cl, const RunnerEnvironment&, RunnerOptions& options) {
    // --quiet only picks the starting format; an explicit --format replaces it, so --quiet with
    // --format pretty reports in the pretty format.
    options.format = cl.has("quiet") ? ReportFormat::terse : ReportFormat::pretty;
    if (const auto format = cl.value("format")) {
        if (*format == "pretty") {
            options.format = ReportFormat::pretty;
        } else if (*format == "terse") {
            options.format = ReportFormat::terse;
        } else if (*format == "json" || *format == "junit") {
            // Relies on unstable_enabled, so this step has to come after read_unstable_flags.
            if (!options.unstable_enabled) return CommandLineError{unstable_refusal(*format, "format")};
            options.format = *format == "json" ? ReportFormat::json : ReportFormat::junit;
        } else {
            return CommandLineError{"argument for --format must be pretty, terse, json or junit (was " + *format + ")"};
        }
    }
    options.show_output = cl.has("show-output");
    return std::nullopt;
}

// In this order, which decides which refusal a command line with several
// faults gets.
constexpr Step kSteps[] = {read_unstable_flags, read_time_settings, read_shuffle, read_selection,
                           read_capture,        read_test_threads,  read_color,   read_report};

}  // namespace

CommandLineOutcome read_command_line(const std::vector<std::string>& args, const RunnerEnvironment& environment) {
    auto scan_outcome = scan(args);
    if (auto* error = std::get_if<CommandLineError>(&scan_outcome)) return *error;
    const auto& cl = std::get<ScannedCommandLine>(scan_outcome);
    // Help comes after the scan but before the steps: an unknown option is an error even beside
    // --help, while "--help --test-threads 0" still shows the help.
    if (cl.has("help")) return ShowHelp{};

    RunnerOptions options;
    for (const Step step : kSteps) {
        if (auto refusal = step(cl, environment, options)) {
            // The refusal holds one of two error types; visiting it turns either into the outcome
            // type with its own type kept, so the caller can tell a bad argument from a bad
            // variable.
            return std::visit([](auto& error) -> CommandLineOutcome { return error; }, *refusal);
        }
    }
    return options;
}

}  // namespace runner
