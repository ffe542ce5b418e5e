#include "deckcore/movie/KXMovieObject.h"

#include "deckcore/movie/KXMovieObjectGeometryBehaviorAdaptor.h"
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/runtime/AutoreleasePool.h"

QUOR_DEFINE_CLASS(KXMovieObject, "KXMovieObject")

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

plat::Object* KXMovieObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    if (KXProtocolsEqual(&interface, &KXGeometryBehaviorAdapting::protocol()))
        return plat::autoreleased(KXMovieObjectGeometryBehaviorAdaptor::adaptorWithMovieObject(this));
    return KXNode::queryNewQuorInterface(interface);
}
