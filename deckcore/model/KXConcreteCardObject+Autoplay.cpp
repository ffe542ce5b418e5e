// Autoplay: a playable card object plays itself when its card is arrived at, through the card's
// play-self action for the autoplay event (KXAutoplayActions.h reaches that action).
#include "deckcore/model/KXAutoplayActions.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXConcreteCardObject.h"

namespace {

KXAutoplayActions& installed()
{
    static KXAutoplayActions actions;
    return actions;
}

} // namespace

void KXSetAutoplayActions(KXAutoplayActions actions) { installed() = actions; }
const KXAutoplayActions& KXInstalledAutoplayActions() { return installed(); }

namespace {

// The object's card when it plays itself at all (a playable kind with a play-self action type).
KXNode* autoplayCard(KXConcreteCardObject* object, std::string& type)
{
    if (!object->conformsToProtocol(KXPlayableObjectAttributes::protocol())) return nullptr;
    type = object->playSelfActionType();
    KXNode* parent = object->quorParent();
    if (type.empty() || !plat::objectCast<KXCard>(parent)) return nullptr;
    return parent;
}

} // namespace

bool KXConcreteCardObject::isAutoplayed() { return isDefaultQuorPlayedOnActionEvent(autoPlayActionEvent()); }

void KXConcreteCardObject::setAutoplayed(bool flag) { setDefaultQuorPlayedOnActionEvent(flag, autoPlayActionEvent()); }

bool KXConcreteCardObject::isDefaultQuorPlayedOnActionEvent(const std::string& eventType)
{
    std::string type;
    KXNode* card = autoplayCard(this, type);
    const KXAutoplayActions& actions = installed();
    return card && actions.isPlayed && actions.isPlayed(card, type, eventType, this);
}

void KXConcreteCardObject::setDefaultQuorPlayedOnActionEvent(bool flag, const std::string& eventType)
{
    std::string type;
    KXNode* card = autoplayCard(this, type);
    const KXAutoplayActions& actions = installed();
    if (!card || !actions.setPlayed || flag == isDefaultQuorPlayedOnActionEvent(eventType)) return;
    plat::Ref<KXConcreteCardObject> keep(this);
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXAutoplayAttribute::protocol());
    actions.setPlayed(card, type, eventType, this, flag);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXAutoplayAttribute::protocol());
}

void KXConcreteCardObject::didAddToParent()
{
    KXCardObject::didAddToParent();
    if (!isTemporary()) setAutoplayed(true);
}

void KXConcreteCardObject::willRemoveFromParent()
{
    KXCardObject::willRemoveFromParent();
    if (!isTemporary()) setAutoplayed(false);
}
