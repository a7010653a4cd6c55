#include "platform/stop_requests.hpp"

#include "platform/windows/windows_api.hpp"

#include <mutex>

namespace platform {
namespace {

void (*stop_cleanup)() = nullptr;

// Windows runs this on a thread of its own. Returning FALSE hands the event
// on to the default handler, which ends the process as the event asks.
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT: {
            static std::once_flag once;
            std::call_once(once, [] { stop_cleanup(); });
            return FALSE;
        }
        default:
            return FALSE;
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

}  // namespace platform
