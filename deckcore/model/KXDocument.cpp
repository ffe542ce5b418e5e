/*
 * Registers the document class with the runtime and keeps one process-wide maker, which documents
 * ask when they need a node for a media item.
 */
#include "deckcore/model/KXDocument.h"

#include "deckcore/media/KXNewMedia.h"
#include "deckcore/node/KXNode.h"

namespace {
KXDocument::UserObjectWithMediaMaker& maker()
{
    // Never freed, so no static destructor can leave a late caller with a dead maker.
    static auto* installed = new KXDocument::UserObjectWithMediaMaker;
    return *installed;
}
} // namespace

QUOR_DEFINE_CLASS(KXDocument, "KXDocument", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXDocument(); });
    c.adopt(KXNodeSupport::protocol());
})

KXDocument::KXDocument()
    : undo_(plat::make<plat::UndoManager>())
{
}

plat::Ref<KXNode> KXDocument::userObjectWithMedia(KXNewMedia* media)
{
    if (!media || !maker()) return nullptr;
    return maker()(this, media);
}

void KXDocument::setUserObjectWithMediaMaker(UserObjectWithMediaMaker installed) { maker() = std::move(installed); }
