// The runner's command line: arguments (the input split at NUL bytes) and
// the runner's environment variables (pieces of the form TESTRUN_NAME=value).
// Reading never crashes, ends in options, help or one of the documented error
// messages, and gives the same result when read twice.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "runner/cli/command_line.hpp"

namespace {

// Variables of the current input. They live at file scope because fuzzed_env is a plain function
// and can capture nothing.
std::map<std::string, std::string> g_environment;

// Keeps unset and empty apart: a name that is absent gives nullopt, while the piece "TESTRUN_X="
// gives an empty string.
std::optional<std::string> fuzzed_env(const std::string& name) {
    const auto found = g_environment.find(name);
    if (found == g_environment.end()) return std::nullopt;
    return found->second;
}

// A documented message: the fixed text around a value taken from the input,
// or (`exact`) a fixed text alone.
struct MessageForm {
    // With exact set, this holds the whole message and after is ignored.
    std::string before;
    std::string after;
    bool exact = false;

    bool matches(std::string_view message) const {
        if (exact) return message == before;
        // The length test keeps prefix and suffix from sharing characters. "Unrecognized option:
        // '" starts with the 22-character prefix and also ends with a quote, but a match needs at
        // least 23 characters, so it is refused. The text in between is not checked.
        return message.size() >= before.size() + after.size() && message.starts_with(before) &&
               message.ends_with(after);
    }
};

MessageForm exactly(std::string text) { return {std::move(text), "", true}; }

// The number texts shared by --shuffle-seed and --test-threads; pairing the three with both
// options gives six exact messages.
constexpr std::string_view kNumberErrors[] = {"cannot parse integer from empty string", "invalid digit found in string",
                                              "number too large to fit in target type"};

// Every error a wrong command line may give.
const std::vector<MessageForm>& documented_errors() {
    // Built on first use and then kept, since the list is consulted for every input that ends in a
    // command-line error.
    static const std::vector<MessageForm> forms = [] {
        std::vector<MessageForm> all = {
            {"Unrecognized option: '", "'"},
            {"Argument to option '", "' missing"},
            {"Option '", "' does not take an argument"},
            {"Option '", "' given more than once"},
            {"argument for --color must be auto, always, or never (was ", ")"},
            {"argument for --format must be pretty, terse, json or junit (was ", ")"},
            exactly("the option `Z` is only accepted on an unstable build (set TESTRUN_UNSTABLE to enable it)"),
            exactly("Unrecognized option to `Z`"),
            exactly("the options --include-ignored and --ignored are mutually exclusive"),
            exactly("argument for --test-threads must not be 0"),
        };
        // Begins with a space because it is appended directly to the quoted name and its kind, as
        // in: The "fail-fast" flag is only accepted on an unstable build, and so on.
        const std::string refusal =
            " is only accepted on an unstable build with -Z unstable-options (and TESTRUN_UNSTABLE set)";
        for (const char* flag :
             {"force-run-in-process", "exclude-should-panic", "fail-fast", "report-time", "ensure-time", "shuffle"}) {
            all.push_back(exactly("The \"" + std::string(flag) + "\" flag" + refusal));
        }
        all.push_back(exactly("The \"shuffle-seed\" option" + refusal));
        all.push_back(exactly("The \"json\" format" + refusal));
        all.push_back(exactly("The \"junit\" format" + refusal));
        for (const std::string_view error : kNumberErrors) {
            all.push_back(exactly("argument for --shuffle-seed must be a number (error: " + std::string(error) + ")"));
            all.push_back(
                exactly("argument for --test-threads must be a number > 0 (error: " + std::string(error) + ")"));
        }
        return all;
    }();
    return forms;
}

// Every error a bad value of one of the runner's variables may give.
const std::vector<MessageForm>& documented_environment_errors() {
    static const std::vector<MessageForm> forms = [] {
        std::vector<MessageForm> all = {
            {"TESTRUN_SHUFFLE_SEED is `", "`, should be a number."},
            exactly("Test execution warn time should be less or equal to the critical time"),
        };
        for (const char* variable : {"TESTRUN_TIME_UNIT", "TESTRUN_TIME_INTEGRATION", "TESTRUN_TIME_DOC"}) {
            // The offending value ends the message, so the suffix is empty and anything after the
            // fixed text matches, including nothing.
            all.push_back({"Duration variable " + std::string(variable) +
                               " expected to have 2 numbers separated by comma, but got ",
                           ""});
            all.push_back(
                {"Duration value in variable " + std::string(variable) + " is expected to be a number, but got ", ""});
        }
        return all;
    }();
    return forms;
}

// One matching form is enough, so the order of the forms has no effect on the answer.
bool matches_one(const std::string& message, const std::vector<MessageForm>& forms) {
    for (const MessageForm& form : forms) {
        if (form.matches(message)) return true;
    }
    return false;
}

// Gives warn and critical as bare counts, so limits of 50 and 100 read "50,100".
std::string limit_text(const runner::TimeLimit& limit) {
    return std::to_string(limit.warn.count()) + "," + std::to_string(limit.critical.count());
}

// Every field of an outcome, so that two outcomes can be compared.
std::string describe(const runner::CommandLineOutcome& outcome) {
    if (std::holds_alternative<runner::ShowHelp>(outcome)) return "help";
    if (const auto* error = std::get_if<runner::CommandLineError>(&outcome)) {
        return "error:" + error->message;
    }
    if (const auto* error = std::get_if<runner::EnvironmentError>(&outcome)) {
        return "environment:" + error->message;
    }
    // Reached only when the three other alternatives are ruled out. If the variant gains another
    // one, std::get throws here until it is handled above.
    const auto& o = std::get<runner::RunnerOptions>(outcome);
    std::string text = "options";
    // Starts each field on a new line under its name, so that a value moving from one field to
    // another changes the text. A field added to RunnerOptions must be added here too, or
    // differences in it go unnoticed.
    const auto field = [&](std::string_view name, const std::string& value) {
        text += '\n';
        text += name;
        text += '=';
        text += value;
    };
    field("list", std::to_string(o.list));
    // Repeated under one name in list order, so the same filters in another order give a different
    // text.
    for (const std::string& filter : o.filters) field("filter", filter);
    field("exact", std::to_string(o.exact));
    for (const std::string& skip : o.skip) field("skip", skip);
    field("ignored", std::to_string(static_cast<int>(o.ignored_mode)));
    field("run_cases", std::to_string(o.run_cases));
    field("run_benchmarks", std::to_string(o.run_benchmarks));
    field("logfile", o.logfile.value_or("<none>"));
    field("no_capture", std::to_string(o.no_capture));
    field("color", std::to_string(static_cast<int>(o.color)));
    field("format", std::to_string(static_cast<int>(o.format)));
    field("show_output", std::to_string(o.show_output));
    field("threads", o.test_threads ? std::to_string(*o.test_threads) : "<none>");
    field("shuffle", std::to_string(o.shuffle));
    field("seed", o.shuffle_seed ? std::to_string(*o.shuffle_seed) : "<none>");
    field("fail_fast", std::to_string(o.fail_fast));
    field("in_process", std::to_string(o.force_run_in_process));
    field("exclude_should_panic", std::to_string(o.exclude_should_panic));
    if (o.time_settings) {
        field("time", std::to_string(o.time_settings->fail_on_excess) + " " + limit_text(o.time_settings->unit) + " " +
                          limit_text(o.time_settings->integration) + " " + limit_text(o.time_settings->doc));
    }
    field("unstable", std::to_string(o.unstable_enabled));
    return text;
}

// Holds accepted options to rules that go beyond being parsed: usable numbers, ordered time
// limits, and nothing unstable let through without the gate.
void check_options(const runner::RunnerOptions& options) {
    if (options.test_threads) fuzz::require(*options.test_threads > 0, "a thread count is never 0");
    if (options.time_settings) {
        for (const runner::TimeLimit* limit :
             {&options.time_settings->unit, &options.time_settings->integration, &options.time_settings->doc}) {
            // Equal times are allowed: 50,50 passes and 51,50 does not.
            fuzz::require(limit->warn <= limit->critical, "a warn time is never above its critical time");
            // Testing the warn time alone is enough, since the critical time was just shown to be
            // no smaller.
            fuzz::require(limit->warn.count() >= 0, "a time limit is never negative");
        }
    }
    const bool unstable_format = options.format == runner::ReportFormat::json ||
                                 options.format == runner::ReportFormat::junit;
    if (!options.unstable_enabled) {
        // The seed, like the time settings, is tested for presence and not value, so a seed of 0
        // still counts as an unstable option in use.
        fuzz::require(!unstable_format && !options.shuffle && !options.shuffle_seed && !options.fail_fast &&
                          !options.time_settings && !options.force_run_in_process && !options.exclude_should_panic,
                      "unstable options only behind the unstable gate");
    }
}

}  // namespace

// Called again and again in one process, so everything an input sets up must be rebuilt here. A
// broken property is reported through the fuzz helpers; the return value is 0 for every input that
// gets to the end.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    // Variables left from the previous input would make the result depend on the order of inputs,
    // and a failing input could then not be reproduced alone.
    g_environment.clear();
    // The first element takes the place of the program name; the pieces of the input follow it.
    std::vector<std::string> args{"hook_chain"};
    for (std::string& piece : fuzz::split(fuzz::as_text(data, size), '\0')) {
        const auto equals = piece.find('=');
        // The pieces "--exact", "TESTRUN_UNSTABLE=1" and "foo" give the arguments --exact and foo
        // and one variable. A TESTRUN_ piece without an equals sign stays an argument.
        if (piece.starts_with("TESTRUN_") && equals != std::string::npos) {
            // Splits at the first equals sign, so "TESTRUN_A=b=c" sets the value "b=c". When a
            // name comes twice, the later piece wins.
            g_environment[piece.substr(0, equals)] = piece.substr(equals + 1);
        } else {
            args.push_back(std::move(piece));
        }
    }
    // Only a lone empty piece is dropped; empty arguments beside others are kept and reach the
    // reader.
    if (args.size() == 2 && args[1].empty()) args.pop_back();  // the empty input: no arguments

    // Read once and handed to both readings, so a difference between them comes from reading the
    // command line and not from the variables.
    const runner::RunnerEnvironment environment = runner::read_runner_environment(fuzzed_env);
    const runner::CommandLineOutcome first = runner::read_command_line(args, environment);
    const runner::CommandLineOutcome second = runner::read_command_line(args, environment);
    fuzz::require(describe(first) == describe(second), "reading the same input twice gives the same result");

    // Only the first outcome is examined, as the second has just been shown to describe the same.
    // Help carries nothing further to check and falls through all the branches.
    if (const auto* error = std::get_if<runner::CommandLineError>(&first)) {
        if (!matches_one(error->message, documented_errors())) {
            fuzz::property_failed("undocumented command-line error: " + error->message);
        }
    } else if (const auto* error = std::get_if<runner::EnvironmentError>(&first)) {
        if (!matches_one(error->message, documented_environment_errors())) {
            fuzz::property_failed("undocumented environment error: " + error->message);
        }
    } else if (const auto* options = std::get_if<runner::RunnerOptions>(&first)) {
        check_options(*options);
    }
    return 0;
}
