#include "platform/linux/XdgAutostartLoginItems.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "support/DesktopEntry.h"
#include "support/SafeFile.h"
#include "support/Utf8Validation.h"

namespace velmo::platform::linux_impl {

namespace {

constexpr std::size_t kLargestEntry = 64 * 1024;

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

[[noreturn]] void refuse(const std::string& text) { throw LoginItemError(text); }

}  // namespace

XdgAutostartLoginItems::XdgAutostartLoginItems(std::filesystem::path autostartFolder, ProgramPath programPath)
    : folder_(std::move(autostartFolder)), programPath_(std::move(programPath)) {}

std::string XdgAutostartLoginItems::execValue(const std::string& program) {
    // Inside double quotes the Exec rules escape " ` $ and \ with a backslash; the string rules of
    // the file then double every backslash.
    std::string quoted = "\"";
    for (const char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    for (const char c : quoted) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::optional<std::string> XdgAutostartLoginItems::entryFor(const std::filesystem::path& program) {
    const std::string path = program.string();
    if (!program.is_absolute() || !support::isValidUtf8(path)) return std::nullopt;
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '%') return std::nullopt;
    // The kernel's name for an executable that no longer exists.
    if (endsWith(path, " (deleted)")) return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Velmo\n"
           "Exec=" +
           execValue(path) + "\n";
}

LoginItemStatus XdgAutostartLoginItems::status() const {
    // Whatever has the entry's name is ours, whichever copy it starts.
    struct stat st {};
    if (::lstat(entryPath().c_str(), &st) != 0 && errno == ENOENT) return LoginItemStatus::notRegistered;
    // Never through a link, never blocking on a FIFO: only our own regular file can be enabled.
    const auto text = support::readFile(entryPath(), kLargestEntry);
    const auto entry = text ? support::DesktopEntry::parse(*text) : std::nullopt;
    if (!entry || entry->boolean("Hidden") == true || entry->boolean("X-GNOME-Autostart-enabled") == false)
        return LoginItemStatus::outdated;
    const auto arguments = entry->execArguments();
    const auto program = programPath_ ? programPath_() : std::nullopt;
    if (!arguments || arguments->size() != 1 || !program || arguments->front() != program->string())
        return LoginItemStatus::outdated;
    return LoginItemStatus::enabled;
}

void XdgAutostartLoginItems::registerApp() {
    const auto program = programPath_ ? programPath_() : std::nullopt;
    if (!program) refuse("Lokasi program Velmo nggak diketahui.");
    const auto entry = entryFor(*program);
    if (!entry) refuse("Lokasi program Velmo nggak bisa dipakai untuk autostart.");
    if (const auto error = support::writeFileAtomically(entryPath(), *entry, 0600))
        refuse(std::system_error(error).what());
}

void XdgAutostartLoginItems::unregisterApp() {
    // unlink removes a link itself, never what it points to.
    if (::unlink(entryPath().c_str()) != 0 && errno != ENOENT)
        refuse(std::system_error(errno, std::generic_category()).what());
}

}  // namespace velmo::platform::linux_impl
