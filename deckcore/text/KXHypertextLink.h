// A hypertext link: a named piece of text with actions of its own. Its title is the text it
// stands for (never empty); its actor (never absent) holds the actions to run, by event, above
// all on a click. A link belongs to one container unit (KXHypertextLinksContainerNodeUnit, not
// retained), which is also its actor's owner: `setContainer` sets both, so the actor reaches the
// object that acts for the link through the container.
//
// Stored keys: "title" and "actor" (the actor's stored dictionary). The container and the import
// notes are not stored. Everything an action asks of its object (stack, card, document, actions
// and observing support) is answered by the object that acts for the link: one of the container's
// host nodes, preferably the one on the current card.
//
// Main thread only.
#pragma once

#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXHTML5ExportSupport.h"
#include "deckcore/node/KXUserObjectSupport.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/runtime/Object.h"

#include <string>

class KXActor;
class KXActionEvent;
class KXHypertextLinksContainerNodeUnit;

class KXHypertextLink : public plat::Object,
                        public KXUserObjectSupport,
                        public EXKeyValueCoding,
                        public KXImportUserInfoContainer,
                        public KXHTML5ExportSupport {
    QUOR_OBJECT(KXHypertextLink, plat::Object)
public:
    // The interface of links ("KXHypertextLink", like the class): `title` and `container`.
    QUOR_PROTOCOL_DECL()

    // Null when the title is empty or there is no actor. The actor's owner is not set.
    static plat::Ref<KXHypertextLink> linkWithTitleActorContainer(
        const std::string& title, KXActor* actor, KXHypertextLinksContainerNodeUnit* container);
    // A link with a new empty actor and no container.
    explicit KXHypertextLink(std::string title);
    // For the stored form only: the loader fills in title and actor.
    KXHypertextLink();

    const std::string& title() const { return title_; }
    KXActor* actor() const { return actor_.get(); }
    KXHypertextLinksContainerNodeUnit* container() const;
    // Also makes the container the actor's owner (none for none).
    void setContainer(KXHypertextLinksContainerNodeUnit* container);

    // A new link from the stored form: same title, a copy of the actor, no container.
    plat::Ref<plat::Object> copyObject() const override;
    plat::Ref<KXHypertextLink> copy() const { return plat::objectCast<KXHypertextLink>(copyObject()); }

    // Every action type on every event.
    bool supportsActionTypeForEvent(const std::string& actionType, const KXActionEvent* event) const;

    // MARK: Where the link stands (asked of the object that acts for it)
    // That object: the container's answer for the actor; null without container or host node.
    KXNode* actingObject() const;
    KXNode* stack() override;
    // The current card of the document.
    KXNode* card() override;
    plat::Object* document() override;
    KXUniqueNameGenerator* uniqueNameGenerator() override;

    // KXActor: the link's actor. The action, media-copy, observing and node-support interfaces:
    // the acting object's. Anything else: the link when it adopts the interface.
    plat::Object* queryQuorInterface(const plat::Protocol& protocol) override;

    // MARK: Import notes
    void setUserInfoForKey(const plat::Value& value, const std::string& key) override;
    plat::Value userInfoForKey(const std::string& key) override;
    void cleanupUserInfo() override;

    // MARK: Web export
    // {"title", "click": the click actions' dictionaries}; null when no click action exports.
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    // Whether one of the actions can be exported to the document type.
    bool canBeExportedToHTML5DocumentType(const std::string& documentType) override;
    bool hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType) override;
    // Null when nothing is unsupported, else an array of texts (each once).
    plat::Value HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType) override;
    // The first description an action gives, in action order; empty for none.
    std::string HTML5UnsupportedFunctionalityDescription() override;
    bool shouldBeExportedAsImage() override { return false; }

    // MARK: Storing
    // "title", "actor".
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    const plat::Class* extraClassWithFixedStoringKeys() const override;
    // Loading fills title and actor; a stored actor that is not one is none.
    void setTitle(const std::string& title) { title_ = title; }
    void setActor(KXActor* actor);

protected:
    ~KXHypertextLink() override;

private:
    std::string title_;
    plat::Ref<KXActor> actor_;
    plat::WeakRef<KXHypertextLinksContainerNodeUnit> container_;
    plat::Dictionary userInfo_;
};
