#pragma once

#include <QList>
#include <QUrl>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Pasteboard.h"

namespace velmo::platform::linux_impl {

// How every clipboard backend of this OS reads the formats other programs offer and writes its own, so
// that the history sees the same copy the same way whichever backend watches.

// KDE's mark for a password manager's copy, which KeePassXC and others follow.
inline constexpr char kPasswordHintFormat[] = "x-kde-passwordManagerHint";
inline constexpr char kUriListFormat[] = "text/uri-list";
// A password hint is a word; anything longer is no hint.
inline constexpr std::size_t kPasswordHintLimit = 64;

// The type names the history sees: the formats as offered, plus "concealed" when the password hint
// says "secret".
std::vector<std::string> clipboardTypeNames(std::vector<std::string> formats,
                                            const std::optional<std::string>& passwordHint);

// The text formats the usual owners offer, in the order they are read: UTF-8 first, then plain text,
// then Latin-1 ("STRING").
struct ClipboardTextFormat {
    const char* name;
    bool latin1;
};
const std::vector<ClipboardTextFormat>& clipboardTextFormats();
// The first of those the formats offer.
std::optional<ClipboardTextFormat> preferredTextFormat(const std::vector<std::string>& formats);
// The text of a format as UTF-8; invalid sequences become replacement characters, as Qt decodes them.
std::string clipboardText(const std::string& data, bool latin1);

// The files of this machine a URL list names, each a standardized absolute path, in order.
// "file://server/path" is a network path, no file here, and is dropped.
std::vector<std::filesystem::path> localFiles(const QList<QUrl>& urls);
// The same for a "text/uri-list" (RFC 2483: one URI a line, "#" starts a comment).
std::vector<std::filesystem::path> localFilesOfUriList(const std::string& list);

// What a file list is written as: "text/uri-list", "x-special/gnome-copied-files" (for GNOME's file
// manager) and, for a cut, "application/x-kde-cutselection" (for KDE's), so that a paste there moves
// the files; plus the paths, one a line, as text.
struct ClipboardFileFormats {
    std::vector<std::pair<std::string, std::string>> formats;
    std::string text;
};
ClipboardFileFormats clipboardFileFormats(const std::vector<std::filesystem::path>& files,
                                          PasteboardFileIntent intent);

}  // namespace velmo::platform::linux_impl
