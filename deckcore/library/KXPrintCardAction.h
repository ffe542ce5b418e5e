// The print-card action: prints the current card on one page through the document's printing,
// optionally after the page-setup sheet, optionally showing the print panel, optionally centred.
// It does nothing where printing is restricted ("KXPrintCardsAndTextDisabled"), and without a
// usable printer (the printing system's default destination, with a make and model) the print
// panel shows all the same, so the user can choose one (its "Print to File" among them). The run
// lasts until printing or page setup ends; the engine does not stop it.
//
// Stored keys after the base's: "showPageSetupDialog", "showPrintDialog", "centerPrintout".
// Tablet element "actPrintCard" and web dictionary with the three flags as "1" or "0"; not
// exported to the electronic-book document type.
//
// Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionExecutionContext.h"

class KXPrintCardShowPageSetupAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXPrintCardShowPrintDialogAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXPrintCardCenterPrintoutAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXPrintCardActionAttributes : public virtual KXPrintCardShowPageSetupAttribute,
                                    public virtual KXPrintCardShowPrintDialogAttribute,
                                    public virtual KXPrintCardCenterPrintoutAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXPrintCardAction : public KXNBAAction, public KXPrintCardActionAttributes, public KXDocumentPrintingDelegate {
    QUOR_OBJECT(KXPrintCardAction, KXNBAAction)
public:
    KXPrintCardAction() = default;

    // MARK: Attributes (undoable, announced; nothing when unchanged)
    bool showPageSetupDialog() const { return showPageSetupDialog_; }
    void setShowPageSetupDialog(bool flag);
    bool showPrintDialog() const { return showPrintDialog_; }
    void setShowPrintDialog(bool flag);
    bool centerPrintout() const { return centerPrintout_; }
    void setCenterPrintout(bool flag);

    // MARK: Running
    void startInContext(KXActionExecutionContext* context) override;
    bool supportedInIPad() const override { return true; }
    // Has the remembered context print the current card (the print panel shows when the action
    // asks for it or no usable printer exists).
    void printCurrentCard();
    // Whether the printing system has a usable printer.
    static bool hasUsablePrinter();

    // The context's answers.
    bool documentDidEndPrinting() override;
    bool documentDidEndPageSetupDialog() override;
    bool documentDidCancelPrinting() override;

    // MARK: Storing and exchange
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    const char* XMLElementName() const override { return "actPrintCard"; }
    bool canBeStoredAsXMLElement() const override { return true; }
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;
    bool canBeExportedToHTML5DocumentType(const std::string& documentType) override;
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;

protected:
    ~KXPrintCardAction() override = default;

private:
    friend struct KXPrintCardActionStoring;
    void finishRun();

    bool showPageSetupDialog_ = false;
    bool showPrintDialog_ = false;
    bool centerPrintout_ = false;
    // The context of the run under way (not retained).
    plat::WeakRef<KXActionExecutionContext> context_;
    bool running_ = false;
};
