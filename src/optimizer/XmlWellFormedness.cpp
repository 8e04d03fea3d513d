#include "optimizer/XmlWellFormedness.h"

#include <glib.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <mutex>

namespace velmo::optimizer {

namespace {

// No external entity or DTD is ever read, whatever a document asks for.
xmlParserInputPtr refuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

void prepareLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(refuseExternalEntity);
    });
}

}  // namespace

bool isWellFormedXml(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return true;  // not judged
    prepareLibrary();
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) return true;  // not judged: our failure says nothing about the file
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;
    xmlDocPtr document =
        xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options);
    const bool wellFormed = document != nullptr && context->wellFormed != 0;
    if (document) xmlFreeDoc(document);
    xmlFreeParserCtxt(context);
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
