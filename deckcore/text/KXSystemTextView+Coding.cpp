// The stored form of a text-view object: its text, the empty flag and the typing attributes, and
// the keys of older documents.
#include "deckcore/text/KXSystemTextView.h"

std::vector<std::string> KXSystemTextView::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    return KXSystemObject::keysForExtraStoringWithCodingContext(context);
}

std::vector<std::string> KXSystemTextView::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    return KXSystemObject::keysForExtraLoadingWithCodingContext(context);
}

void KXSystemTextView::loadExtraDictionaryRepresentationWithCodingContext(
    const plat::Value& dictionary, const EXCodingContext* context)
{
    KXSystemObject::loadExtraDictionaryRepresentationWithCodingContext(dictionary, context);
}
