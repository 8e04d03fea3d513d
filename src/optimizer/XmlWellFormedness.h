#pragma once

#include <string_view>

namespace velmo::optimizer {

// Whether the bytes are a well-formed XML document. Only well-formedness counts: no DTD is loaded,
// no entity is expanded, nothing is fetched from the network or read from another file, and an
// entity that an unread external DTD may declare is not an error.
bool isWellFormedXml(std::string_view bytes);

}  // namespace velmo::optimizer
