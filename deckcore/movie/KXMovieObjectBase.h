// The base of the card objects that play a movie. It links the stored media item to the movie
// opened from it (through a KXMovieProxy, so an idle movie may be closed and reopened unnoticed),
// keeps the playback settings every object of a card group shares (play range, play count,
// volume, start on click, whether other movies and sounds go on), and answers the playable
// interfaces through which actions, the player, animations and scripts start, stop and move any
// playable card object. KXMovieObject adds the picture, the controller bar and the exchange forms.
//
// The movie opens on first request and again after the media changed or its file moved; a file
// that cannot be opened leaves the media in place and no movie, and every later request tries
// again. A media change reaches every object that shares the node data, and is undoable as
// "Insert Movie". While the object plays, its movie plays the object's range; once stopped the
// movie's range is the whole movie, so a stopped movie shows and steps over its full length.
//
// Notifications on the default centre, the object as object: "KXPlayableObjectWillStopNotification"
// and "KXPlayableObjectDidStopNotification" around a stop, "KXPlayableObjectDidEndNotification"
// when the movie ends or stops, "KXPlayableObjectDidPlayOnceNotification" after each pass of a
// looping movie.
//
// Stored values come from files: volumes, ranges and counts that are no finite numbers (or out
// of range) are mended when set. Main thread only.
#pragma once

#include "deckcore/media/KXMediaObject.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXMovieProxy.h"
#include "deckcore/model/KXMovieObjectBaseAttributes.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/movie/KXMovieObjectBaseData.h"
#include "platform/foundation/NotificationCenter.h"

inline constexpr const char* KXPlayableObjectWillStopNotification = "KXPlayableObjectWillStopNotification";
inline constexpr const char* KXPlayableObjectDidStopNotification = "KXPlayableObjectDidStopNotification";
inline constexpr const char* KXPlayableObjectDidEndNotification = "KXPlayableObjectDidEndNotification";
inline constexpr const char* KXPlayableObjectDidPlayOnceNotification = "KXPlayableObjectDidPlayOnceNotification";

// What a media change carries along, so that its undo can put them back.
struct MovieAttributesForMediaChange {
    KXTimeRange playRange;
    double startTime = 0;
    plat::Size size;
};

class KXMovieObjectBase : public KXShadowedObject,
                          public virtual KXMovieObjectBaseAttributes,
                          public KXMediaObject,
                          public KXMovieDelegate,
                          public KXMovieObjectPlayRange {
    QUOR_OBJECT(KXMovieObjectBase, KXShadowedObject)
public:
    KXMovieObjectBase() = default;

    const plat::Class& nodeDataClass() const override { return KXMovieObjectBaseData::classObject(); }
    KXMovieObjectBaseData* movieObjectBaseNodeData() { return plat::objectCast<KXMovieObjectBaseData>(nodeData()); }

    // MARK: Creation and copying

    // KXMediaObject: refused (false) when `canUseMediaError` refuses the media; otherwise the
    // media is set.
    [[nodiscard]] bool initWithMediaError(KXNewMedia* media, plat::Error* error) override;
    // Which media the kind shows: none here.
    virtual bool canUseMediaError(KXNewMedia* media, plat::Error* error);
    // The copy plays this object's range.
    plat::Ref<KXNode> localCopyIncludingNodeUnits(bool includingNodeUnits) override;

    // MARK: Media

    KXNewMedia* media();
    KXUID* mediaUID() override;
    // The user's change: undoable "Insert Movie", keeping the range and size for the undo.
    void setMedia(KXNewMedia* media) { setMediaError(media, nullptr); }
    void setMediaError(KXNewMedia* media, plat::Error* error);
    bool isCurrentMediaDifferentFrom(KXNewMedia* media);
    // The undoable media change; with `applyAttributes` the range and size of `attributes` are
    // set after it (what the undo of a user's change does).
    void setMediaApplyAttributesAttributesError(
        KXNewMedia* media, bool applyAttributes, MovieAttributesForMediaChange attributes, plat::Error* error);
    // Changes the media of every object sharing the node data (nothing when the kind refuses the
    // new media).
    virtual void changeCurrentMediaFromToError(KXNewMedia* oldMedia, KXNewMedia* newMedia, plat::Error* error);
    // One object's change: stops, drops the movie, opens the new one (the media is dropped when
    // it does not open).
    void KXMovieObjectBase_changeCurrentMediaFromToError(
        KXNewMedia* oldMedia, KXNewMedia* newMedia, plat::Error* error);
    virtual void currentMediaWillChange() { }
    virtual void currentMediaDidChange() { }
    // The media's file was replaced: the movie is opened again from it.
    void KXMovieObjectBase_mediaDidChangeDataSource(const plat::Notification& notification);
    void clearMediaDependentAttributes();
    bool setQuorMovieWithPath(const std::string& path, plat::Error* error = nullptr) override;
    // The media of a movie opened elsewhere: its file's bytes, named `name`, of type "mov".
    void setQuorMovieName(KXMovie* movie, const std::string& name);
    // The media's file moved: the movie is opened again on the next request.
    void mediaPathToMediaFileDidChange() { destroyMovie(); }
    std::vector<std::string> nameBaseTemplates() override;

    // MARK: The movie

    // Opened on first request (null without media or when the file does not open).
    KXMovie* movie();
    // The proxy holding the movie, never opening anything.
    KXMovieProxy* moviePtr() const { return movie_.get(); }
    KXMovie* quorMovie() { return movie(); }
    // Shows a movie opened elsewhere, without media (a player with a movie of its own): held
    // through a proxy that never lets it go. Null drops the movie.
    void setQuorMovie(KXMovie* movie);
    bool createMovieFromMediaError(KXNewMedia* media, plat::Error* error);
    void destroyMovie();
    // The stored range (when still pending), play count and volume go to the movie.
    virtual void applyAttributesToMovie();
    // The movie's own range becomes the stored one.
    virtual void readAttributesFromMovie();
    void copyMovieAttributesToMovie(KXMovie* movie);
    bool isQuorEmpty() override { return media() == nullptr; }
    void setPendingSetPlayRange(bool flag) { pendingSetPlayRange_ = flag; }
    bool pendingSetPlayRange() const { return pendingSetPlayRange_; }

    // MARK: Attributes (plain accessors forward to the node data; the Quor setters are undoable)

    float volume();
    float quorVolume() override { return volume(); }
    // Stores the volume (held to 0…1; not a number reads as full) and gives it to the movie.
    void setVolume(float volume);
    void setQuorVolume(float volume) override;
    uint32_t playCount();
    uint32_t quorPlayCount() override { return playCount(); }
    void setPlayCount(uint32_t count);
    void setQuorPlayCount(uint32_t count) override;
    bool isStartingOnClick();
    bool isQuorStartingOnClick() override { return isStartingOnClick(); }
    void setStartingOnClick(bool flag);
    void setQuorStartingOnClick(bool flag) override;
    bool isAllowPlayingOtherMovies();
    bool isQuorAllowPlayingOtherMovies() override { return isAllowPlayingOtherMovies(); }
    void setAllowPlayingOtherMovies(bool flag);
    void setQuorAllowPlayingOtherMovies(bool flag) override;
    bool isAllowPlayingOtherSounds();
    bool isQuorAllowPlayingOtherSounds() override { return isAllowPlayingOtherSounds(); }
    void setAllowPlayingOtherSounds(bool flag);
    void setQuorAllowPlayingOtherSounds(bool flag) override;
    // The stored range (KXMovieObjectPlayRange).
    KXTimeRange playRange() override;
    KXTimeRange quorPlayRange() override { return playRange(); }
    // Marks the range pending on every object sharing the node data and stores it there; the
    // movie gets it at its next opening and at every start. A range that is not finite, or
    // negative, is mended first.
    void setPlayRange(KXTimeRange range) override;
    void setQuorPlayRange(KXTimeRange range) override;
    void undoableSetPlayRange(KXTimeRange range);
    // The start of the play range; setting it changes nothing.
    double startTime() { return playRange().location; }
    double quorStartTime() override { return startTime(); }
    void setStartTime(double) { }
    void setQuorStartTime(double) override { }
    int32_t loopMode();
    void setLoopMode(int32_t mode);
    std::string playRangeAsString();
    void setPlayRangeAsString(const std::string& text);

    // MARK: Playback

    void quorStart(plat::Object* starter) override { quorStartStartupMode(starter, 0); }
    void quorStartStartupMode(plat::Object* starter, int32_t startupMode) override
    {
        quorStartAtRateStartupMode(starter, 1.0f, startupMode);
    }
    void quorStartAtRateStartupMode(plat::Object* starter, float rate, int32_t startupMode) override;
    void quorStop() override;
    plat::Object* quorStarter() override { return starter_.get(); }
    // Neither opens the movie.
    bool isQuorPlaying() override;
    double quorCurrentTime() override;
    void setQuorCurrentTime(double seconds) override;
    double quorDuration() override;
    void quorStepForward() override;
    void quorStepBack() override;
    std::string quorPlayableObjectName() override;
    KXUID* quorPlayableObjectUID() override { return quorUID(); }

    // MARK: KXMovieDelegate

    void movieDidStop(KXMovie* movie) override { movieDidEnd(movie); }
    void movieDidEnd(KXMovie* movie) override;
    void movieDidPlayOnce(KXMovie* movie) override;
    void movieDidChangeImage(KXMovie*) override { }

    // MARK: Lifecycle and storing

    void willDisconnectFromDocument() override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    // The volume, play count and range as loaded from a file: mended when they are no sound
    // values (not finite, negative, out of range).
    static float sanitizedVolume(float volume);
    static KXTimeRange sanitizedPlayRange(KXTimeRange range);

protected:
    ~KXMovieObjectBase() override;
    // Stops observing the media.
    void lastRelease() const override;
    // The object that announces `attribute` around `store` as an undoable step named `name`
    // whose undo runs `inverse`.
    void undoableMovieChange(const char* name, const plat::Protocol& attribute, const std::function<void()>& inverse,
        const std::function<void()>& store)
    {
        changeUndoably(name, attribute, inverse, store);
    }

private:
    void observeMedia(KXNewMedia* media);
    void stopObservingMedia();

    plat::Ref<KXMovieProxy> movie_;
    bool pendingSetPlayRange_ = true;
    plat::Ref<plat::Object> starter_;
    bool movieCreation_ = false;
    plat::Ref<KXNewMedia> observedMedia_;
    plat::NotificationCenter::Token mediaObservation_ {};
};
