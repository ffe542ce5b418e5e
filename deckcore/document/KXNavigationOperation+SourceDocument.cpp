// The source document of a navigation operation: the operation is made by the actions, which
// know no document, so the document's floor converts it.
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/document/KXDocument.h"

KXDocument* KXNavigationOperation::sourceDocument() const { return static_cast<KXDocument*>(sourceDocument_.get()); }

void KXNavigationOperation::setSourceDocument(KXDocument* document) { sourceDocument_ = document; }
