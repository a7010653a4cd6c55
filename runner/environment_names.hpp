// The names of the runner's environment variables, all under one prefix.
#pragma once

namespace runner::env {

inline constexpr const char* threads = "TESTRUN_THREADS";
inline constexpr const char* no_capture = "TESTRUN_NOCAPTURE";
inline constexpr const char* shuffle = "TESTRUN_SHUFFLE";
inline constexpr const char* shuffle_seed = "TESTRUN_SHUFFLE_SEED";
inline constexpr const char* time_unit = "TESTRUN_TIME_UNIT";
inline constexpr const char* time_integration = "TESTRUN_TIME_INTEGRATION";
inline constexpr const char* time_doc = "TESTRUN_TIME_DOC";
inline constexpr const char* unstable = "TESTRUN_UNSTABLE";
inline constexpr const char* backtrace = "TESTRUN_BACKTRACE";

}  // namespace runner::env
