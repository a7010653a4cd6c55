/*
 * Turns the format and color options into a concrete reporter that writes to the caller's Output.
 * Runs and listings choose separately, because a listing has no junit form. The console reporters
 * also get a color writer of their own, while the JSON and JUnit ones take only the output.
 */
#include "runner/report/reporter_choice.hpp"

#include "platform/console.hpp"
#include "runner/color/color.hpp"
#include "runner/report/json_reporter.hpp"
#include "runner/report/junit_reporter.hpp"
#include "runner/report/pretty_reporter.hpp"
#include "runner/report/terse_reporter.hpp"

namespace runner {
namespace {

// Always, never, or (auto) when output is captured and standard output is a
// terminal.
bool should_use_color(ColorMode mode, bool no_capture) {
    switch (mode) {
        case ColorMode::always: return true;
        case ColorMode::never: return false;
        case ColorMode::auto_detect: break;
    }
    return !no_capture && platform::stdout_is_terminal();
}

std::unique_ptr<ColorWriter> color_writer(const RunnerOptions& options) {
    // The console reporters call their writer without a null check, so both branches have to
    // supply one.
    return should_use_color(options.color, options.no_capture) ? make_console_color_writer() : make_plain_writer();
}

}  // namespace

std::unique_ptr<Reporter> make_run_reporter(const RunnerOptions& options, Output& out, bool multi_threaded) {
    switch (options.format) {
        case ReportFormat::pretty:
            return std::make_unique<PrettyReporter>(out, color_writer(options), multi_threaded, options.time_settings);
        case ReportFormat::terse: return std::make_unique<TerseReporter>(out, color_writer(options));
        case ReportFormat::json: return std::make_unique<JsonReporter>(out);
        case ReportFormat::junit: return std::make_unique<JunitReporter>(out);
    }
    // Reached only by a format without a case above. The run loop calls the reporter unchecked, so
    // a new format needs its own case.
    return nullptr;
}

// Listing with format junit uses the pretty reporter.
std::unique_ptr<Reporter> make_list_reporter(const RunnerOptions& options, Output& out) {
    switch (options.format) {
        case ReportFormat::terse: return std::make_unique<TerseReporter>(out, color_writer(options));
        case ReportFormat::json: return std::make_unique<JsonReporter>(out);
        case ReportFormat::pretty:
        case ReportFormat::junit: break;
    }
    // The false has no effect on a listing: the flag matters only in case_start and case_result,
    // which a listing does not call.
    return std::make_unique<PrettyReporter>(out, color_writer(options), false, options.time_settings);
}

}  // namespace runner
