/*
 * Compares type before content: integer 1 differs from double 1.0.
 */
#include "platform/PropertyValue.h"

namespace velmo::platform {

bool PropertyValue::operator==(const PropertyValue& other) const { return storage == other.storage; }

}  // namespace velmo::platform
