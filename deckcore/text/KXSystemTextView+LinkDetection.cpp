// Web and mail addresses in a text-view object's text become hypertext links of the stack.
#include "deckcore/text/KXSystemTextView.h"

void KXSystemTextView::checkForQuorLinksInString(const std::u16string&, plat::Range) { }
void KXSystemTextView::textViewWillInsertText(KXNonOpaqueTextView*, const std::u16string&) { }
