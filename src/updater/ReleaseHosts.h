#pragma once

#include <cstdint>
#include <string>

namespace velmo {

// The hosts of the code-hosting service that the updater talks to. The program uses official(),
// fixed in the build; nothing at run time changes them. Tests pass their own.
struct ReleaseHosts {
    std::string apiHost;          // the releases API, where the check asks
    std::uint16_t apiPort = 0;    // 0: the https default
    std::string siteHost;         // release pages and asset downloads
    std::string assetStorageHost;   // where asset downloads may be redirected
    std::string userContentDomain;  // any subdomain of it may serve asset downloads

    static ReleaseHosts official();
};

}  // namespace velmo
