// What a stack window's controller asks of an editing application: its mode switcher (which moves
// a document between the editor's windows and the player's), the minimal-window applier that
// shows a card view in a minimal window, and the document's editing modes. The player itself has
// none of them: a document that is not a KXEditingModesDocument answers "no applier, never in an
// editing mode", and nobody calls the switcher operations.
//
// Main thread only.
#pragma once

#include "platform/runtime/Object.h"

class KXCardView;

// The switcher that moves the windows of a document from one mode controller to another.
class KXModeSwitcher {
public:
    // The controller that worked before the switch (not retained), or null.
    virtual plat::Object* previousModeController() const = 0;
    // Whether the switch moves every window of the application at once.
    virtual bool switchesAllWindows() const = 0;

    virtual ~KXModeSwitcher() = default;
};

// Shows the working controller's card view in a minimal window.
class KXMinimalWindowApplier {
public:
    // Null: the working controller offers no minimal mode.
    virtual void replaceCardView(KXCardView* cardView) = 0;
    virtual void setSupportsMinimalWindowMode(bool flag) = 0;

    virtual ~KXMinimalWindowApplier() = default;
};

// The editing modes of an editing application's document. Every operation has the answer of a
// document in none of them.
class KXEditingModesDocument {
public:
    virtual KXMinimalWindowApplier* minimalWindowApplier() const { return nullptr; }
    // Takes the bitmap tool view off the card view before the controller stops working.
    virtual void detachToolView() { }
    virtual void switchToEditor() { }
    virtual void exitPurePlayerModeWithAnimation(bool) { }
    virtual bool isInQuorCastingMode() const { return false; }
    virtual void stopExport() { }
    virtual bool isInStoryboardMode() const { return false; }

    virtual ~KXEditingModesDocument() = default;
};
