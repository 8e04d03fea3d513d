/*
 * Runs the image codecs on real files and holds their answers against independent ones: exiftool
 * for what a copy still contains, Qt's own reader and writer for formats. Files come from Qt, from
 * ImageMagick, from exiftool edits and from bytes built by hand, each in the test's temporary
 * folder. Two routes are compared throughout: inspect, which gives a header's image count and
 * type, and read, which also gives the decoded image. FinderFileOperations sits on top of the
 * codec and writes the copies, so its tests also cover file names and failure texts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>

#include "QtTestApp.h"
#include "platform/ImageHeaderReader.h"
#include "platform/linux/ImageHeaderCodec.h"
#include "platform/linux/QtImageCodec.h"
#include "shared/FinderFileOperations.h"
#include "testkit/ChildProcess.h"
#include "testkit/ImageBytes.h"
#include "testkit/TempDir.h"
#include "utilities/UtilityError.h"
#include "utilities/finder_actions/UtilityFileErrors.h"

namespace velmo {
namespace {

namespace fs = std::filesystem;
using platform::linux_impl::QtImageCodec;
using testkit::gif;
using testkit::TempDir;
using testkit::tiff;
using testkit::writeFile;

constexpr const char* kExifTool = "/usr/bin/exiftool";
constexpr const char* kConvert = "/usr/bin/convert";  // ImageMagick's

// Runs a tool and returns what it printed, failing the test when it does not end well.
std::string runTool(const TempDir& dir, const char* tool, std::vector<std::string> arguments) {
    // Counts up over all calls in the process, so each run logs to a file of its own (tool-1.out,
    // tool-2.out). With a shared name, the text returned for one run could be mixed with that of
    // another.
    static int runs = 0;
    testkit::ChildProcess::Options options;
    options.arguments = {tool};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.log = dir / ("tool-" + std::to_string(++runs) + ".out");
    testkit::ChildProcess child(std::move(options));
    // EXPECT rather than ASSERT here and below: ASSERT returns without a value, which does not
    // compile in a function that returns a string. A failed run therefore still returns its log,
    // and the caller goes on with it.
    EXPECT_EQ(child.startProblem(), "");
    EXPECT_EQ(child.waitForExit(std::chrono::seconds(60)), 0) << child.logText();
    return child.logText();
}

std::string exifTool(const TempDir& dir, std::vector<std::string> arguments) {
    return runTool(dir, kExifTool, std::move(arguments));
}

// A photo as a camera would leave it: maker, position, orientation, 300 dpi, a colour profile and a
// comment.
fs::path makePhoto(const TempDir& dir) {
    QImage image(64, 48, QImage::Format_RGB32);
    // The factors keep each channel within 0 to 255: the last column gives 63 * 4 = 252 and the
    // last row 47 * 5 = 235.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 4, y * 5, 128));
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    // Qt takes the density per metre: 300 dots per inch / 0.0254 m = 11811, which the copy must
    // later show as 300 again.
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(11811);
    const fs::path photo = dir / "photos" / "IMG_1.jpg";
    // The folder has to exist before the write, since QImageWriter creates the file but not its
    // parent.
    fs::create_directories(photo.parent_path());
    QImageWriter writer(QString::fromStdString(photo.string()), "jpeg");
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    // Runs after Qt's write because it edits the finished file in place. -overwrite_original
    // leaves no backup beside the photo, and the # in -Orientation#=6 makes exiftool take 6 as the
    // stored number instead of as a description to look up.
    exifTool(dir, {"-q", "-overwrite_original", "-Make=Quartz Cameras", "-Model=Q1", "-GPSLatitude=52.37",
                   "-GPSLatitudeRef=N", "-GPSLongitude=4.89", "-GPSLongitudeRef=E", "-Orientation#=6",
                   "-Comment=taken at home", photo.string()});
    return photo;
}

nlohmann::json tagsOf(const TempDir& dir, const fs::path& file) {
    // -j prints a JSON array with one object per file, hence the size of 1 below. -G1 puts the
    // exact group before each name, as in "IFD0:Make", -a keeps duplicate tags, and -n gives plain
    // numbers, so an orientation reads 6 and not a phrase.
    const auto tags = nlohmann::json::parse(exifTool(dir, {"-j", "-G1", "-a", "-n", file.string()}));
    EXPECT_EQ(tags.size(), 1u);
    return tags.at(0);
}

// Returns the text of a UtilityError, or "no failure" when the action completes, so a missing
// refusal shows up as a plain mismatch in the caller's comparison. An exception of another type is
// not caught and fails the test.
std::string failureText(const std::function<void()>& action) {
    try {
        action();
    } catch (const UtilityError& error) {
        return error.localizedDescription();
    }
    return "no failure";
}

TEST(QtImageCodec, ACleanCopyKeepsOnlyOrientationDensityAndProfile) {
    linux_tests::app();
    TempDir dir;
    QtImageCodec codec;
    const fs::path photo = makePhoto(dir);
    const auto before = tagsOf(dir, photo);
    // value() returns its second argument when the tag is absent, so a missing tag fails the
    // comparison instead of throwing.
    ASSERT_EQ(before.value("IFD0:Make", ""), "Quartz Cameras");  // the fixture holds what is removed
    ASSERT_TRUE(before.contains("GPS:GPSLatitude"));
    ASSERT_EQ(before.value("File:Comment", ""), "taken at home");

    FinderFileOperations operations(UtilityFileErrors::shared(), std::nullopt);
    const fs::path copy = operations.removeImageMetadata(photo, codec);
    EXPECT_EQ(copy, dir / "photos" / "meta-removed-IMG_1.jpg");

    const auto tags = tagsOf(dir, copy);
    EXPECT_EQ(tags.value("IFD0:Orientation", 0), 6);
    EXPECT_EQ(tags.value("JFIF:XResolution", 0), 300);
    EXPECT_EQ(tags.value("JFIF:YResolution", 0), 300);
    // Unit 1 means dots per inch. Without this check, the 300 above could equally be dots per
    // centimetre.
    EXPECT_EQ(tags.value("JFIF:ResolutionUnit", 0), 1);
    EXPECT_TRUE(tags.contains("ICC_Profile:ProfileDescription")) << tags.dump(1);
    EXPECT_EQ(tags.value("File:ImageWidth", 0), 64);
    EXPECT_EQ(tags.value("File:ImageHeight", 0), 48);
    EXPECT_FALSE(tags.contains("File:Comment"));
    // Everything else is the file's own description or the profile's contents.
    const std::set<std::string> ownGroups = {"SourceFile", "ExifTool", "System", "File", "JFIF", "Composite"};
    for (const auto& [key, value] : tags.items()) {
        // A key without a colon, such as "SourceFile", makes find return npos, and substr then
        // yields the whole key, which is why that name can stand in ownGroups.
        const std::string group = key.substr(0, key.find(':'));
        // A prefix test for the profile, because exiftool spreads its contents over several groups
        // whose names begin with ICC.
        if (ownGroups.contains(group) || group.starts_with("ICC")) continue;
        EXPECT_EQ(key, "IFD0:Orientation") << "left in the copy: " << key << " = " << value.dump();
    }

    // The first copy still exists, so the second gets "-2" before the extension and does not
    // overwrite it.
    EXPECT_EQ(operations.removeImageMetadata(photo, codec), dir / "photos" / "meta-removed-IMG_1-2.jpg");
    EXPECT_EQ(tagsOf(dir, photo).value("IFD0:Make", ""), "Quartz Cameras") << "the source changed";
}

TEST(QtImageCodec, ImagesOfSeveralFramesOrOfAnUnwritableTypeAreRefused) {
    linux_tests::app();
    TempDir dir;
    QtImageCodec codec;
    FinderFileOperations operations(UtilityFileErrors::shared(), std::nullopt);
    writeFile(dir / "animated.gif", gif(2));
    writeFile(dir / "still.gif", gif(1));
    writeFile(dir / "pages.tiff", tiff(2));
    writeFile(dir / "page.tiff", tiff(1));
    writeFile(dir / "notes.txt", "not an image");
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // here does, so a plain open would hang the test.
    ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);

    const std::string unsupported = "Jenis file ini belum didukung buat aksi tersebut.";
    EXPECT_EQ(failureText([&] { operations.removeImageMetadata(dir / "animated.gif", codec); }), unsupported);
    EXPECT_EQ(failureText([&] { operations.removeImageMetadata(dir / "pages.tiff", codec); }), unsupported);
    EXPECT_EQ(failureText([&] { operations.removeImageMetadata(dir / "notes.txt", codec); }), unsupported);
    // A FIFO named like a photo is refused without waiting for a writer.
    EXPECT_EQ(failureText([&] { operations.removeImageMetadata(dir / "pipe.jpg", codec); }), unsupported);
    // Qt reads GIF but does not write it.
    EXPECT_EQ(failureText([&] { operations.removeImageMetadata(dir / "still.gif", codec); }),
              "Gambar bersihnya belum bisa dibuat.");
    // A failed copy must leave no file under the name it would have had.
    EXPECT_FALSE(fs::exists(dir / "meta-removed-still.gif"));
    // One page is one image.
    EXPECT_EQ(operations.removeImageMetadata(dir / "page.tiff", codec), dir / "meta-removed-page.tiff");
}

TEST(QtImageCodec, TheHeaderTellsTheCountAndTypeADecodeFinds) {
    linux_tests::app();
    TempDir dir;
    QtImageCodec codec;
    QImage still(40, 30, QImage::Format_RGB32);
    still.fill(Qt::blue);
    ASSERT_TRUE(still.save(QString::fromStdString((dir / "still.png").string())));
    // The format is named explicitly, and the type expected below is "jpeg", not the "jpg" of the
    // file's suffix.
    ASSERT_TRUE(still.save(QString::fromStdString((dir / "photo.jpg").string()), "jpeg"));
    writeFile(dir / "animated.gif", gif(3));
    writeFile(dir / "pages.tiff", tiff(2));
    writeFile(dir / "page.tiff", tiff(1));
    writeFile(dir / "notes.txt", "not an image");
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);

    struct Row {
        const char* name;
        std::optional<platform::ImageHeader> expected;
    };
    const std::vector<Row> rows = {
        {"still.png", platform::ImageHeader{1, "png"}},
        {"photo.jpg", platform::ImageHeader{1, "jpeg"}},
        {"animated.gif", platform::ImageHeader{2, "gif"}},  // more than one: the count stops at two
        {"pages.tiff", platform::ImageHeader{2, "tiff"}},
        {"page.tiff", platform::ImageHeader{1, "tiff"}},
        {"notes.txt", std::nullopt},
        {"pipe.png", std::nullopt},  // answered at once, without waiting for a writer
        {"missing.png", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(codec.inspect(dir / row.name), row.expected);
        // The menu's answer and the copy's agree.
        const auto source = codec.read(dir / row.name);
        // Must stop the test on a mismatch: the block below dereferences row.expected whenever
        // source has a value.
        ASSERT_EQ(source.has_value(), row.expected.has_value());
        if (source) {
            // The header's count stops at two while a decode may count further, so the decode's is
            // capped before comparing: 3 frames in animated.gif become min(3, 2) = 2.
            EXPECT_EQ(std::min(source->imageCount, 2), row.expected->imageCount);
            EXPECT_EQ(source->type, row.expected->type);
        }
    }
}

TEST(QtImageCodec, EachFormatIsNamedAndWrittenAsQtsOwnSearchSays) {
    linux_tests::app();
    TempDir dir;
    QtImageCodec codec;
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    std::vector<fs::path> files;
    // Qt's list holds aliases, such as jpg beside jpeg, so the same format can be written more
    // than once under different file names.
    for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
        // No suffix: the contents alone tell the format (WBMP and XBM have no signature: Qt's search).
        files.push_back(dir / ("image-" + format.toStdString()));
        ASSERT_TRUE(image.save(QString::fromStdString(files.back().string()), format.constData()))
            << format.toStdString();
    }
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        QImageReader search(QString::fromStdString(file.string()));
        // The expected type comes from Qt's search and not from the name used for saving: a file
        // saved as "jpg" is found to be "jpeg".
        const std::string searched = search.format().toStdString();
        ASSERT_FALSE(searched.empty());
        const auto header = codec.inspect(file);
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(header->type, searched);
        const auto source = codec.read(file);
        ASSERT_TRUE(source.has_value());
        EXPECT_EQ(source->type, searched);
        EXPECT_NE(source->firstImage, nullptr);
        EXPECT_EQ(codec.canWrite(searched), QImageWriter::supportedImageFormats().contains(searched.c_str()));
    }
    // The files above were all written by Qt, so names it may be unable to write are needed to see
    // canWrite refuse. Comparing with Qt's list keeps the check right whichever image plugins are
    // installed.
    for (const char* type : {"gif", "tga", "mng", "svg", "no-such-format"})
        EXPECT_EQ(codec.canWrite(type), QImageWriter::supportedImageFormats().contains(type)) << type;
    // Files that begin like an image, or nearly: a signature of a format whose header is read must be
    // followed by an image; without one, the same answer as Qt's search, whether a format's reader
    // takes the file or the search finds none.
    const std::vector<std::pair<std::string, std::string>> odd = {
        {"bitmap-like", "BM is not enough"},
        {"cursor-like", std::string("\0\0\2\0\0\0\0\0\0\0\0\0", 12)},
        {"cut-jpeg", "\xFF\xD8\xFF"},
        {"not-netpbm", "P7 nothing"},
        {"cut-riff", std::string("RIFF\0", 5)},  // shorter than a WebP's signature
    };
    for (const auto& [name, bytes] : odd) {
        SCOPED_TRACE(name);
        writeFile(dir / name, bytes);
        const auto header = codec.inspect(dir / name);
        // A recognised signature settles the matter here: none of these contents goes on to a
        // complete image, so inspect must give nothing. The rest fall through to the comparison
        // with Qt's search.
        if (!platform::imageFormatFromSignature(bytes).empty()) {
            EXPECT_EQ(header, std::nullopt);
            continue;
        }
        const std::string searched =
            QImageReader(QString::fromStdString((dir / name).string())).format().toStdString();
        // No header, a header without a type and a search that finds nothing all become the empty
        // string, so they count as the same answer.
        EXPECT_EQ(header ? header->type.value_or("") : "", searched);
    }
}

// The file manager's listing decides photos from their headers, without Qt's readers: wherever it
// decides, it offers the clean copy exactly where decoding the file finds one image of a type Qt
// writes back. Files made by Qt, by ImageMagick and by hand.
TEST(ImageHeaderCodec, OffersTheCopyWhereADecodeFindsOneWritableImage) {
    linux_tests::app();
    TempDir dir;
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    // The list starts with the one file that carries camera tags and a colour profile, which put
    // more data ahead of the image's size than a bare JPEG has.
    std::vector<fs::path> files = {makePhoto(dir)};
    for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
        files.push_back(dir / ("qt-" + format.toStdString()));
        ASSERT_TRUE(image.save(QString::fromStdString(files.back().string()), format.constData()));
    }
    const std::vector<std::pair<std::string, std::vector<std::string>>> magick = {
        {"progressive.jpg", {"-size", "40x30", "gradient:red-blue", "-interlace", "Plane"}},
        {"cmyk.jpg", {"-size", "40x30", "gradient:", "-colorspace", "CMYK"}},
        {"icons.ico", {"-size", "32x32", "xc:red", "-define", "icon:auto-resize=16,32"}},
        {"pages.tif", {"-size", "20x10", "xc:red", "xc:blue"}},
        {"animated.gif", {"-delay", "10", "-size", "10x10", "xc:red", "xc:blue"}},
        {"still.gif", {"-size", "10x10", "xc:red"}},
        {"deep.png", {"-size", "10x10", "gradient:", "-depth", "16"}},
        {"palette.bmp", {"-size", "10x10", "xc:green", "-type", "Palette"}},
        {"small.webp", {"-size", "10x10", "xc:green"}},
        {"plain.ppm", {"-size", "10x10", "xc:green", "-compress", "none"}},
    };
    // Takes each entry by value because the output path is appended to its arguments. convert
    // expects that path last and picks the format from its suffix.
    for (auto [name, arguments] : magick) {
        arguments.push_back((dir / name).string());
        runTool(dir, kConvert, arguments);
        files.push_back(dir / name);
    }
    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"frames.gif", gif(3)}, {"page.tiff", tiff(1)}, {"pages.tiff", tiff(2)}}) {
        writeFile(dir / name, bytes);
        files.push_back(dir / name);
    }

    const QtImageCodec qt;
    // Counts the files really compared. Without the minimum checked after the loop, a codec that
    // left every file undecided would skip them all and the test would pass having compared
    // nothing.
    int decided = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        // A new object for each file, so that metUndecidedFile, asked after inspect, can speak of
        // this file alone.
        const platform::linux_impl::ImageHeaderCodec headers;
        const auto header = headers.inspect(file);
        if (headers.metUndecidedFile()) continue;
        ++decided;
        // All four conditions are needed for an offer: a header, exactly one image, a known type,
        // and a type that can be written. A two-page TIFF, for instance, fails on the count
        // although its type may be writable.
        const bool offered =
            header && header->imageCount == 1 && header->type && headers.canWrite(*header->type);
        const auto source = qt.read(file);
        ASSERT_TRUE(source.has_value());
        // The same conditions from a full decode, plus firstImage: a file whose header reads well
        // but whose pixels cannot be decoded is not copyable, and must not have been offered.
        const bool copyable =
            source->imageCount == 1 && source->type && source->firstImage && qt.canWrite(*source->type);
        EXPECT_EQ(offered, copyable);
    }
    // All but the formats without a signature (WBMP, XBM) and the icon sets.
    EXPECT_GE(decided, static_cast<int>(files.size()) - 3);
    // canWrite is also compared by type name, since the undecided files above were skipped before
    // reaching it. An answer that differs from Qt's list would offer a copy that cannot be made,
    // or hide one that can.
    const platform::linux_impl::ImageHeaderCodec headers;
    for (const char* type :
         {"bmp", "pbm", "pgm", "ppm", "png", "xpm", "jpeg", "tiff", "webp", "ico", "cur", "gif"})
        EXPECT_EQ(headers.canWrite(type), QImageWriter::supportedImageFormats().contains(type)) << type;
}

}  // namespace
}  // namespace velmo
