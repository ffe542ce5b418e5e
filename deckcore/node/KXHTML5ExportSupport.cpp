/*
 * Makes the two base answers refuse: each passes its own selector name to one helper, which raises
 * the exception and, being noreturn, lets these value-returning methods end without a return
 * statement.
 */
#include "deckcore/node/KXHTML5ExportSupport.h"

#include "platform/runtime/Exception.h"

QUOR_DEFINE_PROTOCOL(KXHTML5ExportSupport, "KXHTML5ExportSupport")

namespace {
[[noreturn]] void raiseNotRecognized(const char* operation)
{
    plat::Exception::raise(plat::InvalidArgumentException,
        std::string(operation) + ": unrecognized selector (every exported kind answers it itself)");
}
} // namespace

std::string KXHTML5ExportSupport::HTML5UnsupportedFunctionalityDescription()
{
    raiseNotRecognized("HTML5UnsupportedFunctionalityDescription");
}

plat::Value KXHTML5ExportSupport::HTML5UnsupportedFeaturesForDocumentType(const std::string&)
{
    raiseNotRecognized("HTML5UnsupportedFeaturesForDocumentType:");
}
