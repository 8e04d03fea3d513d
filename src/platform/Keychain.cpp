#include "platform/Keychain.h"

#include <cstring>

namespace velmo::platform {

void SecretBytes::wipe() {
    // explicit_bzero is not removed as a dead store, unlike a memset before the memory is freed.
    if (!bytes_.empty()) ::explicit_bzero(bytes_.data(), bytes_.size());
}

}  // namespace velmo::platform
