#pragma once
// libxml2, opened at its first use: only the file manager's action file and the optimizer's checks of
// other programs' XML read it, and loading it costs a launch some milliseconds.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include "support/SharedLibrary.h"

// xmlFree is the library's variable holding its free function; the rest are functions.
#define VELMO_LIBXML2_FUNCTIONS(F)                                                                   \
    F(xmlInitParser)                                                                                 \
    F(xmlSetExternalEntityLoader)                                                                    \
    F(xmlStopParser)                                                                                 \
    F(xmlDetectCharEncoding) F(xmlCreatePushParserCtxt) F(xmlCtxtUseOptions) F(xmlParseChunk)        \
        F(xmlFreeParserCtxt) F(xmlNewParserCtxt) F(xmlCtxtReadMemory) F(xmlReadMemory) F(xmlFreeDoc) \
            F(xmlDocGetRootElement) F(xmlStrcmp) F(xmlStrcasecmp) F(xmlNodeGetContent) F(xmlFree)

namespace velmo::support {

struct LibXml2 {
    VELMO_LIBXML2_FUNCTIONS(VELMO_SHARED_FUNCTION)
};

// The functions, the library opened and its parser set up on the first call (from any thread): no
// external entity or DTD is ever read, whatever a document asks for. Throws std::runtime_error naming
// what is missing; tried again at the next call then.
const LibXml2& libxml2();
// The same, or null where the library cannot be loaded: its users then leave the file alone.
const LibXml2* libxml2IfLoadable();

}  // namespace velmo::support
