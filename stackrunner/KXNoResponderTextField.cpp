/*
 * Passes the editing text view's questions on to the delegate, with the field itself in the text
 * view's place and the sender wrapped in a `plat::Value`. Without a delegate, the four change
 * questions short-circuit to yes and the undo manager is null. The delegate is a plain pointer, so
 * it must be cleared before the delegate dies.
 */
#include "stackrunner/KXNoResponderTextField.h"

QUOR_DEFINE_CLASS(KXNoResponderTextField, "KXNoResponderTextField")

KXNoResponderTextField::~KXNoResponderTextField() = default;

bool KXNoResponderTextField::textViewShouldQuorChangeColor(KXNonOpaqueTextView*, plat::Object* sender)
{
    return !delegate_ || delegate_->textFieldShouldQuorChangeColor(this, plat::Value(sender));
}

bool KXNoResponderTextField::textViewShouldQuorChangeFont(KXNonOpaqueTextView*, plat::Object* sender)
{
    return !delegate_ || delegate_->textFieldShouldQuorChangeFont(this, plat::Value(sender));
}

bool KXNoResponderTextField::textViewShouldQuorChangeAttributes(KXNonOpaqueTextView*, plat::Object* sender)
{
    return !delegate_ || delegate_->textFieldShouldQuorChangeAttributes(this, plat::Value(sender));
}

bool KXNoResponderTextField::textViewShouldQuorDocumentBackgroundColor(KXNonOpaqueTextView*, plat::Object* sender)
{
    return !delegate_ || delegate_->textFieldShouldQuorDocumentBackgroundColor(this, plat::Value(sender));
}

plat::UndoManager* KXNoResponderTextField::undoManagerForTextView(plat::TextView* editor)
{
    return delegate_ ? delegate_->undoManagerForTextField(this, plat::objectCast<KXNonOpaqueTextView>(editor))
                     : nullptr;
}
