// The check of an older stack file's header before anything is imported: the file's length, the
// header's version, the resources' offset, the depth, the card size and the yes-or-no settings.
#pragma once

#include "deckcore/legacy/KXOldFormatHandlers.h"

#include <memory>

class KXOldFormatDocumentValidation : public KXOldFormatParserDelegate {
public:
    // Files shorter than this cannot hold a stack header and a card.
    static constexpr size_t kMinimumLength = 129;

    KXOldFormatDocumentValidation();
    ~KXOldFormatDocumentValidation() override;

    bool isOldFileFormatValidForData(const plat::Data& data);
    // The offending values by check: "dataSizeError", "version", "offsetToBlobs", "stackDepth",
    // "cardWidth", "cardHeight", "autoSaveOn", "advancedUser", "locked", "autoButtonOn".
    const plat::Dictionary& validationErrors() const { return validationErrors_; }
    KXOldFormatParser* parser() const { return parser_.get(); }
    void setParser(std::unique_ptr<KXOldFormatParser> parser);

    unsigned answeredReports() const override { return SimpleValueReport; }
    void oldFormatParserDidDeriveSimpleValue(KXOldFormatParser& parser, const plat::Value& value,
        const std::string& name, const std::string& parentName, const plat::Value& parameters) override;

    void processBy_stackHeader_version(const KXOldFormatHandlerCall& call);
    void processBy_stackHeader_offsetToBlobs(const KXOldFormatHandlerCall& call);
    void processBy_stackHeader_stackDepth(const KXOldFormatHandlerCall& call);
    void processBy_stackHeader_cardSide(const KXOldFormatHandlerCall& call);
    void processBy_stackHeader_switch(const KXOldFormatHandlerCall& call);
    void processBy_stackHeader_numcards(const KXOldFormatHandlerCall& call);

private:
    void fail(const std::string& key, const plat::Value& value);

    std::unique_ptr<KXOldFormatParser> parser_;
    plat::Dictionary validationErrors_;
    bool isValid_ = true;
};
