#pragma once

#include <QIcon>
#include <QString>

namespace velmo::platform::linux_impl {

// Velmo's own icon, from the set shipped beside the programs: "../share/icons/hicolor" from the
// program's folder, in the build tree as in the installed bundle (the 48 and 256 px renderings of the
// drawing). Without that set, the desktop theme's icon of the installed desktop entry; a null icon
// when neither is there.
QIcon applicationIcon(const QString& programFolder);

// Makes it the icon of every window and dialog of this program (the taskbar's, the title bar's and the
// assistants' headers); the program's own folder is the one of the running executable.
void installApplicationIcon();

}  // namespace velmo::platform::linux_impl
