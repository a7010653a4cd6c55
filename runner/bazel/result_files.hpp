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
// to a deliberate end (its destructor, or a stop of the process with a
// status, never a stop request), so that only a process that dies half-way
// or is stopped from outside leaves it behind; the shard status file is
// touched when the run is sharded. None of these paths is ever replaced or
// removed unless it is a regular file this run created.
class RunMarkers {
  public:
    explicit RunMarkers(const TestProtocol& protocol);
    ~RunMarkers();
    RunMarkers(const RunMarkers&) = delete;
    RunMarkers& operator=(const RunMarkers&) = delete;
};

}  // namespace runner::bazel
