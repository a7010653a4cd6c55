/*
 * Takes the command line and the registry through to a listing or a finished run. runner_main sets
 * up process-wide state, settles the options and either lists the cases or builds a Run.
 * Run::execute selects, shards and perhaps shuffles the cases, then starts them on worker threads
 * that send their results back through a channel. The runner's own thread alone receives those
 * results, calls the reporter and updates the RunState, so neither needs a lock here.
 */
#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <thread>

#include "platform/child_containment.hpp"
#include "platform/environment.hpp"
#include "platform/standard_streams.hpp"
#include "platform/thread.hpp"
#include "runner/bazel/result_files.hpp"
#include "runner/bazel/test_protocol.hpp"
#include "runner/bazel/xml_output_reporter.hpp"
#include "runner/cli/command_line.hpp"
#include "runner/cli/help_text.hpp"
#include "runner/failure_record.hpp"
#include "runner/infrastructure_failure.hpp"
#include "runner/output.hpp"
#include "runner/process_stop.hpp"
#include "runner/report/log_file.hpp"
#include "runner/report/reporter_choice.hpp"
#include "runner/run/capture.hpp"
#include "runner/run/case_execution.hpp"
#include "runner/run/case_ledger.hpp"
#include "runner/run/channel.hpp"
#include "runner/run/registry_check.hpp"
#include "runner/run/runner.hpp"
#include "runner/run/selection.hpp"
#include "runner/run/shuffle.hpp"
#include "runner/run/stop_report.hpp"
#include "runner/runner_environment.hpp"
#include "runner/thread_identity.hpp"
#include "runner/unsigned_number.hpp"

namespace runner {
namespace {

using Clock = std::chrono::steady_clock;

// The option wins over the environment variable, which wins over the processor count. A variable
// that is set but is zero or not a number stops the runner instead of falling through to the
// processor count.
std::size_t thread_count(const RunnerOptions& options, const RunnerEnvironment& environment) {
    if (options.test_threads) return *options.test_threads;
    if (const auto& value = environment.threads) {
        const auto number = parse_unsigned(*value);
        if (const auto* count = std::get_if<std::uint64_t>(&number); count && *count > 0) {
            return static_cast<std::size_t>(*count);
        }
        stop_runner(std::string(env::threads) + " is `" + *value + "`, should be a positive integer.");
    }
    const unsigned processors = platform::available_parallelism();
    // The count may be unknown and come back as 0, but run_in_parallel needs at least one thread
    // to start anything; 1 selects the serial path.
    return processors == 0 ? 1 : processors;
}

void list_cases(const RunnerOptions& options, const std::vector<CaseEntry>& registry) {
    StdoutOutput out;
    std::optional<LogFile> log;
    if (options.logfile) log.emplace(*options.logfile);
    const auto reporter = make_list_reporter(options, out);
    const auto selected = select_cases(registry, options);
    reporter->discovery_start();
    DiscoveryState state;
    for (const auto& entry : selected) {
        reporter->case_discovered(entry, "test");
        if (log) log->listed(entry);
        ++state.tests;
        // An ignored case counts in both numbers: five selected cases, two of them ignored, give
        // tests 5 and ignored 2.
        if (entry.ignore) ++state.ignored;
    }
    reporter->discovery_finish(state);
}

// One run: owns the reporter, the log and the RunState, and drives workers.
class Run {
  public:
    Run(const RunnerOptions& options, const RunnerSettings& settings, std::size_t threads,
        const bazel::TestProtocol& protocol)
        : options_(std::make_shared<const RunnerOptions>(options)),
          settings_(settings),
          observer_(std::make_shared<const CaseObserver>(settings.case_observer)),
          threads_(threads),
          shard_(protocol.shard) {
        // With more than one thread results arrive in any order, which the reporter has to know
        // before it writes its first line.
        reporter_ = make_run_reporter(options, out_, threads > 1);
        if (protocol.xml_output_file) {
            // The XML reporter takes ownership of the console reporter and stands in its place, so
            // the rest of Run drives a single reporter either way.
            reporter_ = std::make_unique<bazel::XmlOutputReporter>(std::move(reporter_), *protocol.xml_output_file,
                                                                   protocol.suite_name.value_or("test"));
            write_xml_on_stop_request(*protocol.xml_output_file, protocol.suite_name.value_or("test"),
                                      options.show_output);
        }
        report_stop_requests();
        if (options.logfile) log_.emplace(*options.logfile);
        state_.show_output = options.show_output;
    }

    bool execute(const std::vector<CaseEntry>& registry) {
        const auto start = Clock::now();
        auto selected = bazel::shard_cases(select_cases(registry, *options_), shard_);
        state_.total = selected.size();
        // Counts cases dropped by the filters and by sharding alike: from 100 registered cases, 30
        // that match and a shard of 10 of them give total 10 and filtered_out 90.
        state_.filtered_out = registry.size() - selected.size();

        std::optional<std::uint64_t> seed = options_->shuffle_seed;
        // An explicit seed shuffles even without the shuffle option; the clock supplies one only
        // when shuffling was asked for without a seed.
        if (!seed && options_->shuffle) {
            seed = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                  std::chrono::system_clock::now().time_since_epoch())
                                                  .count());
        }
        // The reporter gets the seed that is really used, including one taken from the clock, so
        // that the same order can be asked for again.
        reporter_->run_start(selected.size(), seed);
        if (seed) shuffle_cases(selected, *seed);
        bazel::note_selected_cases(selected);

        if (threads_ == 1) {
            run_serially(selected);
        } else {
            run_in_parallel(selected);
        }
        state_.exec_time = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
        // Checked once more before the summary, since a request may have arrived after the last
        // result was reported.
        give_way_to_stop_request();
        return reporter_->run_finish(state_);
    }

    // Whether the run ended (by fail-fast) before every selected case reported.
    bool cut_short() const { return state_.passed + state_.failed + state_.ignored < state_.total; }

  private:
    // The slot is the case's index in the selected list and ties a result to its entry in the list
    // of running cases.
    struct Message {
        std::size_t slot;
        CompletedCase completed;
    };

    // A started case whose result has not been received yet. The thread is not joinable when the
    // case ran on the runner's own thread.
    struct Running {
        std::size_t slot;
        CaseEntry entry;
        std::thread thread;
        Clock::time_point deadline;
        bool warned = false;
    };

    // Cases that are not to run complete at once, without a thread.
    std::optional<CompletedCase> completes_at_once(const CaseEntry& entry) const {
        if (options_->run_cases && !entry.ignore) return std::nullopt;
        CompletedCase completed{entry, {ResultKind::ignored, {}}, std::nullopt, {}};
        // These cases never pass through execute_case, which opens and closes the ledger entry of
        // the others, so they are noted here.
        case_ledger::record(completed);
        return completed;
    }

    // Starts the case on a worker thread named after it; falls back to the
    // runner's own thread when the system has no thread to spare right now.
    std::optional<std::thread> start_worker(std::size_t slot, const CaseEntry& entry) {
        try {
            // Shared ownership: a worker abandoned by fail-fast may outlive the run.
            return std::thread([channel = channel_, options = options_, observer = observer_, slot, entry] {
                channel->send(Message{slot, execute_case(entry, *options, *observer)});
            });
        } catch (const std::system_error& error) {
            // Only a temporary shortage of threads leads to the fallback below; another error
            // stops the runner.
            if (error.code() != std::errc::resource_unavailable_try_again) {
                stop_runner(std::string("failed to spawn thread to run test: ") + error.what());
            }
        }
        // execute_case renames the thread it runs on, so the runner's name is saved here and
        // restored afterwards.
        const std::string own_name = thread_name();
        // The result takes the same way as a worker's. The channel has no size limit, so the
        // runner can send to itself before it receives without blocking.
        channel_->send(Message{slot, execute_case(entry, *options_, *observer_)});
        set_thread_name(own_name);
        return std::nullopt;
    }

    // Even one at a time, a case normally gets a thread of its own. The next starts only after the
    // previous one is joined and reported, so an early return leaves no worker behind.
    void run_serially(const std::vector<CaseEntry>& selected) {
        for (std::size_t slot = 0; slot < selected.size(); ++slot) {
            const CaseEntry& entry = selected[slot];
            reporter_->case_start(entry);
            if (auto done = completes_at_once(entry)) {
                if (!report(*done)) return;
                continue;
            }
            auto thread = start_worker(slot, entry);
            // Waits without a deadline, so slow-case warnings are given only by run_in_parallel.
            Message message = channel_->receive();
            if (thread) thread->join();
            if (!report(message.completed)) return;
        }
    }

    // Keeps up to threads_ cases outstanding and handles one result per round. With two threads
    // and three cases, slots 0 and 1 start, and slot 2 starts once either of them has reported.
    void run_in_parallel(const std::vector<CaseEntry>& selected) {
        std::list<Running> running;  // in start order
        // Cases still running when the run ends early (fail-fast, or a
        // report that could not be written) are abandoned, never joined.
        struct AbandonOnExit {
            std::list<Running>& running;
            // The guard is declared after the list and so is destroyed before it. That order
            // matters: destroying a std::thread that is still joinable calls std::terminate.
            ~AbandonOnExit() {
                for (auto& entry : running) {
                    if (entry.thread.joinable()) entry.thread.detach();
                }
            }
        } abandon_on_exit{running};
        std::size_t next = 0;
        // Cases started whose result has not been received. It can exceed the size of `running`,
        // because ignored cases count here but get no entry there.
        std::size_t outstanding = 0;
        while (next < selected.size() || outstanding > 0) {
            while (outstanding < threads_ && next < selected.size()) {
                const std::size_t slot = next++;
                const CaseEntry& entry = selected[slot];
                reporter_->case_start(entry);
                ++outstanding;
                if (auto done = completes_at_once(entry)) {
                    // Sent through the channel instead of reported here, so that it is counted off
                    // and reported by the same code as a case that ran.
                    channel_->send(Message{slot, std::move(*done)});
                    continue;
                }
                auto thread = start_worker(slot, entry);
                // Without a worker the case has already ended and its result is queued; the empty
                // thread only fills the entry until that result is received.
                running.push_back(Running{slot, entry, thread ? std::move(*thread) : std::thread(),
                                          Clock::now() + settings_.slow_case_warning});
            }
            std::optional<Message> message;
            while (!message) {
                // A timeout means that some deadline has passed, not that a case ended. Warning
                // marks those cases, so the next wait aims at the next unwarned one.
                message = channel_->receive_until(earliest_deadline(running));
                if (!message) warn_slow_cases(running);
            }
            --outstanding;
            for (auto it = running.begin(); it != running.end(); ++it) {
                if (it->slot == message->slot) {
                    // The worker has already sent its result and has almost nothing left to do, so
                    // this join is brief.
                    if (it->thread.joinable()) it->thread.join();
                    running.erase(it);
                    break;
                }
            }
            if (!report(message->completed)) return;  // fail-fast
        }
    }

    // Skips warned cases, whose past deadlines would make each wait return at once. With none left
    // to warn about, the maximum time point amounts to waiting for a result alone.
    static Clock::time_point earliest_deadline(const std::list<Running>& running) {
        auto earliest = Clock::time_point::max();
        for (const auto& entry : running) {
            if (!entry.warned && entry.deadline < earliest) earliest = entry.deadline;
        }
        return earliest;
    }

    // Warns once per case. With a warning time of 60 s, cases started at 0 s and 5 s are warned
    // about at about 60 s and 65 s.
    void warn_slow_cases(std::list<Running>& running) {
        const auto now = Clock::now();
        for (auto& entry : running) {
            if (!entry.warned && entry.deadline <= now) {
                entry.warned = true;
                reporter_->case_timeout(entry.entry);
            }
        }
    }

    // Reports one result; false when fail-fast ends the run here. After a
    // stop request nothing is reported: the request ends the process.
    bool report(const CompletedCase& completed) {
        give_way_to_stop_request();
        if (log_) log_->result(completed);
        // The reporter sees the state before this result is added: on the first case all the
        // result counts are still zero.
        reporter_->case_result(completed, state_);
        FinishedCase finished{completed.entry, completed.output};
        bool failure = true;
        switch (completed.result.kind) {
            case ResultKind::passed:
                ++state_.passed;
                state_.passes.push_back(std::move(finished));
                failure = false;
                break;
            case ResultKind::ignored:
                ++state_.ignored;
                state_.ignored_cases.push_back(std::move(finished));
                failure = false;
                break;
            case ResultKind::failed:
                ++state_.failed;
                state_.failures.push_back(std::move(finished));
                break;
            case ResultKind::failed_with_message:
                ++state_.failed;
                // The note goes only into the copy kept for the summary; the log and the reporter
                // have already received the case with its output unchanged.
                finished.output += "note: " + completed.result.message;
                state_.failures.push_back(std::move(finished));
                break;
            // Counts as a failure like the others but is kept in a list of its own, apart from
            // `failures`.
            case ResultKind::failed_time_limit:
                ++state_.failed;
                state_.time_limit_failures.push_back(std::move(finished));
                break;
        }
        return !(failure && options_->fail_fast);
    }

    std::shared_ptr<const RunnerOptions> options_;
    // Held by reference, so the settings must outlive the Run. Workers never touch it; they get
    // the shared copy of the observer instead.
    const RunnerSettings& settings_;
    // Shared with the workers, as the options are.
    std::shared_ptr<const CaseObserver> observer_;
    std::size_t threads_;
    std::optional<bazel::Shard> shard_;
    StdoutOutput out_;
    std::unique_ptr<Reporter> reporter_;
    std::optional<LogFile> log_;
    RunState state_;
    // Shared because an abandoned worker may still send its result after the Run is gone.
    std::shared_ptr<Channel<Message>> channel_ = std::make_shared<Channel<Message>>();
};

}  // namespace

// Returns only after help, a listing or a run that passed. A failed run, a command line error and
// an output error end in stop_process with 101.
void runner_main(const std::vector<std::string>& args, const std::vector<CaseEntry>& cases,
                 const RunnerSettings& settings) {
    platform::ignore_broken_pipe();
    stop_cleanly_on_request();
    set_thread_name("main");
    install_stream_dispatch();
    const bazel::TestProtocol protocol = bazel::start_test_protocol(&platform::get_env);
    bazel::RunMarkers markers(protocol);
    // Comes before the command line is read, so a faulty registry stops a listing or a help
    // request too.
    if (const auto fault = registry_fault(cases)) stop_runner(*fault);

    const RunnerEnvironment& environment = runner_environment();
    const auto outcome = read_command_line(args, environment);
    if (const auto* error = std::get_if<CommandLineError>(&outcome)) {
        write_to_stderr_if_possible("error: " + error->message + "\n");
        report_infrastructure_failure(error->message);
        stop_process(101);
    }
    if (const auto* error = std::get_if<EnvironmentError>(&outcome)) stop_runner(error->message);

    try {
        if (std::holds_alternative<ShowHelp>(outcome)) {
            StdoutOutput().write(help_text(args.empty() ? "..." : args.front()));
            return;
        }
        const RunnerOptions options = bazel::apply_test_protocol(std::get<RunnerOptions>(outcome), protocol);
        if (options.logfile) write_to_stderr_if_possible("warning: `--logfile` is deprecated");
        // A listing returns before the thread count and the environment check, so neither can stop
        // it.
        if (options.list) {
            list_cases(options, cases);
            return;
        }
        const std::size_t threads = thread_count(options, environment);
        if (settings.check_environment) {
            if (const auto error = settings.check_environment()) stop_runner(*error);
        }
        // Needed only when output is captured: without a capture buffer, what the case printed has
        // already been written out.
        if (!options.no_capture) install_terminate_dump();
        platform::prepare_child_processes();  // cases start children; ready meanwhile
        Run run(options, settings, threads, protocol);
        markers.run_starts();
        const bool passed = run.execute(cases);
        // A run cut short by fail-fast is not marked complete, because some selected cases never
        // reported.
        if (!run.cut_short()) markers.run_complete();
        if (passed) {
            // A stop request that arrived while the summary was being written still takes
            // precedence over a normal return.
            give_way_to_stop_request();
            return;
        }
    } catch (const OutputError& error) {
        write_to_stderr_if_possible(std::string("error: io error when listing tests: ") + error.what() + "\n");
        report_infrastructure_failure(std::string("io error: ") + error.what());
    }
    stop_process(101);
}

}  // namespace runner
