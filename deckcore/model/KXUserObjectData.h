// The stored attributes of every user object (stack, card, card object): its identifier, actor,
// cursor, name with the template flag, and comments. The data classes of the object kinds
// derive from it. Like all node data it holds values only: it registers no undo and posts
// nothing (the object's setters do), and when a card group shares it, every object of the group
// sees the same values.
#pragma once

#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXUserObjectActor.h"
#include "deckcore/node/KXNodeData.h"
#include "deckcore/node/KXNodeEnumerator.h"
#include "deckcore/node/KXUniqueNameGenerator.h"

#include <optional>
#include <string>

class KXActor;
class KXUserObject;

inline constexpr const char* KXUserObjectNameSerializationKey = "name";

class KXUserObjectData : public KXNodeData, public KXActorOwner {
    QUOR_OBJECT(KXUserObjectData, KXNodeData)
public:
    KXUserObjectData();

    // The owning object's identifier; a fresh one for new data and for copies.
    KXUID* UID() const { return uid_.get(); }
    void setUID(KXUID* uid);

    // Never absent (null gives a new empty actor); owned by this data, a replaced actor loses its
    // owner. `actor` answers it as the actions engine's actor (KXUserObject+Actor.cpp, in
    // deckcore/actions).
    KXUserObjectActor* userObjectActor() const { return actor_.get(); }
    KXActor* actor() const;
    void setActor(KXUserObjectActor* actor);

    // A cursor that has a picture but no media for it yet gets one on first read.
    KXCursor* cursor();
    KXCursor* storedCursor() const { return cursor_.get(); }
    void setCursor(KXCursor* cursor) { cursor_ = cursor; }

    // Empty when the object has no name.
    const std::string& name() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    bool usingTemplateName() const { return usingTemplateName_; }
    void setUsingTemplateName(bool flag) { usingTemplateName_ = flag; }

    // Never stored.
    KXUniqueNameGenerator* nameGenerator() const { return nameGenerator_.get(); }
    void setNameGenerator(KXUniqueNameGenerator* generator) { nameGenerator_ = generator; }
    const std::optional<std::string>& preferredNameTemplate() const { return preferredNameTemplate_; }
    void setPreferredNameTemplate(std::optional<std::string> nameTemplate)
    {
        preferredNameTemplate_ = std::move(nameTemplate);
    }
    const std::optional<plat::Dictionary>& attributeToNotificationMap() const { return attributeToNotificationMap_; }
    void setAttributeToNotificationMap(std::optional<plat::Dictionary> map)
    {
        attributeToNotificationMap_ = std::move(map);
    }

    const std::string& comments() const { return comments_; }
    void setComments(const std::string& comments) { comments_ = comments; }

    // A copy keeps the node-data identifier and gets an object identifier of its own.
    plat::Ref<plat::Object> copyObject() const override;

    // KXActorOwner, through the owner of the data (null without one).
    KXNode* quorObjectForActor(KXUserObjectActor* actor) override;
    std::vector<plat::Ref<KXUserObjectActor>> otherActorsFromGroup(KXUserObjectActor* actor) override;

    // The items a name generator of this data looks among: every object of the stack of an
    // object that uses the data (of its card when it is on none, else of the object alone);
    // nothing while no object uses it.
    KXNodeEnumerator enumeratorForGenerator(plat::Object* generator);

    // Told when the owning object enters or leaves a document; kinds whose data must react
    // override them.
    virtual void didAddOwningObjectToDocument(KXUserObject* object) { }
    virtual void willRemoveOwningObjectFromDocument(KXUserObject* object) { }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXUserObjectData() override;

private:
    plat::Ref<KXUID> uid_;
    plat::Ref<KXUserObjectActor> actor_;
    plat::Ref<KXCursor> cursor_;
    std::string name_;
    bool usingTemplateName_ = false;
    plat::Ref<KXUniqueNameGenerator> nameGenerator_;
    std::optional<std::string> preferredNameTemplate_;
    std::optional<plat::Dictionary> attributeToNotificationMap_;
    std::string comments_;
};
