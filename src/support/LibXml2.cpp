/*
 * Loads libxml2 once and sets its parser up before a caller gets the function table.
 */
#include "support/LibXml2.h"

#include <stdexcept>

namespace velmo::support {

namespace {

xmlParserInputPtr refuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

}  // namespace

const LibXml2& libxml2() {
    static const LibXml2 loaded = [] {
        void* library = openSharedLibrary("libxml2.so.2");
        LibXml2 api{};
        VELMO_LIBXML2_FUNCTIONS(VELMO_RESOLVE_SHARED_FUNCTION)
        api.xmlInitParser();
        // The loader is global to libxml2, so it applies to every parser context in the process,
        // not just one.
        api.xmlSetExternalEntityLoader(refuseExternalEntity);
        return api;
    }();
    return loaded;
}

const LibXml2* libxml2IfLoadable() {
    try {
        return &libxml2();
    } catch (const std::runtime_error&) {
        return nullptr;
    }
}

}  // namespace velmo::support
