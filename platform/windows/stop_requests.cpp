#include "platform/stop_requests.hpp"

#include "platform/windows/windows_api.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

void (*stop_cleanup)() = nullptr;

// Windows runs this on a thread of its own. After the cleanup the process
// ends with the status the default handler gives (STATUS_CONTROL_C_EXIT),
// without running static destructors while other threads still run.
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT: {
            static std::once_flag once;
            std::call_once(once, [] {
                stop_cleanup();
                std::fflush(nullptr);
                std::_Exit(static_cast<int>(STATUS_CONTROL_C_EXIT));
            });
            return TRUE;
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
