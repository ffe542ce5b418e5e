// The document of a stack opened for playing: the stored document with the player's choices
// filled in. Its window controller is the player's (made by `makeWindowControllers`), its
// navigation controller the player's, its action run context starts active, it neither writes
// nor reads card previews, and it validates the revert and save commands for playing.
//
// Main thread only.
#pragma once

#include "deckcore/document/KXDocumentStoring.h"

class KXPlayerDocument : public KXDocumentStoring {
    QUOR_OBJECT(KXPlayerDocument, KXDocumentStoring)
public:
    KXPlayerDocument() = default;

    const plat::Class* mainWindowControllerClass() const override;
    plat::Ref<KXNavigationController> newNavigationController() override;
    plat::Ref<KXActionExecutionContext> newActionExecutionContext() override;

    // The player neither writes nor reads card previews.
    plat::Ref<plat::FileWrapper> cardPreviewImagesWrapper() override { return nullptr; }
    void loadCardPreviewImagesWrapper(plat::FileWrapper&) override { }

    // Page Setup is no edit of the stack: a document that was unedited stays so, and one with
    // edits keeps them (its edited state is what closing asks about).
    void setPrintInfo(const plat::Dictionary& settings) override;

    // Revert: only an edited stack package, never in animation or presentation mode. Save: an
    // edited document, or an old-format stack with no ".stack" package beside it yet (saving
    // converts it); never over an existing package.
    bool validateUserInterfaceItem(const plat::Sel& action) override;

protected:
    ~KXPlayerDocument() override;
};
