// The standalone player's application: plain navigation keys move through the stack's cards
// before the menus and windows see them.
//
//   Command-"," or "<"            previous card   (validated)
//   Command-"." or ">"            next card       (validated)
//   Left, Up, Page Up             previous card   (validated; not with Option and Command both)
//   Right, Down, Page Down        next card       (validated; not with Option and Command both)
//   Home / End, any modifiers     first / last card (not validated)
//
// A key of the table goes to the command's target (the front player document) and is consumed,
// also when the target refuses the command; without a target, or for any other key, the event
// goes on as in any application. The arrow, Page and Home/End keys are left to a text view or
// field that the key window is editing.
//
// Main thread only.
#pragma once

#include "deckcore/app/KXApplication.h"

#include <optional>

namespace plat {
class Event;
}

// The command item that a validated navigation is checked with: one per process, tag 0.
class KXPlayerValidateActionItem : public plat::Object {
    QUOR_OBJECT(KXPlayerValidateActionItem, plat::Object)
public:
    KXPlayerValidateActionItem() = default;
    static KXPlayerValidateActionItem* shared();

    const plat::Sel& action() const { return action_; }
    void setAction(plat::Sel action) { action_ = action; }
    int tag() const { return 0; }

protected:
    ~KXPlayerValidateActionItem() override = default;

private:
    plat::Sel action_;
};

class KXPlayerApplication : public KXApplication {
    QUOR_OBJECT(KXPlayerApplication, KXApplication)
public:
    KXPlayerApplication() = default;

    struct Navigation {
        plat::Sel action;
        bool validated = true;
    };
    // The navigation a key-down stands for by the table above, or none. `editingText`: the key
    // window's first responder edits text (only the Command rows count then).
    static std::optional<Navigation> navigationForEvent(const plat::Event& event, bool editingText);

    void sendEvent(plat::Event* event) override;
    // Sends `action` to `target` with the application as argument; with `validate`, only when
    // the target does not refuse it. Answers whether it was sent.
    bool performAction(const plat::Sel& action, plat::Object* target, bool validate);

    // The object that performs `action`: the application's target lookup, else the front
    // document of the shared document controller.
    plat::Object* navigationTargetForAction(const plat::Sel& action);

protected:
    ~KXPlayerApplication() override;
};
