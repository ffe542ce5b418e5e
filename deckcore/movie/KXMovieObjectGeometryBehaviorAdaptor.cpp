/*
 * Supplies the geometry adaptor of movie objects and the least size it allows. The factory
 * registered with the class passes a node on to adaptorWithMovieObject(), which answers null for a
 * node of another class.
 */
#include "deckcore/movie/KXMovieObjectGeometryBehaviorAdaptor.h"

#include "deckcore/movie/KXMovieObject.h"

QUOR_DEFINE_CLASS(KXMovieObjectGeometryBehaviorAdaptor, "KXMovieObjectGeometryBehaviorAdaptor", [](plat::Class& c) {
    KXRegisterQuorImplementationFactory(c, &KXMovieObjectGeometryBehaviorAdaptor::quorImplementationWithNodeUnit);
})

plat::Ref<KXMovieObjectGeometryBehaviorAdaptor> KXMovieObjectGeometryBehaviorAdaptor::adaptorWithMovieObject(
    KXNode* object)
{
    if (!plat::objectCast<KXMovieObject>(object)) return {};
    return makeAdaptorWithQuorObject<KXMovieObjectGeometryBehaviorAdaptor>(object);
}

plat::Ref<plat::Object> KXMovieObjectGeometryBehaviorAdaptor::quorImplementationWithNodeUnit(
    KXNode* node, plat::Object*)
{
    return adaptorWithMovieObject(node);
}

plat::Size KXMovieObjectGeometryBehaviorAdaptor::minSize() const
{
    auto* movie = plat::objectCast<KXMovieObject>(quorObject());
    // The controller bar decides only the width here; the least height is 10 with or without it.
    if (movie && movie->hasController()) return { movie->movieWithController()->minControllerSize().width, 10 };
    return { 10, 10 };
}
