#include "platform/linux/FileManagerEntries.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "support/DesktopEntry.h"
#include "support/SafeFile.h"
#include "support/Utf8Validation.h"

namespace velmo::platform::linux_impl {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLargestEntry = 4 * 1024 * 1024;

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

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

// An existing entry: nothing at all, ours (carries the marker), or something else.
enum class Occupant { none, ours, foreign };

Occupant occupant(const fs::path& file, bool (*carriesMarker)(const std::string&)) {
    std::error_code error;
    const auto status = fs::symlink_status(file, error);
    if (error || status.type() == fs::file_type::not_found) return Occupant::none;
    // Never through a link: only our own regular file counts.
    const auto text = status.type() == fs::file_type::regular ? support::readFile(file, kLargestEntry) : std::nullopt;
    return text && carriesMarker(*text) ? Occupant::ours : Occupant::foreign;
}

bool nautilusModuleIsOurs(const std::string& text) {
    return text.substr(0, text.find('\n')) == FileManagerEntries::nautilusMarker;
}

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
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            literal += escaped;
        }
    }
    return literal + "')";
}

// uca.xml through libxml2: no network, no entities expanded.
struct XmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

XmlDoc parseActions(const std::string& text) {
    XmlDoc doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "uca.xml", nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) return nullptr;
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    if (!root || xmlStrcmp(root->name, BAD_CAST "actions") != 0) return nullptr;
    return doc;
}

bool isOurAction(xmlNode* action) {
    if (action->type != XML_ELEMENT_NODE || xmlStrcmp(action->name, BAD_CAST "action") != 0) return false;
    for (xmlNode* child = action->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE || xmlStrcmp(child->name, BAD_CAST "unique-id") != 0) continue;
        xmlChar* content = xmlNodeGetContent(child);
        const bool ours = content && std::string_view(reinterpret_cast<const char*>(content)) ==
                                         FileManagerEntries::thunarUniqueId;
        xmlFree(content);
        if (ours) return true;
    }
    return false;
}

// Takes our actions out; whether there were any.
bool removeOurActions(xmlDoc* doc) {
    bool removed = false;
    xmlNode* root = xmlDocGetRootElement(doc);
    for (xmlNode* child = root->children; child;) {
        xmlNode* next = child->next;
        if (isOurAction(child)) {
            // The blank line before it goes with it, so install and removal leave no trail.
            if (child->prev && xmlIsBlankNode(child->prev)) {
                xmlNode* blank = child->prev;
                xmlUnlinkNode(blank);
                xmlFreeNode(blank);
            }
            xmlUnlinkNode(child);
            xmlFreeNode(child);
            removed = true;
        }
        child = next;
    }
    return removed;
}

void appendOurAction(xmlDoc* doc, const std::string& command) {
    xmlNode* root = xmlDocGetRootElement(doc);
    xmlAddChild(root, xmlNewText(BAD_CAST "\n  "));
    xmlNode* action = xmlNewChild(root, nullptr, BAD_CAST "action", nullptr);
    const auto add = [action](const char* name, const char* text) {
        xmlAddChild(action, xmlNewText(BAD_CAST "\n    "));
        xmlNewTextChild(action, nullptr, BAD_CAST name, text ? BAD_CAST text : nullptr);
    };
    add("icon", "");
    add("name", "Velmo");
    add("submenu", "");
    add("unique-id", std::string(FileManagerEntries::thunarUniqueId).c_str());
    add("command", command.c_str());
    add("description", "");
    add("range", "");
    add("patterns", "*");
    for (const char* kind : {"directories", "audio-files", "image-files", "other-files", "text-files", "video-files"})
        add(kind, nullptr);
    xmlAddChild(action, xmlNewText(BAD_CAST "\n  "));
    xmlAddChild(root, xmlNewText(BAD_CAST "\n"));
}

std::optional<std::string> serialize(xmlDoc* doc) {
    xmlChar* buffer = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(doc, &buffer, &size, "UTF-8");
    if (!buffer) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size));
    xmlFree(buffer);
    return text;
}

}  // namespace

std::string_view statusText(FileManagerEntryStatus status) {
    switch (status) {
        case FileManagerEntryStatus::ready: return "siap";
        case FileManagerEntryStatus::notInstalled: return "nggak terpasang";
        case FileManagerEntryStatus::needsNautilusPython: return "butuh paket python3-nautilus";
        case FileManagerEntryStatus::skippedForeignFile: return "dilewatin, ada file lain di tempatnya";
    }
    return "";
}

FileManagerEntries::Places FileManagerEntries::Places::fromProcess(const Locations& locations) {
    Places places;
    places.dataHome = locations.applicationSupport();
    places.configHome = locations.configHome();
    places.configDirs = splitList(std::getenv("XDG_CONFIG_DIRS"), {"/etc/xdg"});
    places.searchPath = splitList(std::getenv("PATH"), {"/usr/local/bin", "/usr/bin", "/bin"});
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

std::optional<std::string> FileManagerEntries::dolphinServiceMenu(const fs::path& host) {
    const std::string path = host.string();
    if (!host.is_absolute() || !support::isValidUtf8(path)) return std::nullopt;
    // Inside an Exec word these need escapes that not every reader undoes alike: such a path gets no menu.
    for (const char c : path)
        if (isControl(c) || c == '"' || c == '`' || c == '$' || c == '\\') return std::nullopt;
    std::string quoted;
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
    for (const char c : path)
        if (isControl(c)) return std::nullopt;
    // One shell word; Thunar expands "%" codes before the shell reads it, so a "%" is doubled.
    std::string word = "'";
    for (const char c : path) {
        if (c == '\'') word += "'\\''";
        else if (c == '%') word += "%%";
        else word += c;
    }
    return word + "' --kind items -- %F";
}

bool FileManagerEntries::onPath(std::string_view program) const {
    for (const auto& folder : places_.searchPath)
        if (::access((folder / program).c_str(), X_OK) == 0) return true;
    return false;
}

bool FileManagerEntries::hasNautilusPython() const {
    std::error_code error;
    for (const auto& loader : places_.nautilusPythonLoaders)
        if (fs::is_regular_file(loader, error)) return true;
    return false;
}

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
    return hasNautilusPython() ? FileManagerEntryStatus::ready : FileManagerEntryStatus::needsNautilusPython;
}

FileManagerEntryStatus FileManagerEntries::dolphinStatus(bool write) const {
    if (!onPath("dolphin")) return FileManagerEntryStatus::notInstalled;
    const fs::path file = dolphinServiceMenuPath();
    if (occupant(file, dolphinMenuIsOurs) == Occupant::foreign) {
        if (write) log_.notice("Another file holds the place of the Dolphin service menu; it was left alone.");
        return FileManagerEntryStatus::skippedForeignFile;
    }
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

FileManagerEntryStatus FileManagerEntries::thunarStatus(bool write) const {
    if (!onPath("thunar")) return FileManagerEntryStatus::notInstalled;
    const auto command = thunarCommand(host_);
    if (!command) return FileManagerEntryStatus::notInstalled;
    const fs::path file = thunarActionsPath();
    std::optional<std::string> text;
    switch (occupant(file, [](const std::string&) { return true; })) {
        case Occupant::foreign:
            if (write) log_.notice("Thunar's custom actions file is no regular file; it was left alone.");
            return FileManagerEntryStatus::skippedForeignFile;
        case Occupant::ours:
            text = support::readFile(file, kLargestEntry);
            break;
        case Occupant::none:
            // Thunar shows its default actions while the user has no file: they are kept.
            for (const auto& folder : places_.configDirs) {
                text = support::readFile(folder / "Thunar" / "uca.xml", kLargestEntry);
                if (text && parseActions(*text)) break;
                text.reset();
            }
            if (!text) text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";
            break;
    }
    XmlDoc doc = text ? parseActions(*text) : nullptr;
    if (!doc) {
        if (write) log_.notice("Thunar's custom actions file cannot be read as actions; it was left alone.");
        return FileManagerEntryStatus::skippedForeignFile;
    }
    if (!write) return FileManagerEntryStatus::ready;
    removeOurActions(doc.get());
    appendOurAction(doc.get(), *command);
    const auto written = serialize(doc.get());
    const auto error = written ? support::writeFileAtomically(file, *written, 0600)
                               : std::make_error_code(std::errc::not_enough_memory);
    if (error) {
        log_.error("Thunar's custom actions could not be written: " + error.message());
        return FileManagerEntryStatus::notInstalled;
    }
    return FileManagerEntryStatus::ready;
}

std::vector<FileManagerEntryReport> FileManagerEntries::run(bool write) const {
    return {{"GNOME Files", nautilusStatus(write)}, {"Dolphin", dolphinStatus(write)}, {"Thunar", thunarStatus(write)}};
}

std::vector<FileManagerEntryReport> FileManagerEntries::install() { return run(true); }

std::vector<FileManagerEntryReport> FileManagerEntries::statuses() const { return run(false); }

void FileManagerEntries::removeThunarAction() const {
    const fs::path file = thunarActionsPath();
    if (occupant(file, [](const std::string&) { return true; }) != Occupant::ours) return;
    const auto text = support::readFile(file, kLargestEntry);
    XmlDoc doc = text ? parseActions(*text) : nullptr;
    // Untouched unless it holds our action.
    if (!doc || !removeOurActions(doc.get())) return;
    const auto written = serialize(doc.get());
    if (!written) return;
    if (const auto error = support::writeFileAtomically(file, *written, 0600))
        log_.error("Thunar's custom actions could not be written: " + error.message());
}

void FileManagerEntries::remove() {
    for (const auto& [file, isOurs] : {std::pair{nautilusModulePath(), &nautilusModuleIsOurs},
                                      std::pair{dolphinServiceMenuPath(), &dolphinMenuIsOurs}}) {
        if (occupant(file, isOurs) != Occupant::ours) continue;
        if (::unlink(file.c_str()) != 0 && errno != ENOENT)
            log_.error("An entry of the extension could not be removed: " +
                       std::error_code(errno, std::generic_category()).message());
    }
    removeThunarAction();
}

}  // namespace velmo::platform::linux_impl
