// The evidence a failed or interrupted case leaves: the transcript of its
// tool runs and, under HOOK_CHAIN_KEEP_FAILED, its sandbox home. The runner
// tells of each case's start and result (observer()); a stop finds the
// cases still running through the live homes' stop path.
#pragma once

#include <string>

#include "runner/case_observer.hpp"
#include "tests/tool_transcript.hpp"

namespace hook_chain::case_evidence {

// Hooks the stop path of the live homes; call once before any case runs.
void install();

// What the runner tells the suite of its cases.
runner::CaseObserver observer();

// The transcript of the case running on the calling thread; nothing outside
// a case the runner told of.
ToolTranscript* current_transcript();

// The name of the case running on the calling thread; empty outside one.
const std::string& current_case_name();

// One line on standard error for each case kept so far, each once.
void report_kept();

}  // namespace hook_chain::case_evidence
