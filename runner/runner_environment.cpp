/*
 * Takes one snapshot of the runner's variables through a lookup function, so a caller can supply
 * values other than the process's own.
 */
#include "runner/runner_environment.hpp"

#include "platform/environment.hpp"

namespace runner {

RunnerEnvironment read_runner_environment(const EnvironmentLookup& lookup) {
    return RunnerEnvironment{
        .threads = lookup(env::threads),
        .no_capture = lookup(env::no_capture),
        .shuffle = lookup(env::shuffle),
        .shuffle_seed = lookup(env::shuffle_seed),
        .time_unit = lookup(env::time_unit),
        .time_integration = lookup(env::time_integration),
        .time_doc = lookup(env::time_doc),
        .unstable = lookup(env::unstable),
        .backtrace = lookup(env::backtrace),
    };
}

const RunnerEnvironment& runner_environment() {
    // Initialised once, even when threads race here; later changes to the process environment are
    // not seen.
    static const RunnerEnvironment environment = read_runner_environment(&platform::get_env);
    return environment;
}

}  // namespace runner
