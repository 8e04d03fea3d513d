#include "core/SettingsBackupService.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "support/SafeFile.h"
#include "support/UniqueFd.h"

namespace velmo {

namespace {

[[noreturn]] void throwErrno(int error) { throw std::system_error(error, std::generic_category()); }

[[noreturn]] void invalidFile() { throw SettingsBackupError(SettingsBackupError::Case::invalidFile); }

constexpr const char* kUnusableLink =
    "Lokasi yang dipilih itu tautan yang nggak nuju ke file biasa. Pilih lokasi lain.";
constexpr int kMostLinks = 40;  // as the kernel follows them

// Where the file the user chose is written: the chosen place, or, when it is a link, the end of its
// chain of links (a regular file, or a name yet to be made in an existing folder), so that the link
// stays. Nothing when the links lead nowhere a file could be.
std::optional<std::filesystem::path> writtenPlace(std::filesystem::path place) {
    for (int links = 0; links <= kMostLinks; ++links) {
        struct stat st {};
        if (::lstat(place.c_str(), &st) != 0) {
            if (links == 0) return place;  // a new file (its folder made if need be), or the system's error
            if (errno != ENOENT) return std::nullopt;
            struct stat folder {};
            if (::stat(place.parent_path().c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
                return std::nullopt;
            return place;
        }
        if (!S_ISLNK(st.st_mode)) {
            if (links == 0 || S_ISREG(st.st_mode)) return place;  // the system judges what the user chose
            return std::nullopt;
        }
        std::error_code error;
        const auto target = std::filesystem::read_symlink(place, error);
        if (error || target.empty()) return std::nullopt;
        place = target.is_absolute() ? target : place.parent_path() / target;
    }
    return std::nullopt;
}

bool acceptable(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_size >= 0 &&
           static_cast<std::size_t>(st.st_size) <= SettingsBackupService::maximumFileSize;
}

}  // namespace

std::string SettingsBackupError::text(Case errorCase) {
    switch (errorCase) {
        case Case::cancelled:
            return "Aksi dibatalkan.";
        case Case::invalidFile:
            return "File backup harus JSON biasa, maksimal 1 MB.";
    }
    return {};
}

std::filesystem::path SettingsBackupService::exportSnapshot(const AppSettingsSnapshot& snapshot) {
    platform::SavePanelOptions options;
    options.title = "Backup Pengaturan Velmo";
    options.nameFieldStringValue = "Velmo-settings-backup.json";
    options.allowedContent = platform::PanelContent::json;
    options.canCreateDirectories = true;
    const auto target = panels_->runSavePanel(options);
    if (!target || target->empty()) throw SettingsBackupError(SettingsBackupError::Case::cancelled);
    const auto place = writtenPlace(*target);
    if (!place) throw std::runtime_error(kUnusableLink);
    if (const auto error = support::writeFileAtomically(*place, snapshot.encoded()))
        throw std::system_error(error);
    return *target;
}

AppSettingsSnapshot SettingsBackupService::importSnapshot() {
    platform::OpenPanelOptions options;
    options.title = "Restore Pengaturan Velmo";
    options.allowedContent = platform::PanelContent::json;
    options.allowsMultipleSelection = false;
    options.canChooseDirectories = false;
    options.canChooseFiles = true;
    const auto chosen = panels_->runOpenPanel(options);
    if (!chosen || chosen->empty() || chosen->front().empty())
        throw SettingsBackupError(SettingsBackupError::Case::cancelled);
    return read(chosen->front());
}

AppSettingsSnapshot SettingsBackupService::read(const std::filesystem::path& file) {
    // The place itself, not what a link there points to.
    struct stat attributes {};
    if (::lstat(file.c_str(), &attributes) != 0) throwErrno(errno);
    if (!acceptable(attributes)) invalidFile();
    if (beforeOpening) beforeOpening(file);

    // What is opened is judged again by its descriptor: a link or a FIFO put in the file's place
    // meanwhile neither redirects nor blocks the read.
    const support::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        if (errno == ELOOP) invalidFile();
        throwErrno(errno);
    }
    struct stat opened {};
    if (::fstat(fd.get(), &opened) != 0) throwErrno(errno);
    if (!acceptable(opened)) invalidFile();
    const auto bytes = support::readAll(fd.get(), maximumFileSize);
    if (!bytes) throwErrno(errno);
    if (bytes->empty() || bytes->size() > maximumFileSize) invalidFile();
    auto document = AppSettingsSnapshot::decode(*bytes);
    if (!document) invalidFile();
    return *document;
}

}  // namespace velmo
