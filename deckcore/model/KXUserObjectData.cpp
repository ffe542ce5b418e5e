/*
 * Holds a user object's stored values and ties them to its actor. The class table gives each value
 * its key for coding, and the key list at the end decides which of them a save adds to those of
 * the base class. The data keeps the actor alive while the actor only points back, so replacing an
 * actor or freeing the data has to clear that pointer. Questions about the object itself go to the
 * owner of the data, cast to the interface needed, and get an empty answer without one.
 */
#include "deckcore/model/KXUserObjectData.h"

#include "deckcore/model/KXUserObject.h"
#include "deckcore/node/KXNodeDataProvider.h"

namespace {

plat::Value nodesValue(const std::vector<plat::Ref<KXNode>>& nodes)
{
    plat::Array array;
    array.reserve(nodes.size());
    for (const auto& node : nodes) array.emplace_back(node);
    return plat::Value(std::move(array));
}

} // namespace

QUOR_DEFINE_CLASS(KXUserObjectData, "KXUserObjectData", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXUserObjectData(); });
    c.adopt(KXActorOwner::protocol());
    c.property("UID", &KXUserObjectData::UID, &KXUserObjectData::setUID);
    c.property("actor", &KXUserObjectData::userObjectActor, &KXUserObjectData::setActor);
    // Coding reads storedCursor, not cursor(), so that a save does not create media as a side
    // effect.
    c.key<KXUserObjectData>(
        "cursor", [](const KXUserObjectData& d) { return d.storedCursor(); },
        [](KXUserObjectData& d, KXCursor* cursor) { d.setCursor(cursor); });
    // No name is stored as no key at all.
    c.key<KXUserObjectData>(
        KXUserObjectNameSerializationKey,
        [](const KXUserObjectData& d) { return d.name().empty() ? plat::Value() : plat::Value(d.name()); },
        [](KXUserObjectData& d, const plat::Value& name) { d.setName(plat::fromValue<std::string>(name)); });
    c.property("usingTemplateName", &KXUserObjectData::usingTemplateName, &KXUserObjectData::setUsingTemplateName);
    c.key<KXUserObjectData>(
        "comments",
        [](const KXUserObjectData& d) { return d.comments().empty() ? plat::Value() : plat::Value(d.comments()); },
        [](KXUserObjectData& d, const plat::Value& comments) {
            d.setComments(plat::fromValue<std::string>(comments));
        });
    // Called by selector; a missing argument counts as a null generator, and the enumeration is
    // flattened into an array.
    c.addMethod(plat::Sel("enumeratorForGenerator:"), plat::MethodSignature { "", 1, false },
        [](plat::Object& self, std::span<const plat::Value> args) {
            plat::Object* generator = args.empty() ? nullptr : args[0].asObject();
            return nodesValue(static_cast<KXUserObjectData&>(self).enumeratorForGenerator(generator).allObjects());
        });
})

KXUserObjectData::KXUserObjectData()
    : uid_(KXUID::UID())
{
    // Null gets past the early return in setActor, so new data receives an empty actor already
    // owned by it.
    setActor(nullptr);
}

KXUserObjectData::~KXUserObjectData()
{
    // The actor may outlive its owner (an undo step keeps it): it must not ask a freed one.
    if (actor_) actor_->setOwner(nullptr);
}

void KXUserObjectData::setUID(KXUID* uid)
{
    // An object always has an identity: a stored dictionary without one keeps the new one.
    if (uid) uid_ = uid;
}

void KXUserObjectData::setActor(KXUserObjectActor* actor)
{
    if (actor && actor == actor_.get()) return;
    // Only an owner that is still this data is cleared: an actor since handed to other data keeps
    // its new owner.
    if (actor_ && actor_->owner() == this) actor_->setOwner(nullptr);
    // An object always has an actor: a stored one that could not be made leaves an empty one,
    // which is what a save then writes, and what reads back.
    actor_ = actor ? plat::Ref<KXUserObjectActor>(actor) : KXUserObjectActor::makeActor();
    // makeActor gives null when the actor class is not registered, hence this test and the one in
    // the destructor.
    if (actor_) actor_->setOwner(this);
}

KXCursor* KXUserObjectData::cursor()
{
    // The media is kept in the cursor itself, so the next read finds it and makes no second one.
    if (cursor_ && !cursor_->imageMedia() && cursor_->image())
        cursor_->setImageMedia(KXNewMedia::mediaWithImage(cursor_->image()).get());
    return cursor_.get();
}

plat::Ref<plat::Object> KXUserObjectData::copyObject() const
{
    plat::Ref<plat::Object> copy = KXNodeData::copyObject();
    // The base copy carries the same values, so the new identifier is set afterwards; setUID takes
    // its own reference before the temporary one ends.
    if (auto* data = plat::objectCast<KXUserObjectData>(copy.get())) data->setUID(KXUID::UID().get());
    return copy;
}

KXNode* KXUserObjectData::quorObjectForActor(KXUserObjectActor*)
{
    // The argument is not needed: any object using this data will do, and a null owner simply
    // fails the cast.
    auto* owner = dynamic_cast<KXNodeDataOwner*>(this->owner());
    return owner ? owner->anyOwningObjectForNodeData(this) : nullptr;
}

std::vector<plat::Ref<KXUserObjectActor>> KXUserObjectData::otherActorsFromGroup(KXUserObjectActor* actor)
{
    auto* owner = dynamic_cast<KXActorOwner*>(this->owner());
    return owner ? owner->otherActorsFromGroup(actor) : std::vector<plat::Ref<KXUserObjectActor>>();
}

KXNodeEnumerator KXUserObjectData::enumeratorForGenerator(plat::Object* generator)
{
    auto* owner = dynamic_cast<KXNodeDataOwner*>(this->owner());
    // Data that no object uses has no scope to search, so the generator gets an empty enumeration.
    if (!owner || owner->objectsWithNodeDataUID(nodeDataUID()).empty()) return {};
    KXNode* object = owner->anyOwningObjectForNodeData(this);
    if (!object) return {};
    KXNode* scope = object;
    // The widest scope wins: stack, then card, then the object alone, which also serves an object
    // without this interface.
    if (auto* support = plat::query<KXUserObjectSupport>(object)) {
        if (KXNode* stack = support->stack())
            scope = stack;
        else if (KXNode* card = support->card())
            scope = card;
    }
    return scope->enumeratorForGenerator(generator);
}

// Style coding returns before the base class is asked, so its keys, the cursor and the template
// flag are left out as well.
std::vector<std::string> KXUserObjectData::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    // Under style copying the identity, name, actions and comments stay where they are.
    if (EXIsObjectStyleCoding(context)) return {};
    std::vector<std::string> keys = KXNodeData::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(
        keys, { "UID", "actor", "cursor", KXUserObjectNameSerializationKey, "usingTemplateName", "comments" });
    return keys;
}
