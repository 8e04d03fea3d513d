#pragma once

#include <string>
#include <vector>

namespace velmo::platform {

// The application inside which the extension is installed, as the extension sees it. Main thread only.
class ContainingApplication {
public:
    virtual ~ContainingApplication() = default;

    // Whether the application runs now, for this user.
    virtual bool isRunning() const = 0;
    // Starts the application without bringing it to the front, with these arguments. Returns at once;
    // a launch that fails is not noticed.
    virtual void openInBackground(const std::vector<std::string>& arguments) = 0;
};

}  // namespace velmo::platform
