// The base of the actions that work on the text-view objects of the card they run on (the
// auto-scroll action, and the older auto-type action that loading turns into a ghost writer). It
// names its target text views by UID or by name, keeps both lists undoable and announced, stores
// them, and looks a text view up on the action's card. It starts nothing itself: the class has no
// factory (a stored action naming it is kept whole as an unknown action), and each subclass picks
// its targets from the lists, starts, stops and answers its validity.
//
// Stored form: the base's keys, then "textViewUIDs-EXConformedCollection" (stored UIDs) and
// "textViewNames" (the names, a plain array of strings). A conformed collection leaves out every
// element that is no stored object, so names written under the collection marker would be gone
// at the next save; they are written plain and read under either key.
//
// Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"

#include <string>
#include <vector>

class KXSystemTextViewAttributes;

// The two lists, each announced on its own (kinds 1 and 2, the action as object).
class KXTextViewUIDsAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXTextViewNamesAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXTextViewProcessingActionAttributes : public virtual KXTextViewUIDsAttribute,
                                             public virtual KXTextViewNamesAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXTextViewProcessingAction : public KXNBAAction, public KXTextViewProcessingActionAttributes {
    QUOR_OBJECT(KXTextViewProcessingAction, KXNBAAction)
public:
    const std::vector<plat::Ref<KXUID>>& textViewUIDs() const { return textViewUIDs_; }
    // Whether the action has a UID list at all (a new action has none; an empty list is one).
    bool hasTextViewUIDs() const { return hasTextViewUIDs_; }
    const std::vector<std::string>& textViewNames() const { return textViewNames_; }
    // Undoable ("Set Text Objects"), announced with the validation status around the list's
    // own attribute; nothing for an equal list. Null UIDs are dropped.
    void setTextViewUIDs(std::vector<plat::Ref<KXUID>> uids);
    void setTextViewNames(std::vector<std::string> names);

    // The direct child of the action's card with that UID when it is a text view, else null.
    KXSystemTextViewAttributes* textViewWithUID(const KXUID* uid);
    // The first direct child of the card that is a text view named exactly `name`, else null.
    KXSystemTextViewAttributes* textViewWithTitle(const std::string& name);
    KXNode* textViewObjectWithTitle(const std::string& name);

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    KXTextViewProcessingAction() = default;
    ~KXTextViewProcessingAction() override = default;

private:
    friend struct KXTextViewProcessingActionStoring;
    std::vector<plat::Ref<KXUID>> textViewUIDs_;
    bool hasTextViewUIDs_ = false;
    std::vector<std::string> textViewNames_;
};

// The text views of a card in the card's deep order (the card itself left out).
std::vector<KXNode*> KXDeepTextViewsOfCard(KXCard* card);
// A stored UID as loading gives it (a UID object, its stored dictionary or its text); null for
// anything that names no UUID.
plat::Ref<KXUID> KXUIDFromStoredValue(const plat::Value& value);
