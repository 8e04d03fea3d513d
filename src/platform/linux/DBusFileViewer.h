#pragma once

#include <optional>
#include <string>

#include "platform/FileViewer.h"

namespace velmo::platform::linux_impl {

// Asks the session's file manager through "org.freedesktop.FileManager1" to show the items. The call
// is sent without waiting for an answer; without a file manager on the bus nothing happens.
class DBusFileViewer : public FileViewer {
public:
    // Without a bus address the session bus is used.
    // Out of line: inlined into a long builder, GCC 12 takes the moved address for uninitialized.
    explicit DBusFileViewer(std::optional<std::string> busAddress = std::nullopt);

    void revealAndSelect(const std::vector<std::filesystem::path>& items) override;

private:
    std::optional<std::string> busAddress_;
};

}  // namespace velmo::platform::linux_impl
