#pragma once

#include "updater/UpdatePackageTrust.h"

// What the installer accepts: the program's own build pins the release key; a test build pins a key
// made when it was built.
velmo::UpdatePackageTrust installerTrust();
