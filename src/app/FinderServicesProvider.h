#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ServicesMenu.h"

namespace velmo {

class AppRuntime;

// The file manager actions as entries of the services menu: other programs hand over the items the
// user selected and name an entry, and the matching action runs on them exactly as from the main
// window, or the cut entry prepares a move for Finder Cut & Paste. Success is silent; a failure only
// answers its text to the caller. Main thread only.
class FinderServicesProvider {
public:
    explicit FinderServicesProvider(std::shared_ptr<AppRuntime> runtime);

    // "service_" and the entry's name: "cut" and every action but comparing files, in action order.
    static const std::vector<std::string>& entryNames();
    // The local files among the handed-over items: "file:" URIs of absolute local paths, each
    // standardized, in the given order. Anything else is dropped.
    static std::vector<std::filesystem::path> fileItems(const std::vector<std::string>& items);

    // Runs the named entry on the items; the failure's text, or nothing on success.
    std::optional<std::string> perform(const std::string& entry, const std::vector<std::string>& items);
    // Offers the entries until the menu is replaced; false when it cannot offer them here.
    bool install(platform::ServicesMenu& menu);

private:
    void cut(const std::vector<std::filesystem::path>& urls);

    std::shared_ptr<AppRuntime> runtime_;
};

}  // namespace velmo
