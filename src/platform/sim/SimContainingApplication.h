#pragma once

#include "platform/ContainingApplication.h"

namespace velmo::platform::sim {

// An application that runs when the test says so; each launch is recorded with its arguments and
// does not start it.
class SimContainingApplication : public ContainingApplication {
public:
    bool isRunning() const override { return running; }
    void openInBackground(const std::vector<std::string>& arguments) override {
        launches.push_back(arguments);
    }

    bool running = false;
    std::vector<std::vector<std::string>> launches;
};

}  // namespace velmo::platform::sim
