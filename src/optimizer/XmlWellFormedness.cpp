#include "optimizer/XmlWellFormedness.h"

#include <glib.h>

#include <algorithm>
#include <climits>
#include <string>

#include "support/LibXml2.h"

namespace velmo::optimizer {

namespace {

// What a lenient read saw of the root element.
struct RootWatch {
    int depth = 0;
    bool begun = false;
    bool ended = false;
    std::string name;  // as written: "prefix:local" or "local"
};

RootWatch& watchOf(void* context) {
    return *static_cast<RootWatch*>(static_cast<xmlParserCtxtPtr>(context)->_private);
}

void elementBegins(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar*, int,
                   const xmlChar**, int, int, const xmlChar**) {
    RootWatch& watch = watchOf(context);
    if (!watch.begun) {
        watch.begun = true;
        if (prefix) watch.name = std::string(reinterpret_cast<const char*>(prefix)) + ":";
        watch.name += reinterpret_cast<const char*>(localName);
    }
    ++watch.depth;
}

void elementEnds(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    RootWatch& watch = watchOf(context);
    if (watch.depth > 0 && --watch.depth == 0) {
        watch.ended = true;
        support::libxml2().xmlStopParser(
            static_cast<xmlParserCtxtPtr>(context));  // what follows the root decides nothing
    }
}

// Whether the text's last end tag is the root's, as a lenient reader that does not pair tags sees it:
// a recovering parser closes one element per end tag and can lose count of the root's end.
bool endsWithEndTagOf(std::string_view bytes, const std::string& name) {
    const std::string endTag = "</" + name;
    const auto at = bytes.rfind(endTag);
    if (at == std::string_view::npos) return false;
    auto rest = bytes.substr(at + endTag.size());
    const auto close = rest.find_first_not_of(" \t\r\n");
    if (close == std::string_view::npos || rest[close] != '>') return false;
    return rest.substr(close).find("</") == std::string_view::npos;
}

}  // namespace

bool isXmlDocument(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return true;  // not judged
    if (isWellFormedXml(bytes)) return true;
    const support::LibXml2* xml = support::libxml2IfLoadable();
    if (!xml) return true;  // not judged

    unsigned char head[4] = {};
    for (std::size_t i = 0; i < sizeof head && i < bytes.size(); ++i)
        head[i] = static_cast<unsigned char>(bytes[i]);
    const xmlCharEncoding encoding =
        xml->xmlDetectCharEncoding(head, static_cast<int>(std::min<std::size_t>(bytes.size(), 4)));
    const bool wideText = encoding == XML_CHAR_ENCODING_UTF16LE || encoding == XML_CHAR_ENCODING_UTF16BE ||
                          encoding == XML_CHAR_ENCODING_UCS4LE || encoding == XML_CHAR_ENCODING_UCS4BE ||
                          encoding == XML_CHAR_ENCODING_UCS4_2143 || encoding == XML_CHAR_ENCODING_UCS4_3412;
    if (!wideText && bytes.find('\0') != std::string_view::npos) return false;  // binary

    // Element events only: no entity, no DTD and no text is looked at.
    xmlSAXHandler events{};
    events.initialized = XML_SAX2_MAGIC;
    events.startElementNs = elementBegins;
    events.endElementNs = elementEnds;
    xmlParserCtxtPtr context = xml->xmlCreatePushParserCtxt(&events, nullptr, nullptr, 0, nullptr);
    if (!context) return true;  // not judged
    RootWatch watch;
    context->_private = &watch;
    xml->xmlCtxtUseOptions(context, XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR |
                                        XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    xml->xmlParseChunk(context, bytes.data(), static_cast<int>(bytes.size()), 1);
    xml->xmlFreeParserCtxt(context);

    if (!watch.begun) return false;
    if (watch.ended) return true;
    // Cut off, or only tags that do not pair; the latter's end tag is there in the text. A document
    // in a wide encoding is not searched, and kept.
    return wideText || endsWithEndTagOf(bytes, watch.name);
}

bool isWellFormedXml(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return true;  // not judged
    const support::LibXml2* xml = support::libxml2IfLoadable();
    if (!xml) return true;  // not judged
    xmlParserCtxtPtr context = xml->xmlNewParserCtxt();
    if (!context) return true;  // not judged: our failure says nothing about the file
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;
    xmlDocPtr document = xml->xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()),
                                                nullptr, nullptr, options);
    const bool wellFormed = document != nullptr && context->wellFormed != 0;
    if (document) xml->xmlFreeDoc(document);
    xml->xmlFreeParserCtxt(context);
    return wellFormed;
}

bool isReadableBookmarkFile(std::string_view bytes) {
    if (bytes.empty()) return false;  // an empty document
    GBookmarkFile* bookmarks = g_bookmark_file_new();
    GError* error = nullptr;
    const bool loaded = g_bookmark_file_load_from_data(bookmarks, bytes.data(), bytes.size(), &error);
    if (error) g_error_free(error);
    g_bookmark_file_free(bookmarks);
    return loaded;
}

}  // namespace velmo::optimizer
