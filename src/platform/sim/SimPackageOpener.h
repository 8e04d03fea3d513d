#pragma once

#include "platform/PackageOpener.h"

#include <vector>

namespace velmo::platform::sim {

// Records each package and answers as scripted (true unless told otherwise).
class SimPackageOpener : public PackageOpener {
public:
    bool open(const std::filesystem::path& package) override {
        opened_.push_back(package);
        return answer_;
    }
    void setAnswer(bool answer) { answer_ = answer; }
    const std::vector<std::filesystem::path>& opened() const { return opened_; }

private:
    bool answer_ = true;
    std::vector<std::filesystem::path> opened_;
};

}  // namespace velmo::platform::sim
