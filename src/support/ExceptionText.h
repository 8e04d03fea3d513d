#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace velmo::support {

// The message an exception carries, or the fallback for one that carries none.
inline std::string exceptionText(const std::exception_ptr& error, std::string_view fallback) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return std::string(fallback);
    }
}

}  // namespace velmo::support
