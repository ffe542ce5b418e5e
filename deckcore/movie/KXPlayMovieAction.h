// The play-movie action: plays movies and live video on the card of the object that owns it. It
// holds two ordered lists of entries: movie entries (KXMoviePlaybackItem), each naming a movie
// object and how to play it, and live-video entries (KXLiveVideoPlaybackAttributes.h), each
// naming a live video object. A run starts every enabled entry at once (live video first) and
// finishes when every started movie has finished and no live video was started, or at a stop:
// live video plays until the action stops. Before a card shows, the action's primary set-up puts
// the first frames of its movies on the card.
//
// The action is also the node support of movies and live video that exist only in it (made from
// media and never placed), and the play-self action of movie and live video objects: autoplay and
// play-on-click add and remove entries through `addPlayableObject` and `removePlayableObject`.
//
// Stored form: the base's keys, "movies-EXConformedCollection" (the entries' dictionaries),
// "liveVideos-EXConformedCollection" and "EXCodingVersion" (520). Older actions may carry
// "showLiveVideo", which loads without effect. Exchange XML: "actPlayMovie", holding a
// "movieSettings" element per movie entry, a "liveVideoSettings" element per live-video entry,
// then the "objMovie" element of each movie and the "objLiveVideo" element of each live video
// that lives only in the action.
//
// Main thread only.
#pragma once

#include "deckcore/actions/KXMergeableActions.h"
#include "deckcore/movie/KXLiveVideoPlaybackAttributes.h"
#include "deckcore/movie/KXMoviePlaybackItem.h"
#include "deckcore/node/KXNodeSupport.h"

#include <vector>

class KXCard;
class KXMovieObject;

// The attributes announced when a list of entries is replaced.
class KXPlayMovieMoviesAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXPlayMovieLiveVideosAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

// The interface of actions that play movies.
class KXPlayMovieActionAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXPlayMovieActionAttributes() = default;
    virtual std::vector<plat::Ref<KXMoviePlaybackItem>> movies() = 0;
    virtual void setMovies(std::vector<plat::Ref<KXMoviePlaybackItem>> movies) = 0;
};

class KXPlayMovieAction : public KXToDoAction,
                          public KXMergeableAction,
                          public KXPlaybackItemSupport,
                          public KXPlayMovieActionAttributes,
                          public KXNodeSupport {
    QUOR_OBJECT(KXPlayMovieAction, KXToDoAction)
public:
    KXPlayMovieAction() = default;

    static constexpr float currentStoreVersion = 520;

    // MARK: Entries

    // Verified first when needed (entries whose movie object is gone are dropped).
    std::vector<plat::Ref<KXMoviePlaybackItem>> movies() override;
    // Undoable "Set Movies" (nothing for the list held), announced as a change of the list and
    // of the action's validity.
    void setMovies(std::vector<plat::Ref<KXMoviePlaybackItem>> movies) override;
    void addMovie(KXMoviePlaybackItem* item);
    // Removes every equal entry.
    void removeMovie(KXMoviePlaybackItem* item);
    std::vector<plat::Ref<KXMoviePlaybackItem>> enabledMovies();
    // Live-video entries (each answers KXLiveVideoPlaybackAttributes).
    const std::vector<plat::Ref<plat::Object>>& liveVideos() const { return liveVideos_; }
    // Undoable "Set Live Videos" (nothing for the list held), announced as a change of the list
    // and of the action's validity. Objects that are no live-video entries are left out.
    void setLiveVideos(std::vector<plat::Ref<plat::Object>> liveVideos);
    void addLiveVideo(plat::Object* item);
    // Removes the entry (entries are equal only to themselves).
    void removeLiveVideo(plat::Object* item);
    std::vector<plat::Ref<plat::Object>> enabledLiveObjects();
    float storeVersion() const { return storeVersion_; }

    // The UIDs of the objects the action plays: the movies', then the live videos'.
    std::vector<plat::Ref<KXUID>> quorSelectedUIDs();
    // A movie or live video object gets an enabled entry (one undo step); an object already
    // played, or of another kind, changes nothing.
    void addPlayableObject(plat::Object* object);
    void removePlayableObject(plat::Object* object);

    // At least one enabled entry.
    bool isValid() const override;
    // The media of the entries (each once, and counted).
    std::vector<plat::Ref<KXUID>> mediaUIDs();
    std::vector<plat::Ref<KXUID>> ownedMediaUIDs();

    // MARK: Running

    bool canBeStopped() const override { return true; }
    bool wantsSaveAfterRemove() const override { return false; }
    bool supportedInIPad() const override { return true; }
    void startInContext(KXActionExecutionContext* context) override;
    // Stops the playing movies; the run's finish is posted once.
    void stop(plat::Object* sender) override;
    void performPrimarySetupOnCardActionExecutionContext(KXCard* card, KXActionExecutionContext* context) override;
    void didConnectToDocument() override;
    void willDisconnectFromDocument() override;
    // The entries started by the current run and not finished.
    const std::vector<plat::Ref<KXMoviePlaybackItem>>& currentlyPlayingMovies() const { return playing_; }
    const std::vector<plat::Ref<plat::Object>>& currentlyPlayingLiveVideos() const { return playingLive_; }

    // MARK: KXPlaybackItemSupport

    KXAttributeNotificationCenter* itemAttributeNotificationCenter() override;
    KXCard* cardForAction() override { return card(); }
    KXStack* stackForAction() override { return stack(); }
    plat::Object* objectForAction() override { return quorObject(); }
    KXNodeSupport* nodeSupportForMovie() override { return this; }
    plat::UndoManager* playbackItemUndoManager() override { return KXAction::undoManager(); }
    void moviePlaybackDidFinish(plat::Object* item) override;

    // MARK: KXNodeSupport (movies living in the action)

    plat::UndoManager* undoManager() override { return KXAction::undoManager(); }
    plat::Object* scriptController() override { return nullptr; }
    plat::Object* delegate() override { return nullptr; }
    plat::Object* cardGroupController() override { return nullptr; }
    bool isAttributesNotificationPostingDisabled() override { return false; }

    // MARK: Flattening

    // Widens the range of an own entry for the same movie, or takes a copy of the other's entry;
    // entries of replaced objects are skipped.
    void mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(KXAction* other,
        const std::vector<std::string>* replaced, const std::vector<std::string>& byPriority,
        KXUID* imageObject) override;
    // Without the entries of the replaced objects; null when none is left.
    plat::Ref<KXAction> copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority,
        KXUID* imageObject) const override;

    // MARK: Exchange and web export

    const char* XMLElementName() const override { return "actPlayMovie"; }
    bool canBeStoredAsXMLElement() const override { return true; }
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    // One plain entry for a "mediaObjectId" the element names, then one entry for each
    // "movieSettings" but those naming an object the action plays already.
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    // Fade-outs and volumes the electronic book cannot play, panoramas, VR movies and live video:
    // the localized texts of the "Export" table, each once.
    plat::Value HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType) override;
    bool hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType) override;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

    // Observer of the entries' enabled flags.
    void playbackItemEnabledDidChange(KXAttributeNotification* notification);

protected:
    ~KXPlayMovieAction() override;

private:
    friend struct KXPlayMovieActionStoring;
    void setMoviesWithoutUndo(std::vector<plat::Ref<KXMoviePlaybackItem>> movies);
    void setLiveVideosWithoutUndo(std::vector<plat::Ref<plat::Object>> liveVideos);
    void verifyMoviePlaybackItems();
    void postListChange(uint32_t change, const plat::Protocol& list);
    // The keys of the features the export cannot play, in their order.
    std::vector<std::string> unsupportedHTML5FeatureKeys(const std::string& documentType, bool firstOnly);

    std::vector<plat::Ref<KXMoviePlaybackItem>> movies_;
    std::vector<plat::Ref<plat::Object>> liveVideos_;
    std::vector<plat::Ref<KXMoviePlaybackItem>> playing_;
    std::vector<plat::Ref<plat::Object>> playingLive_;
    bool needVerifyMovies_ = false;
    // Started and not finished yet: each start posts one finish.
    bool running_ = false;
    float storeVersion_ = currentStoreVersion;
};
