// What every node answers to the web export: whether and how it can be written for a document
// type. The base answers say "nothing to export"; the object kinds override them.
#pragma once

#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"
#include "platform/runtime/Value.h"

#include <string>

class KXHTML5ExportSupport {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXHTML5ExportSupport() = default;

    // The exported form (null in the base). `context` is the export's helper.
    virtual plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) { return {}; }
    virtual bool canBeExportedToHTML5DocumentType(const std::string& documentType) { return false; }
    // Kinds must answer these two themselves: the base raises the invalid-argument exception as
    // an unrecognised operation.
    virtual std::string HTML5UnsupportedFunctionalityDescription();
    virtual plat::Value HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType);
    virtual bool hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType) { return false; }
    virtual bool shouldBeExportedAsImage() { return false; }
};
