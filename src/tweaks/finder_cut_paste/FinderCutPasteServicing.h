#pragma once

#include "tweaks/common/PermissionedEventTapServicing.h"

namespace velmo {

// The service of Finder Cut & Paste, as its view model holds it.
class FinderCutPasteServicing : public PermissionedEventTapServicing {};

}  // namespace velmo
