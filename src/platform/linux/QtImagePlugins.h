#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>

namespace velmo::platform::linux_impl {

// Image files larger than this are not read into memory, so no menu offers to copy one.
constexpr std::uint64_t kLargestImageFile = std::uint64_t(1) << 30;

// Whether Qt writes the format without a plugin.
bool qtWritesWithoutPlugin(const std::string& type);

// The image plugins whose metadata names the format, found without loading any of them (loading one
// brings in Qt's GUI library and the plugin's own libraries).
QStringList imagePluginsNaming(const QString& type);
// Whether any plugin's metadata names the format; stops at the first.
bool hasImagePluginNaming(const QString& type);

}  // namespace velmo::platform::linux_impl
