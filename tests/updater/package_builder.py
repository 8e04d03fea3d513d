"""Builds update packages for the updater tests: a pax tar archive (gzip-compressed or not), the
archive's Ed25519 signature made by `openssl pkeyutl -sign -rawin`, and "Velmo-Signature1".

    package_builder.py RECIPE.json

RECIPE is a JSON object:
    output     where the package goes
    key        the private key (PEM) that signs; null: the archive alone, with no signature block
    gzip       compress the archive (false)
    totalSize  with gzip: pad the gzip header's file name so that the package has exactly this size
    entries    [{"name", "type", ...}] in archive order; "type" is file (default), dir, symlink,
               hardlink, fifo or chardev; a file holds "data" (text) or "zeros" (that many zero
               bytes) and may give its "mode"; links point at "target"
"""

import gzip
import json
import os
import subprocess
import sys
import tarfile
import tempfile

OPENSSL = "/usr/bin/openssl"
MAGIC = b"Velmo-Signature1"
TRAILER = 64 + len(MAGIC)


class Zeros:
    def __init__(self, size):
        self.left = size

    def read(self, size=-1):
        size = self.left if size < 0 else min(size, self.left)
        self.left -= size
        return bytes(size)


class Text:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def read(self, size=-1):
        end = len(self.data) if size < 0 else min(len(self.data), self.at + size)
        piece = self.data[self.at:end]
        self.at = end
        return piece


def write_tar(entries, path):
    kinds = {"dir": tarfile.DIRTYPE, "symlink": tarfile.SYMTYPE, "hardlink": tarfile.LNKTYPE,
             "fifo": tarfile.FIFOTYPE, "chardev": tarfile.CHRTYPE}
    with tarfile.open(path, mode="w", format=tarfile.PAX_FORMAT) as tar:
        for entry in entries:
            info = tarfile.TarInfo(entry["name"])
            info.mtime = 0
            kind = entry.get("type", "file")
            if kind == "file":
                info.mode = entry.get("mode", 0o755 if entry["name"].startswith("Scripts/") else 0o644)
                if "zeros" in entry:
                    info.size = entry["zeros"]
                    tar.addfile(info, Zeros(info.size))
                else:
                    data = entry.get("data", "").encode("utf-8", "surrogateescape")
                    info.size = len(data)
                    tar.addfile(info, Text(data))
                continue
            info.type = kinds[kind]
            info.mode = 0o755
            info.linkname = entry.get("target", "")
            if kind == "chardev":
                info.devmajor, info.devminor = 1, 3
            tar.addfile(info)


def gzip_file(source, target, name, level):
    with open(source, "rb") as raw, open(target, "wb") as out:
        with gzip.GzipFile(filename=name, mode="wb", fileobj=out, compresslevel=level, mtime=0) as packed:
            while True:
                piece = raw.read(1 << 20)
                if not piece:
                    break
                packed.write(piece)


def main():
    with open(sys.argv[1]) as f:
        recipe = json.load(f)
    with tempfile.TemporaryDirectory(dir=os.path.dirname(recipe["output"])) as work:
        archive = os.path.join(work, "archive")
        write_tar(recipe["entries"], os.path.join(work, "archive.tar"))
        if not recipe.get("gzip"):
            os.rename(os.path.join(work, "archive.tar"), archive)
        elif recipe.get("totalSize") is None:
            gzip_file(os.path.join(work, "archive.tar"), archive, "p", 6)
        else:
            # Stored blocks: the file name in the header is the only part whose length is free.
            gzip_file(os.path.join(work, "archive.tar"), archive, "p", 0)
            missing = recipe["totalSize"] - TRAILER - os.path.getsize(archive)
            if missing < 0:
                sys.exit("the entries are too large for totalSize")
            gzip_file(os.path.join(work, "archive.tar"), archive, "p" * (1 + missing), 0)
        with open(recipe["output"], "wb") as out:
            with open(archive, "rb") as f:
                while True:
                    piece = f.read(1 << 20)
                    if not piece:
                        break
                    out.write(piece)
            if recipe.get("key"):
                signature = subprocess.run([OPENSSL, "pkeyutl", "-sign", "-rawin", "-inkey", recipe["key"],
                                            "-in", archive], check=True, stdout=subprocess.PIPE).stdout
                if len(signature) != 64:
                    sys.exit("unexpected signature length")
                out.write(signature + MAGIC)
    if recipe.get("totalSize") is not None and os.path.getsize(recipe["output"]) != recipe["totalSize"]:
        sys.exit("the package did not reach totalSize")


if __name__ == "__main__":
    main()
