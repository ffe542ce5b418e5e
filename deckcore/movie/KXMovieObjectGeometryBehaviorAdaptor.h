// The geometry adaptor of movie objects: a movie is never smaller than 10 by 10 points, and
// never narrower than its controller bar while it shows one.
#pragma once

#include "deckcore/node/KXGenericGeometryBehaviorAdaptor.h"

class KXMovieObjectGeometryBehaviorAdaptor : public KXGenericGeometryBehaviorAdaptor {
    QUOR_OBJECT(KXMovieObjectGeometryBehaviorAdaptor, KXGenericGeometryBehaviorAdaptor)
public:
    // Null unless the object is a movie object answering both geometry attribute groups.
    static plat::Ref<KXMovieObjectGeometryBehaviorAdaptor> adaptorWithMovieObject(KXNode* object);
    static plat::Ref<plat::Object> quorImplementationWithNodeUnit(KXNode* node, plat::Object* unit);

    using KXGenericGeometryBehaviorAdaptor::KXGenericGeometryBehaviorAdaptor;

    plat::Size minSize() const override;

protected:
    ~KXMovieObjectGeometryBehaviorAdaptor() override = default;
};
