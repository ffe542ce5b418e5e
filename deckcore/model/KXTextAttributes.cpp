/*
 * Defines the runtime protocols of the text interfaces, each with its parent protocols listed by
 * hand. The lists repeat the virtual bases declared in the header, so a change to an interface's
 * bases has to be made in both places to keep runtime queries and C++ inheritance in agreement.
 */
#include "deckcore/model/KXTextAttributes.h"

QUOR_DEFINE_PROTOCOL(KXBaseTextAttribute, "KXBaseTextAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTextViewTextAttribute, "KXTextViewTextAttribute", &KXBaseTextAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTextColorAttribute, "KXTextColorAttribute", &KXBaseTextAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXBackgroundColorAttribute, "KXBackgroundColorAttribute", &KXBaseTextAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXStringValueAttribute, "KXStringValueAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTextAttributes, "KXTextAttributes", &KXGenericFontAttributes::protocol(),
    &KXTextColorAttribute::protocol(), &KXBackgroundColorAttribute::protocol(), &KXTextViewTextAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemTextViewFontTraitsAttributes, "KXSystemTextViewFontTraitsAttributes", &KXAttributes::protocol())
