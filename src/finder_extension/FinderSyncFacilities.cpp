/*
 * Looks up the real user's home folder in the user database.
 */
#include "finder_extension/FinderSyncFacilities.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace velmo {

std::optional<std::filesystem::path> FinderSyncFacilities::realUserAccountHome() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it has no size to suggest.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // An unknown user is no error: the call returns 0 and leaves found null.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir || found->pw_dir[0] == '\0')
        return std::nullopt;
    return std::filesystem::path(found->pw_dir);
}

}  // namespace velmo
