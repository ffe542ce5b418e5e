// The play-animation action: hands its animation to the animation controller of its card, for the
// object that carries the action, and finishes when that playback ends (at once when nothing
// plays or the animation plays clones). It does not hold the action queue (asynchronous). In
// limited mode an endless loop plays once (a copy; the stored animation keeps its mode).
//
// One finish per run, however the run ends: the playback's end, a stop (which stops the
// playback, whose end then finishes nothing more), or a stop after the end. A run that plays
// clones finishes at its start and follows nothing afterwards.
//
// Stored key "animation" (after the base's); exchange element "actPlayAnimation" with the
// animation's element and an "animatedObject" element holding the object's
// (KXPlayAnimationAction+Export.cpp); web dictionary type "KXAnimationAction" with the timed
// points of the path and the playback values, and notes on what the web player cannot do.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/util/objects/KXMediaCopySupport.h"

class KXActionExecutionContext;
class KXAnimation;
class KXConcreteCardObject;
namespace plat {
class Notification;
}

class KXPlayAnimationAction : public KXToDoAction, public KXMediaCopySupport {
    QUOR_OBJECT(KXPlayAnimationAction, KXToDoAction)
public:
    KXPlayAnimationAction();

    KXAnimation* animation() const { return animation_.get(); }
    // A plain set, without undo or change notice.
    void setAnimation(KXAnimation* animation);
    // The animation the controller plays for the current run, or null.
    KXAnimation* playingAnimation() const { return playingAnimation_.get(); }

    // An animation with an animated object.
    bool isValid() const override;
    bool canBeStopped() const override { return true; }
    bool wantsSaveAfterRemove() const override { return false; }
    bool supportedInIPad() const override { return true; }

    void startInContext(KXActionExecutionContext* context) override;
    void stop(plat::Object* sender) override;
    // The playing animation's end notice.
    void animationPlaybackDidEnd(const plat::Notification& notification);

    // The animated object's own media (none when it tells none).
    std::vector<plat::Ref<KXUID>> mediaUIDs() override { return ownedMediaUIDs(); }
    std::vector<plat::Ref<KXUID>> ownedMediaUIDs() override;

    // MARK: Exchange XML and web export (KXPlayAnimationAction+Export.cpp)
    const char* XMLElementName() const override { return "actPlayAnimation"; }
    bool canBeStoredAsXMLElement() const override { return true; }
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    bool hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType) override;
    plat::Value HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType) override;
    // The exchange element of a card object of the kinds the tablet knows, and such an object
    // read from one (null for an unknown kind).
    static KXXMLElement XMLElementOfAnimatedObject(KXConcreteCardObject* object, plat::Object* context);
    static plat::Ref<KXConcreteCardObject> animatedObjectFromXMLElement(
        const KXXMLElement& element, plat::Object* context);

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXPlayAnimationAction() override;

private:
    void stopObservingPlayback();
    void finishRun();

    plat::Ref<KXAnimation> animation_;
    plat::Ref<KXAnimation> playingAnimation_;
    plat::Ref<KXActionExecutionContext> context_;
    // The current run has not posted its finish yet.
    bool runIsOpen_ = false;
};
