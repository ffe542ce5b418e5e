// One change of card: where to go (a stack URL or an open stack, and a card by UID, by index or
// by its card id in the older stack format), with which transition, and how far the change has
// come (its stage, 0 to 14). The document's navigation controller owns the running operation
// and moves it through its stages; each stage change posts
// "KXNavigationOperationStageWillChangeNotification" and
// "KXNavigationOperationStageDidChangeNotification" (object = the operation).
//
// Stages: 0 created; 1 waiting for the leave actions; 2 deciding whether to ask about saving;
// 3-6 asking and saving; 7 deciding whether the destination is open elsewhere; 8-10 telling the
// user and bringing its window forward; 11 moving (the card is found); 12 the player performs
// the change; 13 finished; 14 cancelled.
//
// The source card's two transforms (user space to its view, and its view to the window) are
// taken when the operation starts or the window changes, so that a transition can place the
// card being left. Main thread only.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"

#include <cstdint>
#include <string>

class KXCard;
class KXDocument;
class KXStack;
class KXTransition;
class KXUID;

inline constexpr const char* KXNavigationOperationStageWillChangeNotification
    = "KXNavigationOperationStageWillChangeNotification";
inline constexpr const char* KXNavigationOperationStageDidChangeNotification
    = "KXNavigationOperationStageDidChangeNotification";
inline constexpr const char* KXNavigationOperationActionKey = "KXNavigationOperationActionKey";
// The value of a card index or old card id that is not given.
inline constexpr int64_t KXNavigationOperationNotGiven = 2147483647;

class KXNavigationOperation : public plat::Object {
    QUOR_OBJECT(KXNavigationOperation, plat::Object)
public:
    KXNavigationOperation();
    // The three ways of naming the destination card; the other two index fields are "not given".
    static plat::Ref<KXNavigationOperation> initWithDestinationStackURLDestinationCardUIDTransition(
        const std::string& stackURL, KXUID* cardUID, KXTransition* transition);
    static plat::Ref<KXNavigationOperation> initWithDestinationStackURLDestinationCardIndexTransition(
        const std::string& stackURL, uint32_t cardIndex, KXTransition* transition);
    static plat::Ref<KXNavigationOperation> initWithDestinationStackURLDestinationCardIdOldFileFormatTransition(
        const std::string& stackURL, int32_t cardId, KXTransition* transition);

    const std::string& destinationStackURL() const { return destinationStackURL_; }
    KXUID* destinationCardUID() const { return destinationCardUID_.get(); }
    int64_t destinationCardIndex() const { return destinationCardIndex_; }
    int64_t destinationCardIdOldFileFormat() const { return destinationCardIdOldFileFormat_; }
    KXTransition* transition() const { return transition_.get(); }

    const std::string& sourceStackURL() const { return sourceStackURL_; }
    void setSourceStackURL(const std::string& url) { sourceStackURL_ = url; }
    // The document the operation leaves. Its accessors belong to the document's floor
    // (KXNavigationOperation+SourceDocument.cpp): operations are made by the actions, below it.
    KXDocument* sourceDocument() const;
    void setSourceDocument(KXDocument* document);
    KXCard* sourceCard() const { return sourceCard_.get(); }
    void setSourceCard(KXCard* card);
    KXCard* destinationCard() const { return destinationCard_.get(); }
    void setDestinationCard(KXCard* card);
    KXStack* destinationStack() const { return destinationStack_.get(); }
    void setDestinationStack(KXStack* stack);
    const plat::AffineTransform& sourceCardUserSpaceToViewSpaceTransform() const { return userSpaceToView_; }
    void setSourceCardUserSpaceToViewSpaceTransform(const plat::AffineTransform& t) { userSpaceToView_ = t; }
    const plat::AffineTransform& sourceCardViewTransform() const { return viewToWindow_; }
    void setSourceCardViewTransform(const plat::AffineTransform& t) { viewToWindow_ = t; }
    bool shouldReopenDocumentIfSoureIsDestination() const { return reopen_; }
    void setShouldReopenDocumentIfSoureIsDestination(bool flag) { reopen_ = flag; }
    bool shouldOpenUntitledDocument() const { return openUntitled_; }
    void setShouldOpenUntitledDocument(bool flag) { openUntitled_ = flag; }
    bool ignoresSlideshow() const { return ignoresSlideshow_; }
    void setIgnoresSlideshow(bool flag) { ignoresSlideshow_ = flag; }
    const plat::Dictionary& userInfo() const { return userInfo_; }
    void setUserInfo(plat::Dictionary info) { userInfo_ = std::move(info); }

    int32_t stage() const { return stage_; }
    // Posts the will-change notice, stores, posts the did-change notice (also for the same stage).
    void setStage(int32_t stage) { setStagePostNotification(stage, true); }
    void setStagePostNotification(int32_t stage, bool post);
    void willChangeStage();
    void didChangeStage();

protected:
    ~KXNavigationOperation() override;

private:
    std::string sourceStackURL_, destinationStackURL_;
    plat::Ref<KXUID> destinationCardUID_;
    int64_t destinationCardIndex_ = 0;
    int64_t destinationCardIdOldFileFormat_ = 0;
    plat::Ref<KXCard> destinationCard_, sourceCard_;
    plat::Ref<KXStack> destinationStack_;
    plat::Ref<plat::Object> sourceDocument_;
    plat::Ref<KXTransition> transition_;
    plat::Dictionary userInfo_;
    plat::AffineTransform userSpaceToView_, viewToWindow_;
    int32_t stage_ = 0;
    bool reopen_ = false, openUntitled_ = false, ignoresSlideshow_ = false;
};
