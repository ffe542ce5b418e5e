// What the tablet's feature check asks of movies: how many play-movie actions of an object show
// live video. Installed in the model's exchange hooks when the library loads.
#include "deckcore/actions/KXActor.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/model/KXUserObjectExchange.h"
#include "deckcore/movie/KXPlayMovieAction.h"

namespace {

[[maybe_unused]] const bool installed = [] {
    KXSharedUserObjectExchangeHooks().liveVideoActionCount = [](KXUserObject* object) -> size_t {
        KXActor* actor = object->actor();
        if (!actor) return 0;
        size_t count = 0;
        for (const plat::Ref<KXAction>& action : actor->quorActions())
            if (auto* play = plat::objectCast<KXPlayMovieAction>(action.get()); play && !play->liveVideos().empty())
                ++count;
        return count;
    };
    KXRegisterXMLElementClass("objMovie", "KXMovieObject");
    return true;
}();

} // namespace
