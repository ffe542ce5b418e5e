/*
 * Judges whether the bytes of an older stack file carry a header fit to import. After a length
 * check, a parser over the data reports simple values back to this object, which builds a handler
 * name from parent and field and lets the matching handler test the value. The handlers share
 * validationErrors_, which gathers the values seen, and isValid_, which starts true and is only
 * ever cleared, so one failed check decides the result.
 */
#include "deckcore/legacy/KXOldFormatDocumentValidation.h"

#include "deckcore/legacy/KXOldFormatStructures.h"

namespace {

using V = KXOldFormatDocumentValidation;

const KXOldFormatHandlers<V>& handlers()
{
    // Built once and shared by all validators. A key must match the name dispatchByParentAndField
    // puts together character for character, or its handler never runs. Fields that share a
    // handler are told apart by call.name.
    static const KXOldFormatHandlers<V> table {
        { "processBy_stackHeader_version_WithParser:value:parameters:", &V::processBy_stackHeader_version },
        { "processBy_stackHeader_offsetToBlobs_WithParser:value:parameters:", &V::processBy_stackHeader_offsetToBlobs },
        { "processBy_stackHeader_stackDepth_WithParser:value:parameters:", &V::processBy_stackHeader_stackDepth },
        { "processBy_stackHeader_cardWidth_WithParser:value:parameters:", &V::processBy_stackHeader_cardSide },
        { "processBy_stackHeader_cardHeight_WithParser:value:parameters:", &V::processBy_stackHeader_cardSide },
        { "processBy_stackHeader_autoSaveOn_WithParser:value:parameters:", &V::processBy_stackHeader_switch },
        { "processBy_stackHeader_advancedUser_WithParser:value:parameters:", &V::processBy_stackHeader_switch },
        { "processBy_stackHeader_locked_WithParser:value:parameters:", &V::processBy_stackHeader_switch },
        { "processBy_stackHeader_autoButtonOn_WithParser:value:parameters:", &V::processBy_stackHeader_switch },
        { "processBy_stackHeader_numcards_WithParser:value:parameters:", &V::processBy_stackHeader_numcards },
    };
    return table;
}

// Keeps the low 16 bits as an unsigned number: -1 becomes 65535 and so fails each upper limit
// below.
uint16_t low16(const plat::Value& value) { return uint16_t(value.asInt()); }

} // namespace

KXOldFormatDocumentValidation::KXOldFormatDocumentValidation() = default;

KXOldFormatDocumentValidation::~KXOldFormatDocumentValidation()
{
    // The parser holds a pointer to this object, so it is cleared before the members go.
    if (parser_) parser_->setDelegate(nullptr);
}

void KXOldFormatDocumentValidation::setParser(std::unique_ptr<KXOldFormatParser> parser)
{
    parser_ = std::move(parser);
    if (!parser_) return;
    parser_->setDelegate(this);
    parser_->setTypesTree(KXOldFormatLoadStructures());
    parser_->setParsingType("__Validation");
}

bool KXOldFormatDocumentValidation::isOldFileFormatValidForData(const plat::Data& data)
{
    if (data.size() < kMinimumLength) {
        fail("dataSizeError", plat::Value(""));
        return false;
    }
    // The parse is run for its reports, which reach the handlers before isValid_ is read; the
    // dictionary itself is not used.
    setParser(std::make_unique<KXOldFormatParser>(data));
    (void)parser_->resultDictionary();
    // A fault of the parser (a header past the data) is not itself a failed check.
    return isValid_;
}

void KXOldFormatDocumentValidation::fail(const std::string& key, const plat::Value& value)
{
    validationErrors_.set(key, value);
    isValid_ = false;
}

void KXOldFormatDocumentValidation::oldFormatParserDidDeriveSimpleValue(KXOldFormatParser& parser,
    const plat::Value& value, const std::string& name, const std::string& parentName, const plat::Value& parameters)
{
    handlers().dispatchByParentAndField(*this, { parser, value, name, parentName, parameters });
}

void KXOldFormatDocumentValidation::processBy_stackHeader_version(const KXOldFormatHandlerCall& call)
{
    // Recorded whether it passes or not, so an entry here is no sign of failure; isValid_ holds
    // the verdict.
    validationErrors_.set("version", call.value);
    if (call.value.asInt() != 5) isValid_ = false;
}

void KXOldFormatDocumentValidation::processBy_stackHeader_offsetToBlobs(const KXOldFormatHandlerCall& call)
{
    validationErrors_.set("offsetToBlobs", call.value);
    // An offset equal to the length passes. The unsigned cast turns a negative offset into a huge
    // one, which fails.
    if (uint64_t(call.value.asInt()) > uint64_t(call.parser.dataLength())) isValid_ = false;
}

void KXOldFormatDocumentValidation::processBy_stackHeader_stackDepth(const KXOldFormatHandlerCall& call)
{
    validationErrors_.set("stackDepth", call.value);
    if (low16(call.value) > 32) isValid_ = false;
}

void KXOldFormatDocumentValidation::processBy_stackHeader_cardSide(const KXOldFormatHandlerCall& call)
{
    validationErrors_.set(call.name, call.value);
    if (low16(call.value) > 2000) isValid_ = false;
}

void KXOldFormatDocumentValidation::processBy_stackHeader_switch(const KXOldFormatHandlerCall& call)
{
    validationErrors_.set(call.name, call.value);
    if (low16(call.value) > 1) isValid_ = false;
}

void KXOldFormatDocumentValidation::processBy_stackHeader_numcards(const KXOldFormatHandlerCall&) { }
