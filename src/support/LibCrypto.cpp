/*
 * Loads libcrypto into a function-local static, which is initialized once across threads and stays
 * unset if loading throws, so a later call retries.
 */
#include "support/LibCrypto.h"

static_assert(OPENSSL_VERSION_MAJOR == 3, "the library is opened by the soname of OpenSSL 3");

namespace velmo::support {

const LibCrypto& libcrypto() {
    static const LibCrypto loaded = [] {
        void* library = openSharedLibrary("libcrypto.so.3");
        LibCrypto api{};
        VELMO_LIBCRYPTO_FUNCTIONS(VELMO_RESOLVE_SHARED_FUNCTION)
        return api;
    }();
    return loaded;
}

}  // namespace velmo::support
