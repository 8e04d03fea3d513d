/*
 * Supplies the fixed public GitHub host names, all lower-case because the download check compares
 * them with lowered hosts.
 */
#include "updater/ReleaseHosts.h"

namespace velmo {

ReleaseHosts ReleaseHosts::official() {
    return ReleaseHosts{
        .apiHost = "api.github.com",
        .apiPort = 0,
        .siteHost = "github.com",
        .assetStorageHost = "objects.githubusercontent.com",
        .userContentDomain = "githubusercontent.com",
    };
}

}  // namespace velmo
