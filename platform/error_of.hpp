// For implementations in platform/: deep steps may throw std::system_error
// where that keeps them short, but no call of platform/ lets one out (see
// platform/README.md). This turns a throwing step into the returned error.
#pragma once

#include <system_error>
#include <utility>

namespace platform {

template <typename Step>
std::error_code error_of(Step&& step) {
    try {
        std::forward<Step>(step)();
    } catch (const std::system_error& error) {
        return error.code();
    }
    return {};
}

}  // namespace platform
