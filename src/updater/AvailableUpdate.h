#pragma once

#include "support/Url.h"

#include <cstdint>
#include <string>

namespace velmo {

// A newer release that passed every check, naming the exact files to download and verify.
struct AvailableUpdate {
    std::string version;  // the release tag, normalized
    support::Url releaseURL;
    support::Url packageURL;
    support::Url checksumURL;
    support::Url requirementURL;
    std::int64_t packageSize = 0;  // bytes, 1 to 104857600
    std::string packageDigest;     // SHA-256, lower case, without "sha256:"

    bool operator==(const AvailableUpdate&) const = default;
};

}  // namespace velmo
