// Stand-ins for the movie layer's play-movie action and its playback items, with what the
// document needs of them: an action holding playback items, each keeping the movie object it
// plays (an object on a card, or one made for the action alone), undoable changes of the list, and
// the media UID each item plays. Playing comes with the movie layer, which replaces these classes
// under the same names. The items live in memory only: the stand-in stores none.
#pragma once

#include "deckcore/actions/KXMergeableActions.h"
#include "deckcore/util/geometry/KXTimeRange.h"

#include <vector>

class KXCard;
class KXMovieObject;
class KXPlayMovieAction;

// What a playback item needs of its action.
class KXPlaybackItemSupport {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXPlaybackItemSupport() = default;
};

class KXMoviePlaybackItem : public KXObject {
    QUOR_OBJECT(KXMoviePlaybackItem, KXObject)
public:
    KXMoviePlaybackItem() = default;
    // Null without either argument.
    static plat::Ref<KXMoviePlaybackItem> initWithMovieObjectPlayMovieAction(
        KXMovieObject* movieObject, KXPlaybackItemSupport* action);

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool flag) { enabled_ = flag; }
    void setPlayCount(int64_t count) { playCount_ = count; }
    int64_t playCount() const { return playCount_; }
    KXTimeRange playRange() const { return {}; }
    // The movie object the item plays (the one it keeps; `card` is not consulted).
    KXMovieObject* movieObjectForCard(KXCard* card) const;
    // Its movie object's media UID, or null.
    KXUID* movieMediaUID() const;

protected:
    ~KXMoviePlaybackItem() override;

private:
    plat::Ref<KXMovieObject> movieObject_;
    KXPlaybackItemSupport* action_ = nullptr; // not retained
    int64_t playCount_ = 0;
    bool enabled_ = false;
};

// The interface of actions that play movies.
class KXPlayMovieActionAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXPlayMovieActionAttributes() = default;
    virtual std::vector<plat::Ref<KXMoviePlaybackItem>> movies() const = 0;
    virtual void setMovies(std::vector<plat::Ref<KXMoviePlaybackItem>> movies) = 0;
};

class KXPlayMovieAction : public KXAction,
                          public KXMergeableAction,
                          public KXPlaybackItemSupport,
                          public KXPlayMovieActionAttributes {
    QUOR_OBJECT(KXPlayMovieAction, KXAction)
public:
    KXPlayMovieAction() = default;

    std::vector<plat::Ref<KXMoviePlaybackItem>> movies() const override { return movies_; }
    // Undoable "Set Movies".
    void setMovies(std::vector<plat::Ref<KXMoviePlaybackItem>> movies) override;
    void addMovie(KXMoviePlaybackItem* item);
    // Undoable (as "Set Movies"); an item the action does not hold changes nothing.
    void removeMovie(KXMoviePlaybackItem* item);

    void mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        KXAction* other, const std::vector<std::string>*, const std::vector<std::string>&, KXUID*) override
    {
        if (other) merged_.emplace_back(other);
    }
    const std::vector<plat::Ref<KXAction>>& mergedActions() const override { return merged_; }

protected:
    ~KXPlayMovieAction() override = default;

private:
    std::vector<plat::Ref<KXMoviePlaybackItem>> movies_;
    std::vector<plat::Ref<KXAction>> merged_;
};
