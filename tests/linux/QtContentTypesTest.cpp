/*
 * Writes small files of known name and contents into a temporary folder and asks TextFilePolicy,
 * with QtContentTypes as its source of types, which of them count as text. The same types object
 * is then asked directly about extensions and type names.
 */
#include <gtest/gtest.h>

#include "platform/linux/QtContentTypes.h"
#include "shared/TextFilePolicy.h"
#include "testkit/TempDir.h"

namespace velmo {
namespace {

using platform::linux_impl::QtContentTypes;
using testkit::TempDir;
using testkit::writeFile;

TEST(QtContentTypes, TextIsWhatInheritsPlainTextByNameOrContents) {
    TempDir dir;
    QtContentTypes types;
    writeFile(dir / "notes", "Just some words,\nnothing more.\n");
    // The length is given because the bytes contain zeros: built from the pointer alone, the
    // string would end at the first one, after 7 bytes instead of 14.
    writeFile(dir / "blob", std::string("\x7F\x45\x4C\x46\x02\x01\x01\x00\x00\x00\xFF\xFE\x00\x01", 14));
    writeFile(dir / "readme.md", "# Title\n");
    writeFile(dir / "main.cpp", "int main() {}\n");
    writeFile(dir / "photo.jpg", "not really a photo");
    std::filesystem::create_directory(dir / "x.txt");
    writeFile(dir / "utf16.txt", std::string("\xFF\xFEh\x00i\x00", 6));

    const struct {
        const char* name;
        bool supported;
    } rows[] = {
        {"notes", true},                                              // no extension, text contents
        {"blob", false},                                              // no extension, binary contents
        {"readme.md", true},                                          // a type below plain text
        {"main.cpp", true},  {"photo.jpg", false}, {"x.txt", false},  // a folder
        {"utf16.txt", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(TextFilePolicy::isSupported(dir / row.name, types), row.supported) << row.name;
    // The byte order mark and the zero bytes must be gone: six bytes on disk become two
    // characters.
    EXPECT_EQ(TextFilePolicy::read(dir / "utf16.txt", types), "hi");

    EXPECT_EQ(types.typeForExtension("txt"), "text/plain");
    EXPECT_EQ(types.typeForExtension("no-such-extension"), std::nullopt);
    EXPECT_TRUE(types.conformsToImage("image/jpeg"));
    EXPECT_FALSE(types.conformsToImage("text/plain"));
    EXPECT_FALSE(types.conformsToText("application/octet-stream"));
}

}  // namespace
}  // namespace velmo
