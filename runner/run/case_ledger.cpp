/*
 * Tracks running and finished cases in one process-wide ledger behind a single mutex. A case
 * enters with open, which hands out a ticket, and leaves with close; one that never runs goes
 * straight to record. snapshot copies both groups at one moment, so its caller can report without
 * holding the lock.
 */
#include "runner/run/case_ledger.hpp"

#include <map>
#include <mutex>

#include "platform/stop_requests.hpp"
#include "runner/run/capture.hpp"

namespace runner::case_ledger {
namespace {

using Clock = std::chrono::steady_clock;

struct Open {
    CaseEntry entry;
    Clock::time_point start;
    // Points into the running case's own record, so it may be read only while the entry is in the
    // map and the mutex is held.
    const std::string* output;
};

struct Ledger {
    std::mutex mutex;
    bool keep_results = false;
    std::uint64_t next_ticket = 0;
    // Tickets only grow, so walking the map gives the cases in start order.
    std::map<std::uint64_t, Open> running;
    std::vector<CompletedCase> finished;
};

Ledger& ledger() {
    static auto* instance = new Ledger();  // read while the process stops
    return *instance;
}

}  // namespace

void keep_results() {
    std::lock_guard lock(ledger().mutex);
    ledger().keep_results = true;
}

std::uint64_t open(const CaseEntry& entry, const std::string& output) {
    Ledger& cases = ledger();
    std::lock_guard lock(cases.mutex);
    const std::uint64_t ticket = cases.next_ticket++;
    cases.running.emplace(ticket, Open{entry, Clock::now(), &output});
    return ticket;
}

void close(std::uint64_t ticket, const CompletedCase& completed) {
    Ledger& cases = ledger();
    {
        std::lock_guard lock(cases.mutex);
        // The move from running to finished happens under one lock, so no snapshot sees the case
        // in both lists.
        if (!platform::stop_requested()) {
            cases.running.erase(ticket);
            if (cases.keep_results) cases.finished.push_back(completed);
            return;
        }
    }
    // Waits after the lock is released, or snapshot would block on it forever.
    platform::wait_for_stop();
}

void record(const CompletedCase& completed) {
    Ledger& cases = ledger();
    std::lock_guard lock(cases.mutex);
    if (cases.keep_results) cases.finished.push_back(completed);
}

Snapshot snapshot() {
    Ledger& cases = ledger();
    std::lock_guard lock(cases.mutex);
    const auto now = Clock::now();
    Snapshot taken;
    taken.finished = cases.finished;
    for (const auto& [ticket, open] : cases.running) {
        // copy_capture takes the capture mutex while the ledger's is held; code that needs both
        // has to lock in this order.
        taken.running.push_back(RunningCase{open.entry,
                                            std::chrono::duration_cast<std::chrono::nanoseconds>(now - open.start),
                                            copy_capture(*open.output)});
    }
    return taken;
}

}  // namespace runner::case_ledger
