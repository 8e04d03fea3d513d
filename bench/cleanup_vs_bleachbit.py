#!/usr/bin/env python3
"""Clean Up's scan beside BleachBit's preview on one planted home.

Plants a temporary home with about 140 MB of 40-day-old cache files where the browsers, the
thumbnail cache and the Electron applications that BleachBit also knows keep them on Linux (their own
folders and, for the browsers, their Flatpak ones), runs `bleachbit --preview` with those programs'
cache options and CleanupScanList (built beside this script's benchmarks) on it, and reports, per
program and in all, the bytes BleachBit would delete and how many of those Clean Up's scan finds.
Deletes nothing outside the temporary home, which it removes at the end.

  cleanup_vs_bleachbit.py PATH/TO/CleanupScanList [--keep]
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

FORTY_DAYS = 40 * 24 * 3600

# BleachBit's cleaner option, then the files (below the home folder) and their sizes in KiB. A name
# ending in "/" holds that many files of that size: "count*size".
CHROMIUM_PROFILE = [
    ("Cache/Cache_Data/", "300*24"),
    ("Cache/Cache_Data/index", "48"),
    ("Code Cache/js/", "120*16"),
    ("Code Cache/wasm/", "6*64"),
]
CHROMIUM_CONFIG = [
    ("Default/GPUCache/", "3*512"),
    ("Default/Service Worker/CacheStorage/4b1c/", "40*32"),
    ("Default/Service Worker/ScriptCache/", "20*16"),
    ("Default/DawnWebGPUCache/", "2*256"),
    ("ShaderCache/", "4*256"),
    ("GrShaderCache/", "4*128"),
    ("GraphiteDawnCache/", "2*256"),
]


def chromium_family(cache_folder, config_folder):
    places = [("%s/Default/%s" % (cache_folder, name), spec) for name, spec in CHROMIUM_PROFILE]
    places += [("%s/%s" % (config_folder, name), spec) for name, spec in CHROMIUM_CONFIG]
    places.append(("%s/Default/Preferences" % config_folder, "4"))
    return places


PROGRAMS = [
    ("google_chrome.cache", chromium_family(".cache/google-chrome", ".config/google-chrome")),
    ("google_chrome.cache", chromium_family(".var/app/com.google.Chrome/cache/google-chrome",
                                            ".var/app/com.google.Chrome/config/google-chrome")),
    ("chromium.cache", chromium_family(".cache/chromium", ".config/chromium")),
    ("brave.cache", chromium_family(".cache/BraveSoftware/Brave-Browser", ".config/BraveSoftware/Brave-Browser")),
    ("opera.cache", [
        (".cache/opera/Cache/Cache_Data/", "200*24"),
        (".config/opera/GPUCache/", "2*512"),
        (".config/opera/Code Cache/js/", "40*16"),
        (".config/opera/Service Worker/CacheStorage/9a/", "20*32"),
    ]),
    ("firefox.cache", [
        (".cache/mozilla/firefox/k2j3.default-esr/cache2/entries/", "400*32"),
        (".cache/mozilla/firefox/k2j3.default-esr/cache2/doomed/", "2*8"),
        (".cache/mozilla/firefox/k2j3.default-esr/startupCache/", "3*1024"),
        (".cache/mozilla/firefox/k2j3.default-esr/thumbnails/", "30*24"),
        (".cache/mozilla/firefox/k2j3.default-esr/safebrowsing/", "10*256"),
        (".mozilla/firefox/k2j3.default-esr/prefs.js", "8"),
        (".var/app/org.mozilla.firefox/cache/mozilla/firefox/p9.default-release/cache2/entries/", "100*32"),
        (".var/app/org.mozilla.firefox/.mozilla/firefox/p9.default-release/prefs.js", "8"),
    ]),
    ("thumbnails.cache", [
        (".cache/thumbnails/normal/", "600*12"),
        (".cache/thumbnails/large/", "300*48"),
        (".cache/thumbnails/x-large/", "40*96"),
        (".cache/thumbnails/fail/gnome-thumbnail-factory/", "20*1"),
        (".thumbnails/normal/", "100*12"),
    ]),
    ("discord.cache", [
        (".config/discord/Cache/Cache_Data/", "200*32"),
        (".config/discord/Code Cache/js/", "60*16"),
        (".config/discord/GPUCache/", "3*256"),
    ]),
    ("slack.cache", [
        (".config/Slack/Cache/Cache_Data/", "150*32"),
        (".config/Slack/Code Cache/js/", "40*16"),
        (".config/Slack/GPUCache/", "3*256"),
        (".config/Slack/Service Worker/CacheStorage/77/", "20*32"),
    ]),
]


def plant(home):
    random.seed(7)
    old = time.time() - FORTY_DAYS
    made = 0
    for _, places in PROGRAMS:
        for path, spec in places:
            if path.endswith("/"):
                count, size = (int(x) for x in spec.split("*"))
                files = [path + "f_%06x" % i for i in range(count)]
            else:
                size = int(spec)
                files = [path]
            for name in files:
                full = os.path.join(home, name)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "wb") as out:
                    out.write(random.randbytes(size * 1024))
                os.utime(full, (old, old))
                made += size * 1024
    return made


def allocated(path):
    try:
        st = os.lstat(path)
    except OSError:
        return 0
    return st.st_blocks * 512 if os.path.isfile(path) and not os.path.islink(path) else 0


def bleachbit_files(home, options):
    env = {"HOME": home, "PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8"}
    result = subprocess.run(["bleachbit", "--preview"] + options, env=env, capture_output=True, text=True)
    files = set()
    for line in result.stdout.splitlines():
        at = line.find(home)
        if at < 0:
            continue
        path = line[at:].strip()
        if allocated(path) > 0 or os.path.isfile(path):
            files.add(path)
    return files


def velmo_files(home, lister):
    env = {"HOME": home, "PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8", "TMPDIR": os.path.join(home, "..", "tmp")}
    result = subprocess.run([lister], env=env, capture_output=True, text=True, check=True)
    files = set()
    for line in result.stdout.splitlines():
        category, size, path = line.split("\t", 2)
        if not path.startswith("tool:"):
            files.add(path)
    return files


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    lister = os.path.abspath(sys.argv[1])
    if not shutil.which("bleachbit"):
        print("bleachbit is not installed (apt-get install bleachbit)")
        return 2
    base = tempfile.mkdtemp(prefix="velmo-compare-")
    home = os.path.join(base, "home")
    os.makedirs(os.path.join(base, "tmp"), mode=0o700)
    try:
        planted = plant(home)
        velmo = velmo_files(home, lister)
        print("planted %.1f MB in %s" % (planted / 1e6, home))
        print("%-22s %12s %12s %8s" % ("BleachBit option", "BleachBit B", "Velmo B", "share"))
        total_b = total_v = 0
        for option in sorted({option for option, _ in PROGRAMS}):
            found = bleachbit_files(home, [option])
            b = sum(allocated(p) for p in found)
            v = sum(allocated(p) for p in found if p in velmo)
            total_b += b
            total_v += v
            print("%-22s %12d %12d %7.1f%%" % (option, b, v, 100.0 * v / b if b else 100.0))
            for p in sorted(found - velmo)[:5]:
                print("    not in the scan: %s" % os.path.relpath(p, home))
        print("%-22s %12d %12d %7.1f%%" % ("all", total_b, total_v, 100.0 * total_v / total_b if total_b else 100.0))
        others = sum(allocated(p) for p in velmo)
        print("Clean Up's scan lists %d bytes in all on this home" % others)
        return 0 if total_b and total_v >= 0.9 * total_b else 1
    finally:
        if "--keep" not in sys.argv:
            shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
