// The document that holds a stack, as the model, the views, the action engine and the kinds of
// objects see it: its stack and current card, the player's card view and action engine, and the
// few commands they hand to it (navigation, printing, closing the player). The document
// implements it; code below the document reaches it through a node's support
// (`KXUserObjectSupport::document`) or a run context, and asks for it with
// `plat::query<KXStackDocument>`. The other half of the document, its file, is the platform
// document it also is.
//
// Main thread only.
#pragma once

#include "platform/foundation/Error.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"
#include "platform/runtime/Value.h"

#include <string>

class KXActionExecutionContext;
class KXActionExecutionManager;
class KXCard;
class KXCardView;
class KXMainWindowController;
class KXNavigationController;
class KXNewMedia;
class KXNode;
class KXStack;

// Document types.
inline constexpr const char* KXDocumentType = "KXDocumentType";
inline constexpr const char* KXWebDocumentType = "KXWebDocumentType";
inline constexpr const char* KXDocumentWithoutResourcesType = "KXDocumentWithoutResourcesType";
inline constexpr const char* KXNativeDocumentType = "KXNativeDocumentType";
inline constexpr const char* KXKeynoteDocumentType = "KXKeynoteDocumentType";

// Print settings kept in "Contents.plist": only known keys, with values of their kinds, are
// written and read back (never an archived object graph). These two are the document's own:
// print at the page's origin rather than centred, and print the current card only.
inline constexpr const char* KXDocumentDontCenterPrintoutKey = "KXDocumentDontCenterPrintoutKey";
inline constexpr const char* KXDocumentPrintCurrentCardKey = "KXDocumentPrintCurrentCardKey";

class KXStackDocument {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXStackDocument() = default;

    // The stack; a default one (one card) is made when there is none.
    virtual KXStack* stack() = 0;
    // Null after the model was detached; never makes one.
    virtual KXStack* existingStack() const = 0;
    virtual KXCard* currentCard() const = 0;
    // A new document nobody has edited yet.
    virtual bool isNewAndNotChanged() const = 0;
    // Whether the card view is the player's.
    virtual bool isInPlayerMode() const = 0;
    // The path of the document's file.
    virtual std::string auxillaryPath() const = 0;
    // The object the document makes of a picture (see KXDocument).
    virtual plat::Ref<KXNode> userObjectWithMedia(KXNewMedia* media) = 0;

    // The card view of the document's window; null without one.
    virtual KXCardView* cardView() const = 0;
    // The player's card view (one of the document's own when no window shows it).
    virtual KXCardView* playerCardView() = 0;
    // Made on first request.
    virtual KXActionExecutionManager* actionExecutionManager() = 0;
    virtual KXActionExecutionContext* actionExecutionContext() = 0;
    virtual KXNavigationController* navigationController() = 0;
    // Null without a window.
    virtual KXMainWindowController* mainWindowController() const = 0;
    virtual plat::Object* windowForSheet() const = 0;

    // Navigation with the current card's leave actions kept from running.
    virtual void goToNextCardWithoutLeaveActions(plat::Object* sender) = 0;
    virtual void goToPreviousCardWithoutLeaveActions(plat::Object* sender) = 0;
    // False when nothing was printed (the error says why).
    virtual bool printDocumentWithSettingsShowPrintPanel(
        const plat::Dictionary& settings, bool showPrintPanel, plat::Error* error = nullptr)
        = 0;
    // The print settings (known keys only), and a change of them by the user (Page Setup).
    virtual plat::Dictionary printInfo() const = 0;
    virtual void setPrintInfo(const plat::Dictionary& settings) = 0;
    // The player's own Close: leave actions first, then the document closes.
    virtual void closePlayer() = 0;
    // Forgets the undo actions and the edits.
    virtual void clearChanges() = 0;
};
