#include "deckcore/movie/KXMovieObject.h"

#include "deckcore/media/KXMovie.h"
#include "deckcore/movie/KXInteractiveMovieObject.h"
#include "deckcore/movie/KXMovieObjectGeometryBehaviorAdaptor.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"

QUOR_DEFINE_CLASS(KXMovieObject, "KXMovieObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXMovieObject(); });
    c.adopt(KXMovieObjectAttributes::protocol());
    c.adopt(KXMediaObject::protocol());
})

plat::Ref<KXMovieObject> KXMovieObject::initWithMedia(KXNewMedia* media, plat::Error* error)
{
    plat::Ref<KXMovieObject> object = KXNode::node<KXMovieObject>();
    if (!object || !object->initWithMediaError(media, error)) return nullptr;
    return object;
}

bool KXMovieObject::initWithMediaError(KXNewMedia* media, plat::Error* error)
{
    if (!media) return false;
    std::optional<std::string> path = media->fullPathToMediaFileCreateIfNeeded(true);
    if (!path) return false;
    plat::Ref<KXMovie> movie = KXMovie::initWithURLError(KXFileURLWithPath(*path), error);
    if (!movie) return false;
    if (KXMovieObjectData* data = movieObjectNodeData()) data->setMedia(media);
    movie_ = movie;
    const plat::Size size = movie->naturalSize();
    if (size.width > 0 && size.height > 0)
        if (auto* geometry = plat::query<KXMutableGeometryAttributes>(this)) geometry->setSize(size);
    return true;
}

KXNewMedia* KXMovieObject::media()
{
    KXMovieObjectData* data = movieObjectNodeData();
    return data ? data->media() : nullptr;
}

void KXMovieObject::setMedia(KXNewMedia* media)
{
    KXMovieObjectData* data = movieObjectNodeData();
    if (!data || data->media() == media) return;
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this, old = plat::Ref<KXNewMedia>(data->media())] { setMedia(old.get()); });
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXMediaAttribute::protocol());
    data->setMedia(media);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXMediaAttribute::protocol());
}

plat::Dictionary KXMovieObject::defaultUnitClassNames() const
{
    return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" },
        { KXResizingBehaviorUnitRole, "KXResizingBehaviorNodeUnit" },
        { KXGeometryBehaviorUnitRole, "KXGeometryBehaviorNodeUnit" } };
}

bool KXMovieObject::hasController()
{
    KXMovieObjectData* data = movieObjectNodeData();
    return data && data->hasController();
}

KXMovieWithController* KXMovieObject::movieWithController()
{
    if (!movieWithController_) {
        movieWithController_ = plat::make<KXMovieWithController>();
        movieWithController_->setDelegate(this);
    }
    return movieWithController_.get();
}

bool KXMovieObject::isQuorStartingOnClick()
{
    KXMovieObjectData* data = movieObjectNodeData();
    return data && data->isStartingOnClick();
}

plat::Object* KXMovieObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    if (KXProtocolsEqual(&interface, &KXGeometryBehaviorAdapting::protocol()))
        return plat::autoreleased(KXMovieObjectGeometryBehaviorAdaptor::adaptorWithMovieObject(this));
    if (KXProtocolsEqual(&interface, &KXInteractivePlayerItem::protocol()))
        return plat::autoreleased(plat::make<KXInteractiveMovieObject>(this));
    return KXNode::queryNewQuorInterface(interface);
}
