/*
 * Builds the record of one card change and announces its progress. Three factories fill in the
 * destination by card UID, by index or by old card id and mark the index fields they do not use as
 * not given. After that the stage is the part that observers follow, through one notification
 * before and one after it is stored.
 */
#include "deckcore/actions/KXNavigationOperation.h"

#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/NotificationCenter.h"

QUOR_DEFINE_CLASS(KXNavigationOperation, "KXNavigationOperation")

KXNavigationOperation::KXNavigationOperation() = default;
KXNavigationOperation::~KXNavigationOperation() = default;

plat::Ref<KXNavigationOperation> KXNavigationOperation::initWithDestinationStackURLDestinationCardUIDTransition(
    const std::string& stackURL, KXUID* cardUID, KXTransition* transition)
{
    auto operation = plat::make<KXNavigationOperation>();
    operation->destinationStackURL_ = stackURL;
    operation->destinationCardUID_ = cardUID;
    // The fields start at 0, which is a usable index, so those not used must be marked explicitly.
    operation->destinationCardIndex_ = KXNavigationOperationNotGiven;
    operation->destinationCardIdOldFileFormat_ = KXNavigationOperationNotGiven;
    operation->transition_ = transition;
    return operation;
}

plat::Ref<KXNavigationOperation> KXNavigationOperation::initWithDestinationStackURLDestinationCardIndexTransition(
    const std::string& stackURL, uint32_t cardIndex, KXTransition* transition)
{
    auto operation = plat::make<KXNavigationOperation>();
    operation->destinationStackURL_ = stackURL;
    // The card UID is left null here, which shows that the card is named by index.
    operation->destinationCardIndex_ = cardIndex;
    operation->destinationCardIdOldFileFormat_ = KXNavigationOperationNotGiven;
    operation->transition_ = transition;
    return operation;
}

plat::Ref<KXNavigationOperation>
KXNavigationOperation::initWithDestinationStackURLDestinationCardIdOldFileFormatTransition(
    const std::string& stackURL, int32_t cardId, KXTransition* transition)
{
    auto operation = plat::make<KXNavigationOperation>();
    operation->destinationStackURL_ = stackURL;
    operation->destinationCardIndex_ = KXNavigationOperationNotGiven;
    operation->destinationCardIdOldFileFormat_ = cardId;
    operation->transition_ = transition;
    return operation;
}

void KXNavigationOperation::setSourceCard(KXCard* card) { sourceCard_ = card; }
void KXNavigationOperation::setDestinationCard(KXCard* card) { destinationCard_ = card; }
void KXNavigationOperation::setDestinationStack(KXStack* stack) { destinationStack_ = stack; }

void KXNavigationOperation::setStagePostNotification(int32_t stage, bool post)
{
    // An observer may drop the last other reference to the operation during a notification; this
    // one keeps the object alive until both have been posted.
    plat::Ref<KXNavigationOperation> keep(this);
    // Posted before the store, so observers still read the old stage here and the new one in the
    // second notification. Without posting, the stage changes silently.
    if (post) willChangeStage();
    stage_ = stage;
    if (post) didChangeStage();
}

void KXNavigationOperation::willChangeStage()
{
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXNavigationOperationStageWillChangeNotification, this);
}

void KXNavigationOperation::didChangeStage()
{
    plat::NotificationCenter::defaultCenter().postNotificationName(
        KXNavigationOperationStageDidChangeNotification, this);
}
