/*
 * Keeps one movie per object on top of media and playback settings held in node data that several
 * objects can share. Settings come in through a plain setter, which writes the node data, or
 * through a setter with "Quor" in its name, which drops unchanged values and makes the change
 * undoable. A media change runs over each object sharing the data: stop, drop the old movie, store
 * the media, open the new movie, read its range and apply the settings. The movie is otherwise
 * opened on first request by movie(). The stored play range reaches the movie when it is opened
 * with a range pending and at each start, while a stop gives the movie its full length back.
 */
#include "deckcore/movie/KXMovieObjectBase.h"

#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/media/KXFuzzyReals.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"

#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

QUOR_DEFINE_CLASS(KXMovieObjectBase, "KXMovieObjectBase", [](plat::Class& c) {
    using O = KXMovieObjectBase;
    c.adopt(KXMovieObjectBaseAttributes::protocol());
    c.adopt(KXExtendedPlayableObjectAttributes::protocol());
    c.adopt(KXPlayableObjectAttributes::protocol());
    c.adopt(KXStartingPlayableObjectAttributes::protocol());
    c.adopt(KXMediaUIDAttribute::protocol());
    c.adopt(KXMediaObject::protocol());
    // What loading sets through the object, so that it reaches the node data of the whole group.
    auto self = [](const O& o) { return const_cast<O*>(&o); };
    // Loading writes the UID straight into the node data, without the media change, its
    // notifications or an undo step.
    c.key<O>(
        "mediaUID", [self](const O& o) { return self(o)->mediaUID(); },
        [](O& o, KXUID* uid) {
            if (KXMovieObjectBaseData* data = o.movieObjectBaseNodeData()) data->setMediaUID(uid);
        });
    c.key<O>(
        "startTime", [self](const O& o) { return self(o)->startTime(); }, [](O& o, double t) { o.setStartTime(t); });
    c.key<O>(
        "playCount", [self](const O& o) { return self(o)->playCount(); },
        [](O& o, uint32_t count) { o.setPlayCount(count); });
    c.key<O>(
        "volume", [self](const O& o) { return self(o)->volume(); }, [](O& o, float v) { o.setVolume(v); });
    c.key<O>(
        "playRangeAsString", [self](const O& o) { return self(o)->playRangeAsString(); },
        [](O& o, const std::string& text) { o.setPlayRangeAsString(text); });
    c.key<O>(
        "startingOnClick", [self](const O& o) { return self(o)->isStartingOnClick(); },
        [](O& o, bool flag) { o.setStartingOnClick(flag); });
    c.key<O>(
        "allowPlayingOtherMovies", [self](const O& o) { return self(o)->isAllowPlayingOtherMovies(); },
        [](O& o, bool flag) { o.setAllowPlayingOtherMovies(flag); });
    c.key<O>(
        "allowPlayingOtherSounds", [self](const O& o) { return self(o)->isAllowPlayingOtherSounds(); },
        [](O& o, bool flag) { o.setAllowPlayingOtherSounds(flag); });
    c.key<O>(
        "loopMode", [self](const O& o) { return self(o)->loopMode(); },
        [](O& o, int32_t mode) { o.setLoopMode(mode); });
})

namespace {

// What the object that started a playback hears when it stops: the playable's starter interface,
// or the action media player's owner interface.
void tellStarterDidStop(plat::Object* starter, plat::Object* playable)
{
    if (!starter) return;
    // The two interfaces are tried in turn, so a starter that has both is told once, through the
    // first.
    if (auto* told = dynamic_cast<KXPlayableObjectStarter*>(starter))
        told->quorPlayableObjectDidStop(playable);
    else if (auto* owner = dynamic_cast<KXActionMediaPlayerMovieOwner*>(starter))
        owner->quorPlayableObjectDidStop(playable);
}

void post(const char* name, KXMovieObjectBase* object)
{
    plat::NotificationCenter::defaultCenter().postNotificationName(name, object);
}

} // namespace

KXMovieObjectBase::~KXMovieObjectBase()
{
    // A playing movie keeps itself alive: it must not go on sounding for an object that is gone.
    if (movie_)
        if (KXMovie* loaded = movie_->loadedMovie(); loaded && loaded->isPlaying()) {
            // The delegate goes first, so that the report of this stop cannot call back into an
            // object that is being destroyed.
            movie_->setDelegate(nullptr);
            loaded->stop();
        }
    // The starter is let go without being told; only quorStop() and movieDidEnd() report to it.
    starter_ = nullptr;
    destroyMovie();
}

void KXMovieObjectBase::lastRelease() const
{
    // The observer goes before the base class does its part, so that a change of the media's data
    // source no longer rebuilds the movie of an object being released.
    const_cast<KXMovieObjectBase*>(this)->stopObservingMedia();
    KXShadowedObject::lastRelease();
}

// MARK: Creation and copying

bool KXMovieObjectBase::initWithMediaError(KXNewMedia* media, plat::Error* error)
{
    // Only the refusal fills `error`: the change itself gets none. True therefore means that the
    // media was accepted, not that its movie opened.
    if (!canUseMediaError(media, error)) return false;
    setMediaError(media, nullptr);
    return true;
}

// The base refuses every media. Since a media change asks this first, a subclass has to override
// it before an object can take one.
bool KXMovieObjectBase::canUseMediaError(KXNewMedia*, plat::Error*) { return false; }

plat::Ref<KXNode> KXMovieObjectBase::localCopyIncludingNodeUnits(bool includingNodeUnits)
{
    plat::Ref<KXNode> copy = KXShadowedObject::localCopyIncludingNodeUnits(includingNodeUnits);
    // Going through setPlayRange() also marks the range as pending, so the copy's own movie
    // receives it when it is opened.
    if (auto* movieCopy = plat::objectCast<KXMovieObjectBase>(copy.get())) movieCopy->setPlayRange(playRange());
    return copy;
}

// MARK: Media

KXNewMedia* KXMovieObjectBase::media()
{
    KXMovieObjectBaseData* data = movieObjectBaseNodeData();
    return data ? data->media() : nullptr;
}

KXUID* KXMovieObjectBase::mediaUID()
{
    KXNewMedia* current = media();
    return current ? current->mediaUID() : nullptr;
}

bool KXMovieObjectBase::isCurrentMediaDifferentFrom(KXNewMedia* other)
{
    KXNewMedia* current = media();
    // Two nulls count as the same; null against a media counts as different. Otherwise the same
    // pointer or equal content means no change.
    if (!current) return other != nullptr;
    return !(current == other || current->isEqual(other));
}

void KXMovieObjectBase::setMediaError(KXNewMedia* newMedia, plat::Error* error)
{
    if (!isCurrentMediaDifferentFrom(newMedia)) return;
    // Range and size are taken before the change, because the change overwrites the stored range
    // with the new movie's and may resize the object. They are needed only when the change is
    // undone.
    MovieAttributesForMediaChange attributes;
    attributes.playRange = quorPlayRange();
    attributes.startTime = quorStartTime();
    if (auto* size = plat::query<KXSizeAttributes>(this)) attributes.size = size->size();
    setMediaApplyAttributesAttributesError(newMedia, false, attributes, error);
}

void KXMovieObjectBase::setMediaApplyAttributesAttributesError(
    KXNewMedia* newMedia, bool applyAttributes, MovieAttributesForMediaChange attributes, plat::Error* error)
{
    plat::Ref<KXMovieObjectBase> keep(this);
    plat::Ref<KXNewMedia> old(media());
    // The undo step holds a reference to the old media, so it can be put back even if nothing else
    // uses it by then. `applyAttributes` flips at each step: the first change passes false, its
    // undo passes true and restores range and size, and the redo passes false again and leaves the
    // new movie's own values.
    if (plat::UndoManager* undo = undoManager()) {
        undo->registerUndo(this, [this, old, applyAttributes, attributes] {
            setMediaApplyAttributesAttributesError(old.get(), !applyAttributes, attributes, nullptr);
        });
        undo->setActionName(KXLocalizedUndoActionName("Insert Movie"));
    }
    changeCurrentMediaFromToError(old.get(), newMedia, error);
    // Range and size are restored after the media is back, since the change has just replaced the
    // stored range with the one read from the movie.
    if (!applyAttributes) return;
    setQuorPlayRange(attributes.playRange);
    if (auto* size = plat::query<KXMutableSizeAttributes>(this)) size->setSize(attributes.size);
}

void KXMovieObjectBase::changeCurrentMediaFromToError(KXNewMedia* oldMedia, KXNewMedia* newMedia, plat::Error* error)
{
    // The references hold the object and both media through the whole loop: storing the new media
    // in the node data can drop the last other reference to the old one.
    plat::Ref<KXMovieObjectBase> keep(this);
    plat::Ref<KXNewMedia> keepOld(oldMedia);
    plat::Ref<KXNewMedia> keepNew(newMedia);
    const KXNode::NodeArray objects = allNodesWithCurrentNodeData();
    // The media is checked once, before the first object is touched, so a refusal leaves the whole
    // group as it was.
    if (objects.empty() || !canUseMediaError(newMedia, error)) return;
    for (const plat::Ref<KXNode>& node : objects)
        if (auto* object = plat::objectCast<KXMovieObjectBase>(node.get())) {
            // Observation is lifted during the change and resumed with what the node data holds
            // afterwards. That may be null when the movie could not be opened, and then nothing is
            // observed.
            object->stopObservingMedia();
            object->KXMovieObjectBase_changeCurrentMediaFromToError(oldMedia, newMedia, error);
            object->observeMedia(object->media());
        }
}

void KXMovieObjectBase::KXMovieObjectBase_changeCurrentMediaFromToError(
    KXNewMedia*, KXNewMedia* newMedia, plat::Error* error)
{
    plat::Ref<KXMovieObjectBase> keep(this);
    plat::Ref<KXNewMedia> keepNew(newMedia);
    // The "will" notifications go out while the old media and movie still stand, and the matching
    // "did" ones only after the new state is complete. Keep the pairs balanced when adding an
    // early exit.
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXMediaAttribute::protocol());
    currentMediaWillChange();
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXSelectionKnobsProviderAttribute::protocol());

    // The stop needs the old movie, so it comes before destroyMovie(): the starter and the
    // observers hear of it while the object can still answer for that movie.
    quorStop();
    clearMediaDependentAttributes();
    destroyMovie();

    if (KXMovieObjectBaseData* data = movieObjectBaseNodeData()) {
        data->setMedia(newMedia);
        if (newMedia) {
            if (createMovieFromMediaError(newMedia, error)) {
                // Reading comes before applying: the new movie's own range replaces the one stored
                // for the old movie, and then play count and volume go the other way, from the
                // object to the movie. The object becomes the delegate last.
                readAttributesFromMovie();
                applyAttributesToMovie();
                movie_->setDelegate(this);
            } else {
                // A movie that cannot be opened leaves the object without media instead of with
                // media it cannot show. The "did" notifications still follow.
                data->setMedia(nullptr);
            }
        }
    }

    currentMediaDidChange();
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXMediaAttribute::protocol());
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXSelectionKnobsProviderAttribute::protocol());
    userObjectNameBaseTemplateDidChange();
}

void KXMovieObjectBase::KXMovieObjectBase_mediaDidChangeDataSource(const plat::Notification& notification)
{
    auto* changed = plat::objectCast<KXNewMedia>(notification.object());
    if (!changed) return;
    plat::Ref<KXNewMedia> keep(changed);
    // Old and new media are the same object here, so setMediaError() would see no difference and
    // do nothing. This calls the step for a single object directly, which reopens the movie from
    // the changed source; the loop over the group is not used.
    KXMovieObjectBase_changeCurrentMediaFromToError(changed, changed, nullptr);
}

void KXMovieObjectBase::observeMedia(KXNewMedia* observed)
{
    stopObservingMedia();
    if (!observed) return;
    observedMedia_ = observed;
    // The observer is registered for this one media as the sender. It holds the object weakly, so
    // the notification center does not keep the object alive, and a notification arriving after
    // its end does nothing.
    mediaObservation_ = plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [weak = plat::WeakRef<KXMovieObjectBase>(this)](const plat::Notification& notification) {
            if (plat::Ref<KXMovieObjectBase> object = weak.get())
                object->KXMovieObjectBase_mediaDidChangeDataSource(notification);
        },
        KXMediaDidChangeDataSourceNotification, observed);
}

void KXMovieObjectBase::stopObservingMedia()
{
    if (mediaObservation_) plat::NotificationCenter::defaultCenter().removeObserverToken(mediaObservation_);
    mediaObservation_ = {};
    observedMedia_ = nullptr;
}

void KXMovieObjectBase::clearMediaDependentAttributes()
{
    // A start time belongs to the old movie's time line. A range still waiting for the old movie
    // is also called off, so it is not handed to the next one.
    if (KXMovieObjectBaseData* data = movieObjectBaseNodeData()) data->setStartTime(0);
    pendingSetPlayRange_ = false;
}

bool KXMovieObjectBase::setQuorMovieWithPath(const std::string& path, plat::Error* error)
{
    plat::Ref<KXNewMedia> newMedia = KXNewMedia::initWithPath(path);
    if (!newMedia) return false;
    setMediaError(newMedia.get(), error);
    // setMediaError() returns nothing, so success is read from the media now held. Equal media
    // already in place is not replaced; a distinct object for it then answers false here.
    if (media() != newMedia.get()) return false;
    // The range stored is that of the movie just opened, and no undo step of its own is registered
    // for it.
    if (KXMovie* opened = movie())
        if (KXMovieObjectBaseData* data = movieObjectBaseNodeData()) data->setStoredPlayRange(opened->playRange());
    return true;
}

void KXMovieObjectBase::setQuorMovieName(KXMovie* source, const std::string& name)
{
    // The new media is built from the bytes of the source movie's file, so a movie without a URL
    // has nothing to offer and the object keeps its media.
    if (!source || source->url().empty()) return;
    std::string path = source->url();
    if (path.rfind("file://", 0) == 0) {
        // A file URL: its escapes undone.
        std::string decoded;
        for (size_t i = 7; i < path.size(); ++i) {
            if (path[i] == '%' && i + 2 < path.size() && std::isxdigit(static_cast<unsigned char>(path[i + 1]))
                && std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
                decoded += char(std::stoi(path.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                decoded += path[i];
            }
        }
        path = decoded;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) return;
    const std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const plat::Data bytes { std::string_view(contents) };
    plat::Ref<KXNewMedia> newMedia = KXNewMedia::initWithDataNameType(bytes, name, "mov");
    if (!newMedia) return;
    setMedia(newMedia.get());
    if (KXMovie* opened = movie())
        if (KXMovieObjectBaseData* data = movieObjectBaseNodeData()) data->setStoredPlayRange(opened->playRange());
}

std::vector<std::string> KXMovieObjectBase::nameBaseTemplates()
{
    // Always one entry, which is empty when there is no media or it has no name. It depends on the
    // media, hence the userObjectNameBaseTemplateDidChange() call at the end of a media change.
    KXNewMedia* current = media();
    return { current && current->mediaName() ? *current->mediaName() : std::string() };
}

// MARK: The movie

KXMovie* KXMovieObjectBase::movie()
{
    // While the movie is being opened, a nested call answers with what exists so far, possibly
    // null, instead of opening a second one.
    if (movie_ || movieCreation_) return movie_ ? movie_->movie() : nullptr;
    KXMovieObjectBaseData* data = movieObjectBaseNodeData();
    KXNewMedia* current = data ? data->media() : nullptr;
    if (!current) return nullptr;
    plat::Ref<KXMovieObjectBase> keep(this);
    plat::Ref<KXNewMedia> keepMedia(current);
    movieCreation_ = true;
    if (createMovieFromMediaError(current, nullptr)) {
        // Only applied, not read: the node data already holds the object's settings, which a
        // freshly opened movie must take over. A media change, in contrast, reads the range first.
        applyAttributesToMovie();
        movie_->setDelegate(this);
    } else {
        changeCurrentMediaFromToError(current, nullptr, nullptr);
    }
    movieCreation_ = false;
    return movie_ ? movie_->movie() : nullptr;
}

void KXMovieObjectBase::setQuorMovie(KXMovie* shown)
{
    // Compares with the loaded movie only, so the check does not open one. The media and the node
    // data stay untouched.
    if (movie_ && movie_->loadedMovie() == shown) return;
    destroyMovie();
    if (!shown) return;
    movie_ = KXMovieProxy::movieWithMovie(shown);
    movie_->setDelegate(this);
}

bool KXMovieObjectBase::createMovieFromMediaError(KXNewMedia* from, plat::Error* error)
{
    if (!from) return false;
    std::optional<std::string> path = from->fullPathToMediaFileCreateIfNeeded(true);
    if (!path || !quorIsFileReadableAtPath(*path)) return false;
    auto proxy = plat::make<KXMovieProxy>();
    if (!proxy->initWithURL(*path, error)) return false;
    // Assigned only after the file has opened, so a failure leaves the present movie in place.
    movie_ = proxy;
    return true;
}

void KXMovieObjectBase::destroyMovie()
{
    if (!movie_) return;
    // The delegate is cleared before the reference is dropped: a movie kept alive elsewhere would
    // otherwise go on reporting to this object.
    movie_->setDelegate(nullptr);
    movie_ = nullptr;
}

void KXMovieObjectBase::applyAttributesToMovie()
{
    if (!movie_) return;
    KXMovieProxy::Use opened = movie_->use();
    if (!opened) return;
    // The range is written only when a change is waiting, and the flag is cleared so that it is
    // written once. Play count and volume are written each time.
    if (pendingSetPlayRange_) {
        if (KXMovieObjectBaseData* data = movieObjectBaseNodeData()) opened->setPlayRange(data->storedPlayRange());
        pendingSetPlayRange_ = false;
    }
    opened->setPlayCount(playCount());
    opened->setVolume(quorVolume());
}

void KXMovieObjectBase::readAttributesFromMovie()
{
    if (!movie_) return;
    KXMovieProxy::Use opened = movie_->use();
    if (!opened) return;
    // The pending flag is not set, since the movie already has this range.
    if (KXMovieObjectBaseData* data = movieObjectBaseNodeData())
        data->setStoredPlayRange(sanitizedPlayRange(opened->playRange()));
}

void KXMovieObjectBase::copyMovieAttributesToMovie(KXMovie* other)
{
    if (!other) return;
    other->setPlayRange(quorPlayRange());
    other->setPlayCount(quorPlayCount());
    other->setVolume(quorVolume());
}

// MARK: Attributes

float KXMovieObjectBase::sanitizedVolume(float value)
{
    // Tested separately because a clamp lets NaN through: its comparisons with both limits are
    // false. NaN becomes full volume, 1.7 becomes 1 and -0.5 becomes 0.
    if (std::isnan(value)) return 1;
    return std::clamp(value, 0.0f, 1.0f);
}

KXTimeRange KXMovieObjectBase::sanitizedPlayRange(KXTimeRange range)
{
    // Stored as single-precision text: a time beyond it is no time.
    auto sane = [](double value) {
        return std::isfinite(value) && value > 0 && value <= std::numeric_limits<float>::max() ? value : 0.0;
    };
    // Start and length are judged separately: a start of -2 with length 5 gives start 0 and length
    // 5, not a range shortened to 3. NaN, infinity and values above the largest float become 0.
    return KXMakeTimeRange(sane(range.location), sane(range.length));
}

float KXMovieObjectBase::volume()
{
    KXMovieObjectBaseData* data = movieObjectBaseNodeData();
    // Cleaned on reading too, so a value that reached the node data by another way still comes out
    // between 0 and 1. Without node data the volume is 1.
    return data ? sanitizedVolume(data->volume()) : 1.0f;
}

void KXMovieObjectBase::setVolume(float value)
{
    KXMovieObjectBaseData* data = movieObjectBaseNodeData();
    if (!data) return;
    // The node data is written first, because movie() may open the movie at this point and apply
    // the stored settings to it.
    data->setVolume(sanitizedVolume(value));
    if (KXMovie* opened = movie()) opened->setVolume(data->volume());
}

void KXMovieObjectBase::setQuorVolume(float value)
{
    value = sanitizedVolume(value);
    const float stored = volume();
    // Neither fuzzily greater nor fuzzily less means unchanged, so rounding in the last digits
    // registers no undo step.
    if (!KXFuzzyGreater(value, stored) && !KXFuzzyLess(value, stored)) {
        // Nothing to undo; a movie whose own volume drifted gets the stored one back.
        if (KXMovie* opened = movie())
            if (KXFuzzyGreater(opened->volume(), stored) || KXFuzzyLess(opened->volume(), stored))
                opened->setVolume(stored);
        return;
    }
    // The undo goes through this same setter, which registers the redo in turn. `value` is already
    // clamped: from a stored 0.5, a request for 1.7 sets 1 and the undo sets 0.5.
    undoableMovieChange(
        "Change Movie Volume", KXMovieObjectBaseVolumeAttribute::protocol(), [this, stored] { setQuorVolume(stored); },
        [this, value] { setVolume(value); });
}

uint32_t KXMovieObjectBase::playCount()
{
    KXMovieObjectBaseData* data = movieObjectBaseNodeData();
    return data ? data->playCount() : 1;
}

void KXMovieObjectBase::setPlayCount(uint32_t count)
{
    KXMovieObjectBaseData* data = movieObjectBaseNodeData();
    if (!data) return;
    data->setPlayCount(count);
    if (KXMovie* opened = movie()) opened->setPlayCount(data->playCount());
}

void KXMovieObjectBase::setQuorPlayCount(uint32_t count)
{
    const uint32_t old = playCount();
    if (count == old) return;
    undoableMovieChange(
        "Change Movie Play Count", KXExtendedPlayableObjectPlayCountAttribute::protocol(),
        [this, old] { setQuorPlayCount(old); }, [this, count] { setPlayCount(count); });
}

// Makes a getter, a plain setter and an undoable setter for one flag of the node data. Without
// node data the getter answers false and the plain setter does nothing. The undoable setter leaves
// when the flag is unchanged, and its undo calls it again with the old value.
#define KX_MOVIE_BASE_FLAG(getter, plainSetter, quorSetter, field, fieldSetter, undoName, attribute)                   \
    bool KXMovieObjectBase::getter()                                                                                   \
    {                                                                                                                  \
        KXMovieObjectBaseData* data = movieObjectBaseNodeData();                                                       \
        return data && data->field();                                                                                  \
    }                                                                                                                  \
    void KXMovieObjectBase::plainSetter(bool flag)                                                                     \
    {                                                                                                                  \
        if (KXMovieObjectBaseData* data = movieObjectBaseNodeData()) data->fieldSetter(flag);                          \
    }                                                                                                                  \
    void KXMovieObjectBase::quorSetter(bool flag)                                                                      \
    {                                                                                                                  \
        const bool old = getter();                                                                                     \
        if (old == flag) return;                                                                                       \
        undoableMovieChange(                                                                                           \
            undoName, attribute::protocol(), [this, old] { quorSetter(old); }, [this, flag] { plainSetter(flag); });   \
    }
KX_MOVIE_BASE_FLAG(isStartingOnClick, setStartingOnClick, setQuorStartingOnClick, isStartingOnClick, setStartingOnClick,
    "Change Starting On Click", KXPlayableObjectQuorStartingOnClickAttribute)
KX_MOVIE_BASE_FLAG(isAllowPlayingOtherMovies, setAllowPlayingOtherMovies, setQuorAllowPlayingOtherMovies,
    isAllowPlayingOtherMovies, setAllowPlayingOtherMovies, "Change Allow Playing Movies",
    KXPlayableObjectQuorAllowPlayingOtherMoviesAttribute)
KX_MOVIE_BASE_FLAG(isAllowPlayingOtherSounds, setAllowPlayingOtherSounds, setQuorAllowPlayingOtherSounds,
    isAllowPlayingOtherSounds, setAllowPlayingOtherSounds, "Change Allow Playing Sounds",
    KXPlayableObjectQuorAllowPlayingOtherSoundsAttribute)
#undef KX_MOVIE_BASE_FLAG

KXTimeRange KXMovieObjectBase::playRange()
{
    KXMovieObjectBaseData* data = movieObjectBaseNodeData();
    // Cleaned on reading as well, because setPlayRangeAsString() hands its text to the node data
    // without passing sanitizedPlayRange().
    return data ? sanitizedPlayRange(data->storedPlayRange()) : KXTimeRange();
}

void KXMovieObjectBase::setPlayRange(KXTimeRange range)
{
    range = sanitizedPlayRange(range);
    // The range is shared but each object has a movie of its own, so each is marked. A movie
    // already open is not touched here; it gets the range at its next start.
    for (const plat::Ref<KXNode>& node : allNodesWithCurrentNodeData())
        if (auto* object = plat::objectCast<KXMovieObjectBase>(node.get())) object->setPendingSetPlayRange(true);
    if (KXMovieObjectBaseData* data = movieObjectBaseNodeData()) data->setStoredPlayRange(range);
}

void KXMovieObjectBase::setQuorPlayRange(KXTimeRange range)
{
    range = sanitizedPlayRange(range);
    // Compared after cleaning, so a request such as start -1 against a stored start of 0 with the
    // same length changes nothing and registers no undo step.
    if (KXEqualTimeRanges(range, playRange())) return;
    undoableSetPlayRange(range);
}

void KXMovieObjectBase::undoableSetPlayRange(KXTimeRange range)
{
    plat::Ref<KXMovieObjectBase> keep(this);
    const KXTimeRange old = playRange();
    if (plat::UndoManager* undo = undoManager()) {
        // Undo calls this same method with the old range, which registers the redo. There is no
        // test for equality here; setQuorPlayRange() makes it.
        undo->registerUndo(this, [this, old] { undoableSetPlayRange(old); });
        undo->setActionName(KXLocalizedUndoActionName("Change Movie Play Range"));
    }
    // The start time is announced along with the range, nested inside it: the "did" notifications
    // come in the reverse order of the "will" ones.
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXPlayableObjectPlayRangeAttribute::protocol());
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXPlayableObjectStartTimeAttribute::protocol());
    setPlayRange(range);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXPlayableObjectStartTimeAttribute::protocol());
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXPlayableObjectPlayRangeAttribute::protocol());
}

int32_t KXMovieObjectBase::loopMode()
{
    KXMovieObjectBaseData* data = movieObjectBaseNodeData();
    return data ? data->loopMode() : 0;
}

void KXMovieObjectBase::setLoopMode(int32_t mode)
{
    // Stored only: unlike volume and play count, the mode is not passed on to the movie here.
    if (KXMovieObjectBaseData* data = movieObjectBaseNodeData()) data->setLoopMode(mode);
}

std::string KXMovieObjectBase::playRangeAsString()
{
    KXMovieObjectBaseData* data = movieObjectBaseNodeData();
    return data ? data->playRangeAsString() : std::string();
}

void KXMovieObjectBase::setPlayRangeAsString(const std::string& text)
{
    if (KXMovieObjectBaseData* data = movieObjectBaseNodeData()) data->setPlayRangeAsString(text);
}

// MARK: Playback

void KXMovieObjectBase::quorStartAtRateStartupMode(plat::Object* starter, float rate, int32_t)
{
    if (!movie()) return;
    plat::Ref<KXMovieObjectBase> keep(this);
    KXMovieProxy::Use opened = movie_->use();
    if (!opened) return;
    // A rate that is no finite number becomes normal speed. A rate of zero stays zero.
    if (!std::isfinite(rate)) rate = 1;
    // A start at rate zero does not play, so it leaves the starter already recorded in place. The
    // recorded one is told when the playback stops or ends.
    if (!KXFuzzyZero(rate)) starter_ = starter;
    // The stored range is put on the movie at each start because quorStop() leaves the movie with
    // its full length. For a 10-second movie with a range of 2 to 5 seconds, the start sets 2 to 5
    // and the stop sets 0 to 10.
    opened->setPlayRange(playRange());
    opened->setCurrentTime(opened->currentTime());
    opened->setRate(rate);
}

void KXMovieObjectBase::quorStop()
{
    // Without a movie nothing is posted and no starter is told.
    if (!movie_) return;
    plat::Ref<KXMovieObjectBase> keep(this);
    post(KXPlayableObjectWillStopNotification, this);
    // The starter is taken before the movie stops: the movie's own stop report then finds none,
    // and the starter hears of the stop once.
    plat::Ref<plat::Object> starter = std::move(starter_);
    starter_ = nullptr;
    KXMovieProxy::Use opened = movie_->use();
    if (opened) opened->stop();
    tellStarterDidStop(starter.get(), this);
    post(KXPlayableObjectDidStopNotification, this);
    // Comes after the reports, so whoever hears of the stop still finds the movie with the range
    // it played.
    if (opened) opened->setPlayRange(KXMakeTimeRange(0, opened->duration()));
}

bool KXMovieObjectBase::isQuorPlaying() { return movie_ && movie_->isPlaying(); }

double KXMovieObjectBase::quorCurrentTime()
{
    // A movie that is loaded is asked first; otherwise the proxy opens its own. Without a proxy
    // the answer is 0 and no movie is made from the media, unlike in quorDuration().
    KXMovie* loaded = movie_ ? movie_->loadedMovie() : nullptr;
    if (!loaded && movie_) loaded = movie_->movie();
    return loaded ? loaded->currentTime() : 0;
}

void KXMovieObjectBase::setQuorCurrentTime(double seconds)
{
    // NaN and infinity are dropped here, so they do not reach the movie as a time.
    if (!std::isfinite(seconds)) return;
    if (KXMovie* opened = movie()) opened->setCurrentTime(seconds);
}

double KXMovieObjectBase::quorDuration()
{
    KXMovie* opened = movie();
    return opened ? opened->duration() : 0;
}

void KXMovieObjectBase::quorStepForward()
{
    if (KXMovie* opened = movie()) opened->stepForward();
}

void KXMovieObjectBase::quorStepBack()
{
    if (KXMovie* opened = movie()) opened->stepBack();
}

std::string KXMovieObjectBase::quorPlayableObjectName()
{
    KXNewMedia* current = media();
    return current && current->mediaName() ? *current->mediaName() : std::string();
}

// MARK: KXMovieDelegate

void KXMovieObjectBase::movieDidEnd(KXMovie*)
{
    plat::Ref<KXMovieObjectBase> keep(this);
    // The local reference keeps the starter alive through the call, even if its answer is to stop
    // or restart this object and so replace `starter_`. It gets the same message as for a stop;
    // observers can tell the two apart by the notification posted.
    plat::Ref<plat::Object> starter = starter_;
    tellStarterDidStop(starter.get(), this);
    post(KXPlayableObjectDidEndNotification, this);
}

void KXMovieObjectBase::movieDidPlayOnce(KXMovie*) { post(KXPlayableObjectDidPlayOnceNotification, this); }

// MARK: Lifecycle and storing

void KXMovieObjectBase::willDisconnectFromDocument()
{
    // Stopped while still connected, so that the starter and the observers hear of it before the
    // base class takes the object out of the document.
    if (isQuorPlaying()) quorStop();
    KXShadowedObject::willDisconnectFromDocument();
}

std::vector<std::string> KXMovieObjectBase::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXShadowedObject::keysForExtraLoadingWithCodingContext(context);
    // These names have to match the keys registered with the class at the top, whose setters
    // receive the loaded values. A new stored setting needs an entry in both places.
    keys.insert(keys.end(),
        { "mediaUID", "startTime", "playCount", "volume", "playRangeAsString", "startingOnClick",
            "allowPlayingOtherMovies", "allowPlayingOtherSounds", "loopMode" });
    return keys;
}
