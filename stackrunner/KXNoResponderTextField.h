// A text field of the player's own panels whose editing text view asks the field, and the field
// its delegate, before it changes colour, font, attributes or background, and for its undo
// manager. A question the delegate does not answer is allowed (no undo manager: none); the field
// never becomes first responder while it has no window.
//
// Main thread only.
#pragma once

#include "deckcore/text/KXNonOpaqueTextView.h"
#include "platform/ui/Control.h"

class KXNoResponderTextField;

// The field's delegate: every question has the answer a field without delegate gets.
class KXNoResponderTextFieldDelegate {
public:
    virtual bool textFieldShouldQuorChangeColor(KXNoResponderTextField*, const plat::Value&) { return true; }
    virtual bool textFieldShouldQuorChangeFont(KXNoResponderTextField*, const plat::Value&) { return true; }
    virtual bool textFieldShouldQuorChangeAttributes(KXNoResponderTextField*, const plat::Value&) { return true; }
    virtual bool textFieldShouldQuorDocumentBackgroundColor(KXNoResponderTextField*, const plat::Value&)
    {
        return true;
    }
    virtual plat::UndoManager* undoManagerForTextField(KXNoResponderTextField*, KXNonOpaqueTextView*)
    {
        return nullptr;
    }

protected:
    virtual ~KXNoResponderTextFieldDelegate() = default;
};

class KXNoResponderTextField : public plat::Control, public KXNonOpaqueTextViewDelegate {
    QUOR_OBJECT(KXNoResponderTextField, plat::Control)
public:
    KXNoResponderTextField() = default;

    // Not retained.
    void setDelegate(KXNoResponderTextFieldDelegate* delegate) { delegate_ = delegate; }
    KXNoResponderTextFieldDelegate* delegate() const { return delegate_; }

    bool textViewShouldQuorChangeColor(KXNonOpaqueTextView* editor, plat::Object* sender) override;
    bool textViewShouldQuorChangeFont(KXNonOpaqueTextView* editor, plat::Object* sender) override;
    bool textViewShouldQuorChangeAttributes(KXNonOpaqueTextView* editor, plat::Object* sender) override;
    bool textViewShouldQuorDocumentBackgroundColor(KXNonOpaqueTextView* editor, plat::Object* sender) override;
    plat::UndoManager* undoManagerForTextView(plat::TextView* editor) override;
    // NO without a window.
    bool becomeFirstResponder() const { return window() != nullptr; }
    bool acceptsFirstResponder() const override { return window() != nullptr; }

protected:
    ~KXNoResponderTextField() override;

private:
    KXNoResponderTextFieldDelegate* delegate_ = nullptr;
};
