// The marker files by which `bazel test` tells a broken set-up, a process
// that died half-way and a test that honours sharding from failing cases.
#pragma once

#include "runner/bazel/test_protocol.hpp"

namespace runner::bazel {

// Reads the protocol's variables at start, before any worker thread exists,
// and notes where a reason for an infrastructure failure goes (nowhere
// outside Bazel). An unusable value stops the runner.
TestProtocol start_test_protocol(const EnvironmentLookup& get_env);

// For the lifetime of a run: an XML output file that could not be written
// stops the run before any case; the premature-exit file exists from start
// to a deliberate end (help, a listing, a refusal before any case runs, or
// a run that reported every selected case), so that a process that dies
// half-way, is stopped from outside, or whose run is cut short (fail-fast,
// an output gone) leaves it behind; the shard status file is touched when
// the run is sharded. None of these paths is ever replaced or removed
// unless it is a regular file this run created.
class RunMarkers {
  public:
    explicit RunMarkers(const TestProtocol& protocol);
    ~RunMarkers();

    // The cases start running: from here on only run_complete makes the end
    // a deliberate one.
    void run_starts();
    // Every selected case has been reported.
    void run_complete();
    RunMarkers(const RunMarkers&) = delete;
    RunMarkers& operator=(const RunMarkers&) = delete;
};

}  // namespace runner::bazel
