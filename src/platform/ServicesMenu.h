#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmo::platform {

// The entries the program offers other programs for the items the user selected there (the services
// menu). A caller names an entry and hands over the items as URI texts, with a user-data text. Main
// thread only; entries are called on the main thread.
class ServicesMenu {
public:
    // Runs an entry: its name, the items handed over and the user data. Answers the failure's text, or
    // nothing on success.
    using Handler = std::function<std::optional<std::string>(
        const std::string& entry, const std::vector<std::string>& items, const std::string& userData)>;

    virtual ~ServicesMenu() = default;
    // Offers the entries, replacing what was offered before, until uninstalled or destroyed. False when
    // they cannot be offered here.
    virtual bool install(std::vector<std::string> entries, Handler handler) = 0;
    virtual void uninstall() = 0;
};

}  // namespace velmo::platform
