#pragma once

#include <string_view>

namespace velmo::optimizer {

// Whether the bytes are a well-formed XML document. Only well-formedness counts: no DTD is loaded,
// no entity is expanded, nothing is fetched from the network or read from another file, and an
// entity that an unread external DTD may declare is not an error.
// Deep nesting and long texts are read as libxml2 reads them with its limits lifted; nothing is
// recovered from a document with errors.
bool isWellFormedXml(std::string_view bytes);

// Whether the bytes are an XML document at all, as any reader of XML takes them: a root element that
// begins and ends. What a strict parser refuses inside it ("--" in a comment, an undeclared entity,
// a stray end tag, text in another encoding) is left to the program that reads the file, whose own
// reader may well accept it. Not XML: nothing but white space, comments and declarations; text or
// binary data where the root element should begin; NUL bytes in a document that is not UTF-16 or
// UCS-4; a document cut off before its root element ends.
bool isXmlDocument(std::string_view bytes);

// Whether GLib's bookmark reader, which the programs that keep the recent-files list use, reads the
// bytes. It accepts what it writes itself, control characters written as character references
// among them, which no XML 1.0 parser does.
bool isReadableBookmarkFile(std::string_view bytes);

}  // namespace velmo::optimizer
