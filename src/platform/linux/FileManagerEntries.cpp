/*
 * Puts an entry that starts the extension's host into three file managers, reports on those
 * entries and takes them out again. Installing and reporting share run(): it stops early when a
 * host program is missing, then calls one status method per file manager, which writes only if
 * told to. The entries for GNOME Files and Dolphin are whole files, recognised by a marker before
 * they are replaced or deleted. Thunar's uca.xml also holds the user's own actions, so it is
 * edited in place: libxml2 tells which actions are ours, and a separate scan tells which bytes
 * they occupy.
 */
#include "platform/linux/FileManagerEntries.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "support/DesktopEntry.h"
#include "support/LibXml2.h"
#include "support/SafeFile.h"
#include "support/Utf8Validation.h"

namespace velmo::platform::linux_impl {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLargestEntry = 4 * 1024 * 1024;

// The fallback is used only for an unset or empty variable. Empty and relative parts are dropped,
// so "/usr/bin::bin:/bin" gives "/usr/bin" and "/bin", and a value with only relative parts gives
// an empty list.
std::vector<fs::path> splitList(const char* value, const std::vector<fs::path>& fallback) {
    if (!value || !*value) return fallback;
    std::vector<fs::path> paths;
    std::string_view rest(value);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view part = rest.substr(0, colon);
        if (!part.empty() && part.front() == '/') paths.emplace_back(std::string(part));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return paths;
}

// Without the cast, a UTF-8 byte such as 0xc3 would be negative where char is signed, and would
// count as a control character.
bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// An existing entry: nothing at all, ours (carries the marker), or something else.
enum class Occupant { none, ours, foreign };

// Callers replace or delete a file depending on this answer, so whatever exists but cannot be
// shown to be ours, such as a link, a folder or an unreadable file, is foreign. A place whose
// status cannot be read counts as none.
Occupant occupant(const fs::path& file, bool (*carriesMarker)(const std::string&)) {
    std::error_code error;
    const auto status = fs::symlink_status(file, error);
    if (error || status.type() == fs::file_type::not_found) return Occupant::none;
    // Never through a link: only our own regular file counts.
    const auto text = status.type() == fs::file_type::regular ? support::readFile(file, kLargestEntry) : std::nullopt;
    return text && carriesMarker(*text) ? Occupant::ours : Occupant::foreign;
}

// The first line must equal the marker exactly. nautilusModule writes it there, so the two have to
// change together, or installed modules would be taken for foreign files.
bool nautilusModuleIsOurs(const std::string& text) {
    return text.substr(0, text.find('\n')) == FileManagerEntries::nautilusMarker;
}

// A text that does not parse as a desktop entry is not ours, even if the marker key stands
// somewhere in it.
bool dolphinMenuIsOurs(const std::string& text) {
    const auto entry = support::DesktopEntry::parse(text);
    return entry && entry->rawValue(support::DesktopEntry::kMainGroup,
                                    std::string(FileManagerEntries::dolphinMarkerKey)) == "true";
}

// Python source for a path: the bytes as an escaped bytes literal, decoded the way Python names files.
std::string pythonPathLiteral(const fs::path& path) {
    std::string literal = "os.fsdecode(b'";
    for (const char c : path.native()) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '\\' && c != '\'') {
            literal += c;
        } else {
            // Four characters and the terminating null: the byte 0xc3 becomes "\xc3". Quotes and
            // backslashes take this way too, since they would otherwise end or alter the Python
            // literal.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            literal += escaped;
        }
    }
    return literal + "')";
}

// uca.xml through libxml2: no network, no entities expanded.
struct XmlDocFree {
    // A unique_ptr does not call its deleter for null, so this runs only for a document the
    // library has made, when it is already loaded.
    void operator()(xmlDoc* doc) const { velmo::support::libxml2().xmlFreeDoc(doc); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

// Nothing as well where the library cannot be loaded: the file is then left as it is.
XmlDoc parseActions(const std::string& text) {
    const velmo::support::LibXml2* xml = velmo::support::libxml2IfLoadable();
    if (!xml) return nullptr;
    XmlDoc doc(xml->xmlReadMemory(text.data(), static_cast<int>(text.size()), "uca.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) return nullptr;
    const xmlNode* root = xml->xmlDocGetRootElement(doc.get());
    // Well-formed XML with another root element is refused, so callers can rely on the root being
    // "actions".
    if (!root || xml->xmlStrcmp(root->name, BAD_CAST "actions") != 0) return nullptr;
    return doc;
}

// Only for a document parseActions gave, so the library is loaded.
bool isOurAction(xmlNode* action) {
    const auto& xml = velmo::support::libxml2();
    if (action->type != XML_ELEMENT_NODE || xml.xmlStrcmp(action->name, BAD_CAST "action") != 0) return false;
    for (xmlNode* child = action->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || xml.xmlStrcmp(child->name, BAD_CAST "unique-id") != 0)
            continue;
        // libxml2 hands over an allocated copy here, which the caller must free. The comparison is
        // therefore finished and kept in a bool before the text is released.
        xmlChar* content = xml.xmlNodeGetContent(child);
        const bool ours = content && std::string_view(reinterpret_cast<const char*>(content)) ==
                                         FileManagerEntries::thunarUniqueId;
        (*xml.xmlFree)(content);
        if (ours) return true;
    }
    return false;
}

// Where the element children of uca.xml's root lie in its bytes, found by a scan that follows XML's
// lexical rules (comments, CDATA sections, processing instructions, the document type declaration and
// quoted attribute values). Only a text that libxml2 has parsed as well-formed is scanned, so that an
// edit can keep every byte of the user's file outside our own action.
struct ActionsLayout {
    std::vector<std::pair<std::size_t, std::size_t>> children;  // [begin, end) of each element child
    std::size_t rootEnd = 0;  // where the root's end tag "</actions>" begins
    bool emptyRoot = false;   // the root is "<actions/>": rootEnd is where its "/>" begins
};

// The depth is the number of open elements: 0 outside the root, 1 directly inside it. In
// "<actions><action/></actions>" the one child is [9, 18) and rootEnd is 18. Nothing is returned
// when the text ends before the root does.
std::optional<ActionsLayout> scanActions(std::string_view text) {
    std::size_t pos = 0;
    const auto skipPast = [&](std::string_view end) {
        const auto at = text.find(end, pos);
        if (at == std::string_view::npos) return false;
        pos = at + end.size();
        return true;
    };
    // From "<" past the tag's ">"; a ">" inside a quoted attribute value does not end it.
    const auto skipTag = [&] {
        char quote = 0;
        // On success pos is one past the ">". The test for an empty element below counts back from
        // there.
        for (++pos; pos < text.size(); ++pos) {
            const char c = text[pos];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                ++pos;
                return true;
            }
        }
        return false;
    };
    // From "<!DOCTYPE" past its ">", over an internal subset with its own comments and literals.
    const auto skipDocumentType = [&] {
        bool inSubset = false;
        char quote = 0;
        for (pos += 2; pos < text.size(); ++pos) {
            const char c = text[pos];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (inSubset && text.substr(pos).starts_with("<!--")) {
                // Comments and processing instructions are skipped whole before quotes are looked
                // at, since an apostrophe inside one must not open a literal.
                if (!skipPast("-->")) return false;
                // skipPast already stands on the next unread character; stepping back makes up for
                // the loop's own increment, which would skip it.
                --pos;
            } else if (inSubset && text.substr(pos).starts_with("<?")) {
                if (!skipPast("?>")) return false;
                --pos;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                inSubset = true;
            } else if (c == ']') {
                inSubset = false;
            } else if (c == '>' && !inSubset) {
                // Only a ">" outside the brackets ends the declaration; those that close
                // declarations within the internal subset are passed over.
                ++pos;
                return true;
            }
        }
        return false;
    };

    ActionsLayout layout;
    int depth = 0;
    std::size_t childBegin = 0;
    for (;;) {
        pos = text.find('<', pos);
        if (pos == std::string_view::npos) return std::nullopt;
        const std::string_view rest = text.substr(pos);
        // The order of the tests matters: "<!--" and "<![CDATA[" also begin with "<!", and would
        // be taken for a document type if that were tried first.
        bool skipped = true;
        if (rest.starts_with("<!--"))
            skipped = skipPast("-->");
        else if (rest.starts_with("<?"))
            skipped = skipPast("?>");
        else if (rest.starts_with("<![CDATA["))
            skipped = skipPast("]]>");
        else if (rest.starts_with("<!"))
            skipped = depth == 0 && skipDocumentType();
        else
            skipped = false;
        if (skipped) continue;
        // Still here with such a start, the construct was unterminated or a document type inside
        // the root. Reading it as a tag would upset the depth, so the scan gives up.
        if (rest.starts_with("<!") || rest.starts_with("<?")) return std::nullopt;

        const std::size_t begin = pos;
        const bool endTag = rest.starts_with("</");
        if (!skipTag()) return std::nullopt;
        // With pos just past the ">", the character two back is the one before it: "/" in
        // "<action/>", but the last letter of the name in "<action>".
        const bool emptyElement = !endTag && text[pos - 2] == '/';
        if (endTag) {
            // Reaching 0 means the root has closed. Falling to 1 means a direct child has closed,
            // and its span runs from the childBegin kept at its start tag; deeper elements leave
            // no span.
            if (--depth == 0) {
                layout.rootEnd = begin;
                return layout;
            }
            if (depth == 1) layout.children.emplace_back(childBegin, pos);
        } else if (emptyElement) {
            if (depth == 0) {
                // For "<actions/>" pos is 10, so rootEnd is 8, the place of the "/".
                layout.rootEnd = pos - 2;
                layout.emptyRoot = true;
                return layout;
            }
            if (depth == 1) layout.children.emplace_back(begin, pos);
        } else {
            if (depth == 1) childBegin = begin;
            ++depth;
        }
    }
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Our action as Thunar writes one, on lines of its own.
std::string ourAction(const std::string& command) {
    // The command becomes element content, not an attribute value, so these three characters are
    // enough and quotes can stay as they are. The "&" of an escape is not escaped again, because
    // the input is read once, character by character.
    const auto escaped = [](std::string_view text) {
        std::string out;
        for (const char c : text) {
            if (c == '&')
                out += "&amp;";
            else if (c == '<')
                out += "&lt;";
            else if (c == '>')
                out += "&gt;";
            else
                out += c;
        }
        return out;
    };
    std::string action =
        "<action>\n\t<icon></icon>\n\t<name>Velmo</name>\n\t<submenu></submenu>\n\t<unique-id>" +
        std::string(FileManagerEntries::thunarUniqueId) + "</unique-id>\n\t<command>" + escaped(command) +
        "</command>\n\t<description></description>\n\t<range></range>\n\t<patterns>*</patterns>\n";
    // Thunar offers an action only for the kinds of file it lists. Naming all of them, with the
    // pattern "*", makes ours appear whatever is selected.
    for (const char* kind :
         {"directories", "audio-files", "image-files", "other-files", "text-files", "video-files"})
        action += std::string("\t<") + kind + "/>\n";
    return action + "</action>";
}

// The file with our actions taken out and, when a command is given, ours added before the root's end
// tag. Every other byte stays as it was. Nothing when the text is not one we can edit that way.
std::optional<std::string> editActions(const std::string& text, const std::optional<std::string>& command,
                                       bool* removedAny = nullptr) {
    // Without a command this removes our actions, and also serves as a test of whether a text can
    // be edited at all. With one, old copies are taken out first, so installing again replaces the
    // action and does not add a second.
    XmlDoc doc = parseActions(text);
    if (!doc) return std::nullopt;
    // Our bytes are UTF-8: a file in another encoding is not touched.
    const auto& xml = velmo::support::libxml2();
    // A null encoding passes; a declared one must be UTF-8, in upper or lower case.
    if (doc->encoding && xml.xmlStrcasecmp(doc->encoding, BAD_CAST "UTF-8") != 0) return std::nullopt;
    const auto layout = scanActions(text);
    if (!layout) return std::nullopt;
    std::vector<bool> ours;
    // Both the parser and the scan list the children in document order, so the flag at index i
    // belongs to the span at index i.
    for (xmlNode* child = xml.xmlDocGetRootElement(doc.get())->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE) ours.push_back(isOurAction(child));
    // The scan and the parser must see the same elements, else the spans are not trusted.
    if (ours.size() != layout->children.size()) return std::nullopt;

    std::string edited;
    // The end of the input already dealt with. The steps back over blanks stop here, so that the
    // spans of neighbouring actions cannot overlap.
    std::size_t copied = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
        if (!ours[i]) continue;
        auto [begin, end] = layout->children[i];
        // An action on lines of its own goes with its indentation and its line end.
        std::size_t lineStart = begin;
        while (lineStart > copied && isBlank(text[lineStart - 1])) --lineStart;
        std::size_t lineEnd = end;
        while (lineEnd < text.size() && isBlank(text[lineEnd])) ++lineEnd;
        // When something else shares the line, only the element's own bytes are removed, and the
        // blanks and the line end around it stay.
        if ((lineStart == 0 || text[lineStart - 1] == '\n') && lineEnd < text.size() &&
            text[lineEnd] == '\n') {
            begin = lineStart;
            end = lineEnd + 1;
        }
        edited.append(text, copied, begin - copied);
        copied = end;
        if (removedAny) *removedAny = true;
    }
    if (!command) {
        edited.append(text, copied);
        return edited;
    }
    std::size_t at = layout->rootEnd;
    if (layout->emptyRoot) {
        // "<actions/>" becomes "<actions>" … "</actions>".
        edited.append(text, copied, at - copied);
        // "<actions" has been copied without its "/>", so a ">" completes the start tag, and the
        // copy below resumes two bytes on, past the old "/>".
        edited += ">\n" + ourAction(*command) + "\n</actions>";
        edited.append(text, at + 2);
        return edited;
    }
    // On a line of its own when the end tag starts its line; else right before it.
    std::size_t lineStart = at;
    while (lineStart > copied && isBlank(text[lineStart - 1])) --lineStart;
    // This also holds right after a removal: an action cut with its line leaves copied just past
    // that line end, so the character before it is still "\n".
    const bool ownLine = lineStart == 0 || text[lineStart - 1] == '\n';
    if (ownLine) at = lineStart;
    edited.append(text, copied, at - copied);
    edited += ourAction(*command) + (ownLine ? "\n" : "");
    edited.append(text, at);
    return edited;
}

// What a place holds that is not a regular file, for the log.
std::string describeType(fs::file_type type) {
    switch (type) {
        case fs::file_type::directory:
            return "a folder";
        case fs::file_type::symlink:
            return "a symbolic link";
        case fs::file_type::fifo:
            return "a named pipe";
        case fs::file_type::socket:
            return "a socket";
        case fs::file_type::block:
        case fs::file_type::character:
            return "a device";
        default:
            return "no regular file";
    }
}

}  // namespace

std::vector<fs::path> programSearchPath() {
    return splitList(std::getenv("PATH"), {"/usr/local/bin", "/usr/bin", "/bin"});
}

bool isOnSearchPath(const std::vector<fs::path>& searchPath, std::string_view program) {
    for (const auto& folder : searchPath)
        if (::access((folder / program).c_str(), X_OK) == 0) return true;
    return false;
}

// The switch has no default, so a compiler can warn when a new status lacks a text; the return
// after it is for values outside the enumeration.
std::string_view statusText(FileManagerEntryStatus status) {
    switch (status) {
        case FileManagerEntryStatus::ready:
            return "siap";
        case FileManagerEntryStatus::notInstalled:
            return "nggak terpasang";
        case FileManagerEntryStatus::needsNautilusPython:
            return "butuh paket python3-nautilus";
        case FileManagerEntryStatus::skippedForeignFile:
            return "dilewatin, ada file lain di tempatnya";
        case FileManagerEntryStatus::hostMissing:
            return "belum bisa, programnya nggak ada";
    }
    return "";
}

FileManagerEntries::Places FileManagerEntries::Places::fromProcess(const Locations& locations) {
    Places places;
    places.dataHome = locations.applicationSupport();
    places.configHome = locations.configHome();
    places.configDirs = splitList(std::getenv("XDG_CONFIG_DIRS"), {"/etc/xdg"});
    places.searchPath = programSearchPath();
    places.nautilusPythonLoaders = {"/usr/lib/x86_64-linux-gnu/nautilus/extensions-4/libnautilus-python.so",
                                    "/usr/lib/nautilus/extensions-4/libnautilus-python.so"};
    return places;
}

FileManagerEntries::FileManagerEntries(Places places, fs::path host, Logger log)
    : places_(std::move(places)), host_(std::move(host)), log_(std::move(log)) {}

fs::path FileManagerEntries::nautilusModulePath() const {
    return places_.dataHome / "nautilus-python" / "extensions" / "velmo_finder_extension.py";
}
fs::path FileManagerEntries::dolphinServiceMenuPath() const {
    return places_.dataHome / "kio" / "servicemenus" / "velmo-finder-extension.desktop";
}
fs::path FileManagerEntries::thunarActionsPath() const { return places_.configHome / "Thunar" / "uca.xml"; }

// The module runs the host twice. To build the menu it calls it with "--list" and reads lines of
// an action, a tab and a title; a line without a tab is dropped, and a timeout or failing exit
// code gives no items. On a click it starts the host with "--action" in a session of its own and
// does not wait. One selected file without a local path is enough to leave the whole selection
// without a menu.
std::string FileManagerEntries::nautilusModule(const fs::path& host) {
    return std::string(nautilusMarker) + "\n" + R"PY(# GNOME Files shows the Velmo menu built for what was clicked, as velmo-finder-extension lists it.
import os
import subprocess

import gi

gi.require_version("Nautilus", "4.0")
from gi.repository import GObject, Nautilus

HOST = )PY" + pythonPathLiteral(host) +
           R"PY(
LIST_SECONDS = 2


def _local_paths(files):
    paths = []
    for info in files:
        location = info.get_location()
        path = location.get_path() if location is not None else None
        if path is None:
            return None
        paths.append(path)
    return paths


def _entries(kind, paths):
    try:
        listed = subprocess.run([HOST, "--kind", kind, "--list", "--"] + paths, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=LIST_SECONDS)
    except (OSError, subprocess.SubprocessError):
        return []
    if listed.returncode != 0:
        return []
    entries = []
    for line in listed.stdout.decode("utf-8", "replace").splitlines():
        action, tab, title = line.partition("\t")
        if tab:
            entries.append((action, title))
    return entries


def _run(item, kind, action, paths):
    subprocess.Popen([HOST, "--kind", kind, "--action", action, "--"] + paths, stdin=subprocess.DEVNULL,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)


def _items(kind, paths):
    if not paths:
        return []
    items = []
    for index, (action, title) in enumerate(_entries(kind, paths)):
        item = Nautilus.MenuItem(name="VelmoFinderExtension::%s::%d" % (kind, index), label=title)
        item.connect("activate", _run, kind, action, paths)
        items.append(item)
    return items


class VelmoFinderExtension(GObject.GObject, Nautilus.MenuProvider):
    def get_file_items(self, files):
        return _items("items", _local_paths(files))

    def get_background_items(self, folder):
        return _items("container", _local_paths([folder]))
)PY";
}

// Gives nothing for a path that is relative, not valid UTF-8 or hard to quote; dolphinStatus then
// reports notInstalled.
std::optional<std::string> FileManagerEntries::dolphinServiceMenu(const fs::path& host) {
    const std::string path = host.string();
    if (!host.is_absolute() || !support::isValidUtf8(path)) return std::nullopt;
    // Inside an Exec word these need escapes that not every reader undoes alike: such a path gets no menu.
    for (const char c : path)
        if (isControl(c) || c == '"' || c == '`' || c == '$' || c == '\\') return std::nullopt;
    std::string quoted;
    // In an Exec line "%" starts a field code, so a literal one is doubled: "/opt/50%/host" is
    // written as "/opt/50%%/host". The "%F" at the end stays single, because it stands for the
    // selected files.
    for (const char c : path) quoted += c == '%' ? std::string("%%") : std::string(1, c);
    return "[Desktop Entry]\n"
           "Type=Service\n"
           "MimeType=all/all;\n"
           "Actions=velmo;\n" +
           std::string(dolphinMarkerKey) +
           "=true\n"
           "\n"
           "[Desktop Action velmo]\n"
           "Name=Velmo\n"
           "Exec=\"" +
           quoted + "\" --kind items -- %F\n";
}

std::optional<std::string> FileManagerEntries::thunarCommand(const fs::path& host) {
    const std::string path = host.string();
    if (!host.is_absolute() || !support::isValidUtf8(path)) return std::nullopt;
    // Quoting below copes with any other character, "$" and backslash included, so fewer paths are
    // refused than for Dolphin.
    for (const char c : path)
        if (isControl(c)) return std::nullopt;
    // One shell word; Thunar expands "%" codes before the shell reads it, so a "%" is doubled.
    std::string word = "'";
    for (const char c : path) {
        // A single quote cannot stand inside a single-quoted shell word: the word is closed, an
        // escaped quote added and the word reopened. "/a'b" becomes '/a'\''b'.
        if (c == '\'') word += "'\\''";
        else if (c == '%') word += "%%";
        else word += c;
    }
    return word + "' --kind items -- %F";
}

bool FileManagerEntries::onPath(std::string_view program) const {
    return isOnSearchPath(places_.searchPath, program);
}

bool FileManagerEntries::hasNautilusPython() const {
    std::error_code error;
    for (const auto& loader : places_.nautilusPythonLoaders)
        if (fs::is_regular_file(loader, error)) return true;
    return false;
}

// The place is checked before anything is written, so a foreign file is not replaced. Without
// write, an empty place passes as well: ready then means that the entry can work here, not that it
// has been installed.
FileManagerEntryStatus FileManagerEntries::nautilusStatus(bool write) const {
    if (!onPath("nautilus")) return FileManagerEntryStatus::notInstalled;
    const fs::path file = nautilusModulePath();
    if (occupant(file, nautilusModuleIsOurs) == Occupant::foreign) {
        if (write) log_.notice("Another file holds the place of the GNOME Files extension; it was left alone.");
        return FileManagerEntryStatus::skippedForeignFile;
    }
    if (write) {
        if (const auto error = support::writeFileAtomically(file, nautilusModule(host_), 0600)) {
            log_.error("The GNOME Files extension could not be written: " + error.message());
            return FileManagerEntryStatus::notInstalled;
        }
    }
    // The module is written even when the Python loader is missing, so this status asks only for
    // the package.
    return hasNautilusPython() ? FileManagerEntryStatus::ready : FileManagerEntryStatus::needsNautilusPython;
}

FileManagerEntryStatus FileManagerEntries::dolphinStatus(bool write) const {
    if (!onPath("dolphin")) return FileManagerEntryStatus::notInstalled;
    const fs::path file = dolphinServiceMenuPath();
    if (occupant(file, dolphinMenuIsOurs) == Occupant::foreign) {
        if (write) log_.notice("Another file holds the place of the Dolphin service menu; it was left alone.");
        return FileManagerEntryStatus::skippedForeignFile;
    }
    // Built before the test of write, so that a mere status query also reports a host path no menu
    // can hold.
    const auto menu = dolphinServiceMenu(host_);
    if (!menu) {
        if (write) log_.notice("The extension's path cannot be written in a service menu.");
        return FileManagerEntryStatus::notInstalled;
    }
    // KIO loads a user's service menu only when it is executable.
    if (write) {
        if (const auto error = support::writeFileAtomically(file, *menu, 0700)) {
            log_.error("The Dolphin service menu could not be written: " + error.message());
            return FileManagerEntryStatus::notInstalled;
        }
    }
    return FileManagerEntryStatus::ready;
}

// The caller tells three cases apart: present false, no file was found; present true with no text,
// something is there that must be left alone; a text, the file can be edited. With quiet set the
// reason is not logged.
std::optional<std::string> FileManagerEntries::readThunarActions(bool& present, bool quiet) const {
    const fs::path file = thunarActionsPath();
    present = false;
    std::error_code error;
    const auto status = fs::symlink_status(file, error);
    if (error || status.type() == fs::file_type::not_found) return std::nullopt;
    present = true;
    // Never through a link: only a regular file is read and replaced.
    std::string problem;
    if (status.type() != fs::file_type::regular) {
        problem = "is " + describeType(status.type());
    } else if (const auto size = fs::file_size(file, error); !error && size > kLargestEntry) {
        problem = "is larger than 4 MiB";
    } else if (auto text = support::readFile(file, kLargestEntry)) {
        return text;
    } else {
        problem = "cannot be read";
    }
    if (!quiet) log_.notice("Thunar's custom actions file " + problem + "; it was left alone.");
    return std::nullopt;
}

FileManagerEntryStatus FileManagerEntries::thunarStatus(bool write) const {
    if (!onPath("thunar")) return FileManagerEntryStatus::notInstalled;
    const auto command = thunarCommand(host_);
    if (!command) return FileManagerEntryStatus::notInstalled;
    bool present = false;
    // Reasons are logged only while installing; a status query stays silent.
    std::optional<std::string> text = readThunarActions(present, !write);
    if (present && !text) return FileManagerEntryStatus::skippedForeignFile;
    if (!present) {
        // Thunar shows its default actions while the user has no file: they are kept.
        for (const auto& folder : places_.configDirs) {
            text = support::readFile(folder / "Thunar" / "uca.xml", kLargestEntry);
            // A trial edit without a command: the first folder whose file can be edited provides
            // the defaults, in the order of the list.
            if (text && editActions(*text, std::nullopt)) break;
            // Clears a text that failed the trial; kept after the last folder, it would stop the
            // empty list below from being used.
            text.reset();
        }
        if (!text) text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";
    }
    // Runs for a status query too, so that the query meets the same obstacles as an installation;
    // only the write is left out.
    const auto edited = editActions(*text, *command);
    if (!edited) {
        if (write) log_.notice("Thunar's custom actions file cannot be read as actions; it was left alone.");
        return FileManagerEntryStatus::skippedForeignFile;
    }
    if (!write) return FileManagerEntryStatus::ready;
    if (const auto error = support::writeFileAtomically(thunarActionsPath(), *edited, 0600)) {
        log_.error("Thunar's custom actions could not be written: " + error.message());
        return FileManagerEntryStatus::notInstalled;
    }
    return FileManagerEntryStatus::ready;
}

// The display host is expected in the same folder as the host. Each must be a regular file as well
// as executable, because access() with X_OK also succeeds for a folder that may be entered. An
// empty host path counts as missing at once and is returned as an empty path.
std::optional<fs::path> FileManagerEntries::missingProgram() const {
    for (const fs::path& program : {host_, host_.parent_path() / displayHostName}) {
        std::error_code error;
        if (host_.empty() || !fs::is_regular_file(program, error) || ::access(program.c_str(), X_OK) != 0)
            return program;
    }
    return std::nullopt;
}

std::vector<FileManagerEntryReport> FileManagerEntries::run(bool write) const {
    if (const auto missing = missingProgram()) {
        if (write)
            log_.notice("The extension's host " + missing->string() + " is missing; no entry was written.");
        std::vector<FileManagerEntryReport> reports;
        // A file manager that is not on the search path is still reported as notInstalled;
        // hostMissing is kept for those that could have had an entry.
        for (const auto& [name, program] : {std::pair{"GNOME Files", "nautilus"},
                                            std::pair{"Dolphin", "dolphin"}, std::pair{"Thunar", "thunar"}})
            reports.push_back({name, onPath(program) ? FileManagerEntryStatus::hostMissing
                                                     : FileManagerEntryStatus::notInstalled});
        return reports;
    }
    // The elements of a braced list are evaluated from left to right, so the entries are written
    // and logged in the order shown.
    return {{"GNOME Files", nautilusStatus(write)}, {"Dolphin", dolphinStatus(write)}, {"Thunar", thunarStatus(write)}};
}

std::vector<FileManagerEntryReport> FileManagerEntries::install() { return run(true); }

std::vector<FileManagerEntryReport> FileManagerEntries::statuses() const { return run(false); }

void FileManagerEntries::removeThunarAction() const {
    bool present = false;
    const auto text = readThunarActions(present, false);
    if (!text) return;
    bool removed = false;
    // The flag is needed because the edit also returns a text when there was nothing to remove;
    // without it the user's file would be rewritten for no change.
    const auto edited = editActions(*text, std::nullopt, &removed);
    // Untouched unless it holds our action.
    if (!edited || !removed) return;
    if (const auto error = support::writeFileAtomically(thunarActionsPath(), *edited, 0600))
        log_.error("Thunar's custom actions could not be written: " + error.message());
}

void FileManagerEntries::remove() {
    for (const auto& [file, isOurs] : {std::pair{nautilusModulePath(), &nautilusModuleIsOurs},
                                       std::pair{dolphinServiceMenuPath(), &dolphinMenuIsOurs}}) {
        // An empty place and a foreign file are both passed over without a message.
        if (occupant(file, isOurs) != Occupant::ours) continue;
        // ENOENT means the file went away after the check, which is the wanted result and so no
        // error.
        if (::unlink(file.c_str()) != 0 && errno != ENOENT)
            log_.error("An entry of the extension could not be removed: " +
                       std::error_code(errno, std::generic_category()).message());
    }
    // Runs whether or not the files above could be removed, so one failure does not keep the
    // Thunar action in place.
    removeThunarAction();
}

}  // namespace velmo::platform::linux_impl
