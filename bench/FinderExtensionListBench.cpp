// The extension host's menu listing, as GNOME Files' glue waits for it on its main thread (and gives up
// after 2 s): the median time of `velmo-finder-extension --list FILE` on a home with every switch on,
// against the start of `/usr/bin/python3 -c pass`, in turns in the same run; then of a listing of ten
// photos of 12 megapixels, which must offer the image copy. Prints the medians and the ratio (at most
// 1.5 is the aim for the text file, under 100 ms for the photos); exits 1 when a listing failed.
//
//   FinderExtensionListBench [runs]        (default 21)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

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

#include "finder_extension/ContextAction.h"
#include "platform/Locations.h"
#include "platform/linux/PlistFileDefaults.h"
#include "platform/linux/QtImageCodec.h"
#include "shared/FinderSuiteKeys.h"
#include "testkit/TempDir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from the spawn to the exit; negative when the program did not run to a success. The
// program's output goes to `output` (else nowhere).
double timedRun(const std::vector<std::string>& arguments, const char* output = "/dev/null") {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto start = Clock::now();
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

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

    std::vector<double> host, python;
    for (int i = 0; i < runs; ++i) {
        host.push_back(timedRun({VELMO_FINDER_EXTENSION_BINARY, "--list", file}));
        python.push_back(timedRun({"/usr/bin/python3", "-c", "pass"}));
        if (host.back() < 0 || python.back() < 0) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
    }
    const double hostMedian = median(host), pythonMedian = median(python);
    std::printf("velmo-finder-extension --list: median %.1f ms\n", hostMedian);
    std::printf("python3 -c pass:               median %.1f ms\n", pythonMedian);
    std::printf("ratio: %.2f (aim: at most 1.5)\n", hostMedian / pythonMedian);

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
    std::vector<double> photos;
    for (int i = 0; i < runs; ++i) {
        photos.push_back(timedRun(photoListing, listed.c_str()));
        if (photos.back() < 0 || readAll(listed).find("removeImageMetadata\t") == std::string::npos) {
            std::fprintf(stderr, "the listing of the photos failed or left out the image copy:\n%s",
                         readAll(listed).c_str());
            return 1;
        }
    }
    std::printf("--list of 10 photos of 12 MP (%.1f MB in all): median %.1f ms (aim: under 100 ms)\n",
                static_cast<double>(photoBytes) / 1e6, median(photos));

    // In this process, the single-frame test of the ten photos from their headers, beside the decoding
    // that a menu once did for it.
    const velmo::platform::linux_impl::QtImageCodec codec;
    const auto timed = [&](auto look) {
        const auto start = Clock::now();
        for (std::size_t i = 2; i < photoListing.size(); ++i)
            if (!look(photoListing[i])) return -1.0;
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    const double headers = timed([&](const std::string& photo) { return codec.inspect(photo).has_value(); });
    const double decoded = timed([&](const std::string& photo) { return codec.read(photo).has_value(); });
    std::printf("the 10 photos' headers: %.1f ms; decoding them: %.1f ms\n", headers, decoded);
    return 0;
}
