/*
 * Gives the installer the official package trust through installerTrust().
 */
#include "InstallerTrust.h"

velmo::UpdatePackageTrust installerTrust() { return velmo::UpdatePackageTrust::official(); }
