#include "deckcore/movie/KXPlayMovieAction.h"

#include "deckcore/media/KXNewMedia.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "platform/foundation/UndoManager.h"

#include <algorithm>

QUOR_DEFINE_PROTOCOL(KXPlaybackItemSupport, "KXPlaybackItemSupport")
QUOR_DEFINE_PROTOCOL(KXPlayMovieActionAttributes, "KXPlayMovieActionAttributes")
QUOR_DEFINE_CLASS(KXMoviePlaybackItem, "KXMoviePlaybackItem")
QUOR_DEFINE_CLASS(KXPlayMovieAction, "KXPlayMovieAction", [](plat::Class& c) {
    c.adopt(KXMergeableAction::protocol());
    c.adopt(KXPlaybackItemSupport::protocol());
    c.adopt(KXPlayMovieActionAttributes::protocol());
})

plat::Ref<KXMoviePlaybackItem> KXMoviePlaybackItem::initWithMovieObjectPlayMovieAction(
    KXMovieObject* movieObject, KXPlaybackItemSupport* action)
{
    if (!movieObject || !action) return nullptr;
    auto item = plat::make<KXMoviePlaybackItem>();
    item->movieObject_ = movieObject;
    item->action_ = action;
    return item;
}

KXMoviePlaybackItem::~KXMoviePlaybackItem() = default;

KXMovieObject* KXMoviePlaybackItem::movieObjectForCard(KXCard*) const { return movieObject_.get(); }

KXUID* KXMoviePlaybackItem::movieMediaUID() const
{
    KXNewMedia* media = movieObject_ ? movieObject_->media() : nullptr;
    return media ? media->mediaUID() : nullptr;
}

void KXPlayMovieAction::setMovies(std::vector<plat::Ref<KXMoviePlaybackItem>> movies)
{
    if (plat::UndoManager* undo = undoManager()) {
        undo->registerUndo(this, [this, old = movies_] { setMovies(old); });
        undo->setActionName(KXLocalizedUndoActionName("Set Movies"));
    }
    movies_ = std::move(movies);
}

void KXPlayMovieAction::addMovie(KXMoviePlaybackItem* item)
{
    if (!item) return;
    std::vector<plat::Ref<KXMoviePlaybackItem>> movies = movies_;
    movies.emplace_back(item);
    setMovies(std::move(movies));
}

void KXPlayMovieAction::removeMovie(KXMoviePlaybackItem* item)
{
    std::vector<plat::Ref<KXMoviePlaybackItem>> movies = movies_;
    auto at = std::find_if(movies.begin(), movies.end(), [&](const auto& held) { return held.get() == item; });
    if (at == movies.end()) return;
    movies.erase(at);
    setMovies(std::move(movies));
}
