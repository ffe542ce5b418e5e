// The web export of the movies an actor's play-movie actions play from elsewhere: it knows the
// movie objects, so it lives with them; the rest of the actor's export is in KXActor+Export.cpp.
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/movie/KXPlayMovieAction.h"

namespace {

std::string documentTypeOf(plat::Object* context)
{
    auto* export_ = plat::query<KXHTML5ExportContext>(context);
    return export_ ? export_->documentType() : std::string();
}

} // namespace

plat::Array KXActor::nonCardObjectRepsInContext(plat::Object* context)
{
    // Movies played from another card, or made for the action alone. Animated objects and sound
    // entries join this list when their kinds can be exported (they have no web form yet).
    plat::Array representations;
    const std::string documentType = documentTypeOf(context);
    for (const auto& action : quorActions()) {
        auto* movies = plat::query<KXPlayMovieActionAttributes>(action.get());
        if (!movies) continue;
        KXCard* card = action->card();
        for (const auto& entry : movies->movies()) {
            KXMovieObject* movie = entry ? entry->movieObjectForCard(nullptr) : nullptr;
            if (!movie) continue;
            KXNode* parent = movie->quorParent();
            const bool elsewhere = !parent || !card
                || parent->quorObject()->quorIdentifier() != static_cast<plat::Object*>(card)->quorIdentifier();
            if (!elsewhere || !movie->canBeExportedToHTML5DocumentType(documentType)) continue;
            plat::Value representation = movie->HTML5DictionaryRepresentationInContext(context);
            if (!representation.isDictionary()) continue;
            representation.mutableDictionary().set("isShowFirstFrame", "0");
            representations.push_back(std::move(representation));
        }
    }
    return representations;
}
