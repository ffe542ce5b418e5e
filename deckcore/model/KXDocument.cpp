#include "deckcore/model/KXDocument.h"

QUOR_DEFINE_CLASS(KXDocument, "KXDocument", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXDocument(); });
    c.adopt(KXNodeSupport::protocol());
})

KXDocument::KXDocument()
    : undo_(plat::make<plat::UndoManager>())
{
}
