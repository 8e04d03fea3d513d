#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmo {

// One SHA-256 (64 lower-case hexadecimal characters) over an application bundle: its entries sorted
// by their path inside it, each with its type, its permission bits and its content's digest or its
// link target. Nothing when the folder cannot be read (it is itself a link, an entry cannot be read,
// an entry is neither file, folder nor link, folders nest too deep) or a link leads out of it.
std::optional<std::string> bundleDigest(const std::filesystem::path& folder);
std::optional<std::string> bundleDigestAt(int parentFd, const std::string& name);

}  // namespace velmo
