// The card's share of playing: temporary children, the start of a presentation, and hearing the
// card views change cards while the card is in a stack.
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Class.h"

namespace {

// Posted by the card views (object: the card view) around showing another card.
constexpr const char* kCardViewWillChange = "KXCurrentCardInCardViewWillChange";
constexpr const char* kCardViewDidChange = "KXCurrentCardInCardViewDidChange";

} // namespace

KXCard::KXCard() = default;

KXCard::~KXCard()
{
    if (observesCardViews_) plat::NotificationCenter::defaultCenter().removeObserver(this);
    // The controller may outlive the card (a caller holding it): it no longer has an owner.
    if (animationControllerInterface_) animationControllerInterface_->setOwner(nullptr);
}

KXAnimationControllerInterface* KXCard::animationControllerInterface()
{
    // Made when first asked for: most cards of a stack are never played. The controller belongs
    // to the animation kind, above the card: it is made by its class name.
    if (!animationController_) {
        static const plat::Class* controllerClass = plat::Class::named("KXAnimationController");
        animationController_ = controllerClass ? controllerClass->make() : nullptr;
        animationControllerInterface_ = plat::query<KXAnimationControllerInterface>(animationController_.get());
        QUOR_ASSERT(animationControllerInterface_, "the animation controller class is registered");
        animationControllerInterface_->setOwner(this);
    }
    return animationControllerInterface_;
}

// MARK: Temporary children

void KXCard::insertTemporaryQuorChildAtIndex(KXNode* child, size_t index)
{
    if (!child) return;
    plat::Ref<KXNode> keep(child);
    child->setTemporary(true);
    insertQuorChildAtIndex(child, index);
    if (auto* stack = plat::objectCast<KXStack>(this->stack())) stack->registerTemporaryObject(child);
}

void KXCard::addTemporaryQuorChild(KXNode* child) { insertTemporaryQuorChildAtIndex(child, quorCount()); }

void KXCard::removeQuorChild(KXNode* child)
{
    if (!child) return;
    plat::Ref<KXNode> keep(child);
    if (child->isTemporary())
        if (auto* stack = plat::objectCast<KXStack>(this->stack())) stack->unregisterTemporaryObject(child);
    KXVisualUserObject::removeQuorChild(child);
}

// MARK: Presentation

void KXCard::cardPresentationWillStart() { animationControllerInterface()->presentationIsStarting(); }

void KXCard::didConnectToParent()
{
    KXVisualUserObject::didConnectToParent();
    if (observesCardViews_) return;
    observesCardViews_ = true;
    auto& center = plat::NotificationCenter::defaultCenter();
    center.addObserver(
        this, [this](const plat::Notification& note) { currentCardInCardViewWillChange(note); }, kCardViewWillChange,
        nullptr);
    center.addObserver(
        this, [this](const plat::Notification& note) { currentCardInCardViewDidChange(note); }, kCardViewDidChange,
        nullptr);
}

void KXCard::willDisconnectFromParent()
{
    if (observesCardViews_) {
        auto& center = plat::NotificationCenter::defaultCenter();
        center.removeObserver(this, kCardViewWillChange, nullptr);
        center.removeObserver(this, kCardViewDidChange, nullptr);
        observesCardViews_ = false;
    }
    KXVisualUserObject::willDisconnectFromParent();
}

void KXCard::currentCardInCardViewWillChange(const plat::Notification&) { stopLoadingWebPageObjects(); }

void KXCard::currentCardInCardViewDidChange(const plat::Notification& notification)
{
    // The card view is above the model: its card is read through its "card" key.
    plat::Object* view = notification.object();
    if (view && view->valueForKey("card").asObject() == this) startLoadingWebPageObjects();
}
