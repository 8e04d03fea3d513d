#pragma once

#include "tweaks/common/PermissionedEventTapServicing.h"

namespace velmo {

// The service of Delete Key to Trash, as its view model holds it.
class FinderBackspaceServicing : public PermissionedEventTapServicing {};

}  // namespace velmo
