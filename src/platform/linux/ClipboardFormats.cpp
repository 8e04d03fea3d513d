/*
 * Translates between clipboard formats and the program's own types. On reading, the offered names
 * are ranked for text, bytes are decoded to UTF-8, and a URI list is parsed into URLs that go
 * through the same local-file filter as a ready-made URL list. On writing, one pass over the files
 * builds the URI list, the copy-or-cut text and the plain paths together, so all three keep the
 * same order.
 */
#include "platform/linux/ClipboardFormats.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cctype>

#include "support/PathChecks.h"
#include "support/Url.h"

namespace velmo::platform::linux_impl {

std::vector<std::string> clipboardTypeNames(std::vector<std::string> formats,
                                            const std::optional<std::string>& passwordHint) {
    if (passwordHint) {
        std::string hint = *passwordHint;
        while (!hint.empty() && std::isspace(static_cast<unsigned char>(hint.back()))) hint.pop_back();
        while (!hint.empty() && std::isspace(static_cast<unsigned char>(hint.front()))) hint.erase(0, 1);
        // The hint is trimmed at both ends, so "secret\n" matches; case counts, so "Secret" adds
        // nothing.
        if (hint == "secret") formats.emplace_back("concealed");
    }
    return formats;
}

const std::vector<ClipboardTextFormat>& clipboardTextFormats() {
    static const std::vector<ClipboardTextFormat> formats{
        {"UTF8_STRING", false}, {"text/plain;charset=utf-8", false}, {"text/plain", false}, {"STRING", true}};
    return formats;
}

std::optional<ClipboardTextFormat> preferredTextFormat(const std::vector<std::string>& formats) {
    // The table's order decides, not the offer's: "STRING" followed by "text/plain" yields
    // "text/plain".
    for (const auto& format : clipboardTextFormats())
        if (std::find(formats.begin(), formats.end(), format.name) != formats.end()) return format;
    return std::nullopt;
}

std::string clipboardText(const std::string& data, bool latin1) {
    const auto size = static_cast<qsizetype>(data.size());
    return (latin1 ? QString::fromLatin1(data.data(), size) : QString::fromUtf8(data.data(), size))
        .toStdString();
}

std::vector<std::filesystem::path> localFiles(const QList<QUrl>& urls) {
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : urls) {
        // Qt reads "file://server/path" as the network path "//server/path".
        if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == QLatin1String("localhost")))
            continue;
        // Percent escapes are resolved here, so "/a%20b" names the file "/a b".
        const std::filesystem::path path(url.path(QUrl::FullyDecoded).toStdString());
        if (path.is_absolute()) files.push_back(support::standardizedPath(path));
    }
    return files;
}

std::vector<std::filesystem::path> localFilesOfUriList(const std::string& list) {
    QList<QUrl> urls;
    for (const QByteArray& line : QByteArray::fromStdString(list).split('\n')) {
        // Trimming removes the carriage return that a CRLF line keeps after the split at "\n".
        const QByteArray uri = line.trimmed();
        if (uri.isEmpty() || uri.startsWith('#')) continue;
        urls.push_back(QUrl::fromEncoded(uri));
    }
    return localFiles(urls);
}

ClipboardFileFormats clipboardFileFormats(const std::vector<std::filesystem::path>& files,
                                          PasteboardFileIntent intent) {
    const bool cut = intent == PasteboardFileIntent::cut;
    std::string uriList;
    std::string copied = cut ? "cut" : "copy";
    ClipboardFileFormats result;
    for (const auto& file : files) {
        // With an error code a vanished file does not throw; it is written as a non-directory.
        std::error_code error;
        const std::string url = support::fileUrlString(file, std::filesystem::is_directory(file, error));
        uriList += url + "\r\n";
        // The newline precedes each URL, so two cut files give "cut", URL, URL on three lines with
        // none trailing.
        copied += '\n' + url;
        // Compares addresses, not paths, so a repeat of the first file still gets its separator.
        if (&file != &files.front()) result.text += '\n';
        result.text += file.string();
    }
    result.formats = {{kUriListFormat, uriList}, {"x-special/gnome-copied-files", copied}};
    if (cut) result.formats.emplace_back("application/x-kde-cutselection", "1");
    return result;
}

}  // namespace velmo::platform::linux_impl
