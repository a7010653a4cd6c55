#include "platform/stop_requests.hpp"

#include "platform/windows/windows_api.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

void (*stop_cleanup)() = nullptr;
// The first event's name, nullptr before one arrives.
std::atomic<const char*> requested_event{nullptr};

const char* event_name(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT: return "Ctrl+C";
        case CTRL_BREAK_EVENT: return "Ctrl+Break";
        default: return "the console closing";
    }
}

// Windows runs this on a thread of its own. After the cleanup the process
// ends with the status the default handler gives (STATUS_CONTROL_C_EXIT),
// without running static destructors while other threads still run. An
// event that follows waits in call_once, so it never cuts the cleanup short.
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT: {
            const char* none = nullptr;
            requested_event.compare_exchange_strong(none, event_name(event));
            static std::once_flag once;
            std::call_once(once, [] {
                stop_cleanup();
                std::fflush(nullptr);
                std::_Exit(static_cast<int>(STATUS_CONTROL_C_EXIT));
            });
            return TRUE;
        }
        default: return FALSE;
    }
}

}  // namespace

void on_stop_request(void (*cleanup)()) {
    static std::once_flag once;
    std::call_once(once, [cleanup] {
        stop_cleanup = cleanup;
        ::SetConsoleCtrlHandler(on_console_event, TRUE);
    });
}

bool stop_requested() { return requested_event.load() != nullptr; }

const char* stop_request_name() { return requested_event.load(); }

void wait_for_stop() {
    for (;;) ::Sleep(INFINITE);
}

}  // namespace platform
