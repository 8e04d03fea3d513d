"""Makes the release key of the installer's test build when the build runs:

    make_trust_key.py FOLDER

writes FOLDER/release.pem (an Ed25519 private key made by openssl) and FOLDER/HandOffTrustKey.h,
which pins its public key (base64 of the DER form, as the program's own build setting holds it).
"""

import os
import subprocess
import sys

folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)
key = os.path.join(folder, "release.pem")
subprocess.run(["/usr/bin/openssl", "genpkey", "-algorithm", "ed25519", "-out", key], check=True)
os.chmod(key, 0o600)
pem = subprocess.run(["/usr/bin/openssl", "pkey", "-in", key, "-pubout"], check=True, capture_output=True,
                     text=True).stdout
line = "".join(l for l in pem.splitlines() if not l.startswith("-----"))
with open(os.path.join(folder, "HandOffTrustKey.h"), "w") as header:
    header.write("#pragma once\n\ninline constexpr const char* kHandOffPublicKey = \"%s\";\n" % line)
