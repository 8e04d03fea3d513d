// The installer's test build: it pins the key made when it was built, and the test packages' scripts.
#include "HandOffTrustKey.h"
#include "InstallerTrust.h"
#include "updater/Sha256Hasher.h"
#include "updater/UpdatePackageFactory.h"

velmo::UpdatePackageTrust installerTrust() {
    using velmo::test::UpdatePackageFactory;
    return velmo::UpdatePackageTrust{
        .publicKey = velmo::UpdatePackageTrust::publicKeyFromBase64(kHandOffPublicKey),
        .preinstallDigest = velmo::Sha256Hasher::hex(UpdatePackageFactory::kPreinstall),
        .postinstallDigest = velmo::Sha256Hasher::hex(UpdatePackageFactory::kPostinstall),
        .designatedRequirement = UpdatePackageFactory::kRequirement,
    };
}
