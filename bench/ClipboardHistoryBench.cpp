// Reading the clipboard history at its most: 10,000 entries (about 2.3 MB of JSON) read from the
// sealed file, opened, decoded and searched, beside python3 doing the same with the same file and key
// (cryptography's AESGCM, json, casefold). Prints the median of 15 runs of each step in milliseconds.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "SampleClipboardHistory.h"
#include "platform/sim/SimHost.h"
#include "support/SafeFile.h"
#include "testkit/ProgramOutput.h"
#include "testkit/TempDir.h"
#include "utilities/clipboard_history/ClipboardHistoryFilter.h"
#include "utilities/clipboard_history/ClipboardHistoryService.h"
#include "utilities/clipboard_history/SecureClipboardHistoryStore.h"

using namespace velmo;

namespace {

// Calls the work `runs` times and sorts the durations, so one slow run, such as a first one on
// cold caches, cannot shift the result much. With 15 runs index 7 is taken, the eighth shortest;
// an even count gives the upper of the two middle values. `runs` must be at least 1, as an empty
// list has no element to return.
double medianMs(const std::function<void()>& work, int runs = 15) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The file is split as the script needs it: the first 12 bytes are the nonce, the rest is
// ciphertext with its tag, and no associated data is passed. Imports and the hex decoding of the
// key stay outside the timed loop. The run count and the median index match medianMs, so a change
// to either belongs in both.
const char* kPython = R"(
import json, sys, time
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
path, key, query = sys.argv[1], bytes.fromhex(sys.argv[2]), sys.argv[3]
times = []
for _ in range(15):
    start = time.perf_counter()
    data = open(path, 'rb').read()
    plain = AESGCM(key).decrypt(data[:12], data[12:], None)
    entries = json.loads(plain)
    needle = query.casefold()
    found = [e for e in entries if needle in ' '.join([e['value']] + e['filePaths']).casefold()]
    times.append((time.perf_counter() - start) * 1000)
times.sort()
print('%.2f %d' % (times[len(times) // 2], len(found)))
)";

}  // namespace

int main() {
    testkit::TempDir home;
    platform::sim::SimHost sim(home.path());
    auto store = std::static_pointer_cast<SecureClipboardHistoryStore>(ClipboardHistoryService::defaultStore(sim.host()));

    const double now = support::ReferenceDate::from(sim.mainLoop->now()).secondsSinceReferenceDate;
    const std::vector<ClipboardHistoryEntry> entries = bench::sampleClipboardHistory(10000, now);
    const std::string json = encodeClipboardHistory(entries);
    store->save(entries);
    const auto key = sim.keychain->peek(SecureClipboardHistoryStore::kService, SecureClipboardHistoryStore::kAccount);
    // The script folds this to "proyek 12" and looks for it as a substring, so a text with "proyek
    // 120" matches too.
    const std::string query = "PROYEK 12";

    std::size_t found = 0;
    std::vector<ClipboardHistoryEntry> decoded;
    const double readMs = medianMs([&] { (void)support::readFile(store->storageURL()); });
    // load() reads, opens and decodes all of them, then keeps the newest 100.
    const double loadMs = medianMs([&] { (void)store->load(); });
    // Decoded from the JSON in memory, since the filter below needs the full list and not the part
    // that load() keeps.
    const double decodeMs = medianMs([&] { decoded = *decodeClipboardHistory(json); });
    const double filterMs = medianMs([&] { found = visibleClipboardHistoryEntries(decoded, query).size(); });
    // The read and decode times are not added, because load() already contains both.
    const double wholeMs = loadMs + filterMs;

    std::printf("entries: %zu, JSON: %.2f MB, file: %zu bytes\n", entries.size(), json.size() / 1e6,
                support::readFile(store->storageURL())->size());
    std::printf("read: %.2f ms, read+open+decode (load): %.2f ms, decode alone: %.2f ms, filter: %.2f ms (%zu found)\n",
                readMs, loadMs, decodeMs, filterMs, found);
    std::printf("read+open+decode+filter: %.2f ms\n", wholeMs);

    std::string hex;
    for (std::size_t i = 0; i < key.size(); ++i) {
        char byte[3];
        // Two digits per byte, zero-padded: 10 becomes "0a". Without the padding bytes.fromhex
        // would pair the digits wrongly or reject them.
        std::snprintf(byte, sizeof byte, "%02x", key.data()[i]);
        hex += byte;
    }
    if (::access("/usr/bin/python3", X_OK) == 0) {
        const auto python = testkit::runProgram({"/usr/bin/python3", "-c", kPython, store->storageURL().string(), hex, query},
                                                {}, std::chrono::seconds(120));
        std::printf("python3 (same steps): %s", python.output.c_str());
        double pythonMs = 0;
        // Takes the leading median from output such as "31.40 111". When the script fails and
        // prints no number first, the ratio is left out.
        if (std::sscanf(python.output.c_str(), "%lf", &pythonMs) == 1 && pythonMs > 0)
            std::printf("ratio to python3: %.2f\n", wholeMs / pythonMs);
    }
    return 0;
}
