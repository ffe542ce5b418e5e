// The first pass of an import: what in the old stack cannot come over, or names files and fonts
// that are missing, counted for the question asked before anything is built.
#pragma once

#include "deckcore/legacy/KXImportProblems.h"
#include "deckcore/legacy/KXOldFormatHandlers.h"

#include <unordered_map>

class KXOldFormatDocument;

class KXOldFormatImportProblemsChecker : public KXOldFormatDispatchingDelegate<KXOldFormatImportProblemsChecker> {
public:
    static const KXOldFormatHandlers<KXOldFormatImportProblemsChecker>& handlers();

    explicit KXOldFormatImportProblemsChecker(KXOldFormatDocument* document = nullptr);

    void setOldFormatDocument(KXOldFormatDocument* document) { document_ = document; }
    KXOldFormatDocument* oldFormatDocument() const { return document_; }
    void setParser(KXOldFormatParser* parser) { parser_ = parser; }
    KXOldFormatParser* parser() const { return parser_; }
    bool isLegacyPlayerDetected() const { return isLegacyPlayerDetected_; }
    const KXImportProblems& problems() const { return problems_; }

    // Asks the user when there are problems; true means go on (Continue, or Submit Request after
    // the report was handed on).
    bool shouldImportStack();

    void addImportingProblemForCode(int code, const std::string& point, const std::optional<std::string>& info);
    void addCursorImportingProblemIfNeededForOldCursorID(int64_t cursorID);
    void checkActionForId(int64_t actionID);
    std::string nbaNameById(int64_t nbaID) const;
    static std::string descriptionForFontTraitMask(uint32_t mask);
    void submitRequestWithString(const std::string& report);
    // The file found for `path`, or nothing (unlike the document's, which answers the path).
    std::optional<std::string> actionObjectPathForPath(const std::string& path) const;
    std::optional<std::string> actionObjectPathForApplePath(const std::string& oldPath) const;
    void processKeyMapperNBAWithData(const plat::Data& data);

    void processBy_stackHeader_newreserved2(const KXOldFormatHandlerCall& call);
    void processBy_actionID(const KXOldFormatHandlerCall& call);
    void processBy_cursorID(const KXOldFormatHandlerCall& call);
    void processBy_itemButtonHeader_textFace(const KXOldFormatHandlerCall& call);
    void processBy_buttonScriptItem_body(const KXOldFormatHandlerCall& call);
    void processBy_buttonNbaItem_body(const KXOldFormatHandlerCall& call);
    void processBy_buttonConnStkItem_body(const KXOldFormatHandlerCall& call);
    void processBy_buttonConnApplItem_body(const KXOldFormatHandlerCall& call);
    void processBy_buttonSndDskItem_body(const KXOldFormatHandlerCall& call);
    void processBy_buttonQtDskItem_body(const KXOldFormatHandlerCall& call);
    void processBy_itemGraphic_itemGraphicBody(const KXOldFormatHandlerCall& call);
    void processBy_oneAnimFrameHeader_flags(const KXOldFormatHandlerCall& call);
    void processBy_buttonAnimStkItem_body(const KXOldFormatHandlerCall& call);
    void processBy_blobHeader_typeLong(const KXOldFormatHandlerCall& call);
    void processBy_blobHeader_id(const KXOldFormatHandlerCall& call);
    void processBy_blobBody_buttonItemSoundData(const KXOldFormatHandlerCall& call);
    void processBy_oneFont_ID(const KXOldFormatHandlerCall& call);
    void processBy_tbAttributes_scrpHeight(const KXOldFormatHandlerCall& call);
    void processBy_tbAttributes_scrpAscent(const KXOldFormatHandlerCall& call);
    void processBy_tbAttributes_scrpFace(const KXOldFormatHandlerCall& call);
    void processBy_tbAttributes_scrpFont(const KXOldFormatHandlerCall& call);
    void processBy_tbAttributes_scrpColor(const KXOldFormatHandlerCall& call);
    void processBy_tbItem_tbTextText(const KXOldFormatHandlerCall& call);

private:
    bool isFontAvailable(const std::string& family, double size) const;
    // Whether the family at that size has a face with the traits of `mask` (the font manager's).
    bool canTakeTraits(const std::string& family, double size, uint32_t mask) const;

    KXOldFormatDocument* document_ = nullptr;
    KXOldFormatParser* parser_ = nullptr;
    KXImportProblems problems_;
    bool isLegacyPlayerDetected_ = false;
    // The traits problem is told once per check.
    bool isFontTraitsProblemReported_ = false;
    // Whether each family and size asked about is available, for this check.
    mutable std::unordered_map<std::string, bool> fontsChecked_;
    mutable std::unordered_map<std::string, bool> traitsChecked_;
};
