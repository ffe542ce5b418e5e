#include "stackrunner/KXNoResponderTextField.h"

QUOR_DEFINE_CLASS(KXNoResponderTextField, "KXNoResponderTextField")

KXNoResponderTextField::~KXNoResponderTextField() = default;

bool KXNoResponderTextField::textViewShouldQuorChangeColor(KXNonOpaqueTextView*, const plat::Value& value)
{
    return !delegate_ || delegate_->textFieldShouldQuorChangeColor(this, value);
}

bool KXNoResponderTextField::textViewShouldQuorChangeFont(KXNonOpaqueTextView*, const plat::Value& value)
{
    return !delegate_ || delegate_->textFieldShouldQuorChangeFont(this, value);
}

bool KXNoResponderTextField::textViewShouldQuorChangeAttributes(KXNonOpaqueTextView*, const plat::Value& value)
{
    return !delegate_ || delegate_->textFieldShouldQuorChangeAttributes(this, value);
}

bool KXNoResponderTextField::textViewShouldQuorDocumentBackgroundColor(KXNonOpaqueTextView*, const plat::Value& value)
{
    return !delegate_ || delegate_->textFieldShouldQuorDocumentBackgroundColor(this, value);
}

plat::UndoManager* KXNoResponderTextField::undoManagerForTextView(KXNonOpaqueTextView* editor)
{
    return delegate_ ? delegate_->undoManagerForTextField(this, editor) : nullptr;
}
