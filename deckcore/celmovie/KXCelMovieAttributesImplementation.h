// How the rest of the system sees a cel or animated-picture movie: the playable interfaces used
// by the play-movie action, the action media player and the path animation; the image attributes
// the picture layer draws (the current frame from the object's frame cache, made on the first
// request); the frame count, frame rate and erase flag. Registered on the node for its five
// interfaces as a weak cache entry: while it lives every query answers this same object.
//
// While it has started a movie the unit holds it, so a query result that started a movie and
// was then let go does not stop the movie; `quorStop` or the end of a single pass lets go.
#pragma once

#include "deckcore/celmovie/KXCelMovieObjectFramesCache.h"
#include "deckcore/model/KXCelMovieObjectAttributes.h"
#include "deckcore/model/KXExtendedPlayableObjectAttributes.h"
#include "deckcore/model/KXImageAttributes.h"
#include "deckcore/node/KXNodeUnit.h"
#include "deckcore/util/objects/KXWeaklyReferencedObject.h"

class KXCelMovieNodeUnit;
class KXNode;

class KXCelMovieAttributesImplementation : public KXWeaklyReferencedObject,
                                           public KXNodeUnitBasedQuorImplementationCreating,
                                           public KXFramesPerSecondAttributes,
                                           public KXExtendedPlayableObjectAttributes,
                                           public KXCelMovieObjectAttributes,
                                           public KXImageAttributes {
    QUOR_OBJECT(KXCelMovieAttributesImplementation, KXWeaklyReferencedObject)
public:
    // Null unless `unit` is a cel movie unit (the animated-picture unit included).
    static plat::Ref<plat::Object> quorImplementationWithNodeUnit(KXNode* node, plat::Object* unit);
    KXCelMovieAttributesImplementation(KXCelMovieNodeUnit* unit, KXNode* node);

    KXCelMovieNodeUnit* nodeUnit() const { return nodeUnit_.get(); }
    KXNode* node() const { return node_.get(); }
    plat::Object* quorObject() override;
    KXAttributeObserving* attributeObservingController() override;

    // MARK: Playable
    bool isQuorPlaying() override;
    void quorStart(plat::Object* starter) override;
    void quorStop() override;
    void quorStartStartupMode(plat::Object* starter, int32_t startupMode) override;
    void quorStartAtRateStartupMode(plat::Object* starter, float rate, int32_t startupMode) override;
    plat::Object* quorStarter() override;
    double quorCurrentTime() override;
    void setQuorCurrentTime(double seconds) override;
    void quorStepForward() override;
    void quorStepBack() override;
    KXTimeRange quorPlayRange() override;
    void setQuorPlayRange(KXTimeRange range) override;
    double quorStartTime() override;
    void setQuorStartTime(double seconds) override;
    double quorDuration() override;
    uint32_t quorPlayCount() override;
    void setQuorPlayCount(uint32_t count) override;
    KXUID* quorPlayableObjectUID() override;
    std::string quorPlayableObjectName() override { return {}; }

    // MARK: Cel movie, frame rate
    uint32_t quorFrameCount() override;
    bool quorEraseWhenDone() override;
    void setQuorEraseWhenDone(bool flag) override;
    double quorFramesPerSecond() override;

    // MARK: Image
    plat::PlatformImage* image() override;
    plat::Rect imageRect() override;
    bool isImageComposite() override { return false; }
    KXCelMovieObjectFramesCache* framesCache() const { return framesCache_.get(); }

protected:
    ~KXCelMovieAttributesImplementation() override;

private:
    void KXCelMovieAttributesImplementation_recacheFrames();

    plat::Ref<KXNode> node_;
    plat::Ref<KXCelMovieNodeUnit> nodeUnit_;
    plat::Ref<KXCelMovieObjectFramesCache> framesCache_;
    bool isMovieStarted_ = false;
};
