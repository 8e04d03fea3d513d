// The extension host's menu listing, as GNOME Files' glue waits for it on its main thread (and gives up
// after 2 s): `velmo-finder-extension --list FILE` on a home with every switch on, against the start of
// `/usr/bin/python3 -c pass`, in interleaved pairs (InterleavedRuns.h); then a listing of ten photos of
// 12 megapixels, which must offer the image copy, in pairs with the same reference. Prints each goal
// beside its figure (at most 1.5 times python's start for the text file, at most 100 ms for the
// photos) with the machine's load; exits 1 when a listing failed, 2 when a goal was missed.
//
//   FinderExtensionListBench [runs]        (default 21)
#include <QCoreApplication>
#include <QImage>
#include <QRandomGenerator>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "InterleavedRuns.h"
#include "finder_extension/ContextAction.h"
#include "platform/Locations.h"
#include "platform/linux/PlistFileDefaults.h"
#include "platform/linux/QtImageCodec.h"
#include "shared/FinderSuiteKeys.h"
#include "testkit/TempDir.h"

namespace {

using namespace velmo;
using Clock = std::chrono::steady_clock;

// A camera-sized photo: 4000×3000 pixels of gradients and sensor-like noise, as a JPEG of quality 92.
bool writePhoto(const std::string& file, int seed) {
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator noise(static_cast<quint32>(seed));
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = static_cast<int>(noise.bounded(24));
            line[x] = qRgb((x / 16 + n + seed * 20) % 256, (y / 12 + n) % 256, ((x + y) / 28 + n) % 256);
        }
    }
    return image.save(QString::fromStdString(file), "jpeg", 92);
}

std::string readAll(const std::string& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qtApp(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    velmo::testkit::TempDir home;
    ::setenv("HOME", home.path().c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) ::unsetenv(name);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    {
        velmo::platform::linux_impl::PlistFileDefaultsStore store(velmo::platform::Locations::fromProcess());
        auto suite = store.suite(velmo::platform::kAppGroupSuiteName);
        for (const auto action : velmo::allContextActions)
            suite->set(std::string(velmo::FinderSuiteKeys::menuSwitchPrefix) + std::string(velmo::rawValue(action)),
                       true);
        suite->set(velmo::FinderSuiteKeys::extensionEnabled, true);
        suite->synchronize();
    }
    const std::string file = (home / "notes.txt").string();
    std::ofstream(file) << "hello";

    const std::vector<std::string> python = {"/usr/bin/python3", "-c", "pass"};
    const auto timed = [](const std::vector<std::string>& arguments, const char* output = "/dev/null") {
        return bench::timeCall([&] { return bench::runProgram(arguments, {}, output); });
    };
    bench::Pairs textListing;
    for (int i = 0; i < runs; ++i)
        textListing.run(
            i % 2 == 0,
            [&] {
                return timed({VELMO_FINDER_EXTENSION_BINARY, "--list", file});
            },
            [&] { return timed(python); });

    std::vector<std::string> photoListing = {VELMO_FINDER_EXTENSION_BINARY, "--list"};
    std::uintmax_t photoBytes = 0;
    for (int i = 1; i <= 10; ++i) {
        const std::string photo = (home / ("IMG_" + std::to_string(i) + ".jpg")).string();
        if (!writePhoto(photo, i)) {
            std::fprintf(stderr, "the photo %s could not be written\n", photo.c_str());
            return 1;
        }
        photoBytes += std::filesystem::file_size(photo);
        photoListing.push_back(photo);
    }
    const std::string listed = (home / "listed.txt").string();
    bench::Pairs photos;
    for (int i = 0; i < runs; ++i) {
        photos.run(
            i % 2 == 0, [&] { return timed(photoListing, listed.c_str()); }, [&] { return timed(python); });
        if (readAll(listed).find("removeImageMetadata\t") == std::string::npos) {
            std::fprintf(stderr, "the listing of the photos left out the image copy:\n%s",
                         readAll(listed).c_str());
            return 1;
        }
    }

    std::printf("the photos: 10 of 12 MP, %.1f MB in all\n", static_cast<double>(photoBytes) / 1e6);
    bench::printHeader();
    const bool textMet = bench::printRow("--list text vs python3", textListing, 1.5);
    bench::printRow("--list photos vs python3", photos, 0);
    const bool photosMet = bench::printTimeRow("--list 10 photos", photos.velmo, 0.100);

    // In this process, the single-frame test of the ten photos from their headers, beside the decoding
    // that a menu once did for it.
    const velmo::platform::linux_impl::QtImageCodec codec;
    const auto timedLooks = [&](auto look) {
        const auto start = Clock::now();
        for (std::size_t i = 2; i < photoListing.size(); ++i)
            if (!look(photoListing[i])) return -1.0;
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    const double headers =
        timedLooks([&](const std::string& photo) { return codec.inspect(photo).has_value(); });
    const double decoded =
        timedLooks([&](const std::string& photo) { return codec.read(photo).has_value(); });
    std::printf("the 10 photos' headers: %.1f ms; decoding them: %.1f ms\n", headers, decoded);
    return textMet && photosMet ? 0 : 2;
}
