// Serves KXHypertextLinkContainerAttributes for a node from its links unit. Made by the node's
// interface query through the unit's implementation class; it keeps what the node holds for the
// role (the unit's proxy), so it follows a replaced unit. Every operation but the lookup passes
// to the unit; the lookup climbs: the node's own links, then those of each ancestor that answers
// the interface (the card, which has none, is passed over).
#pragma once

#include "deckcore/model/KXHypertextLinkContainerAttributes.h"
#include "deckcore/node/KXNodeUnit.h"
#include "deckcore/util/objects/KXWeaklyReferencedObject.h"

class KXNode;
class KXHypertextLinksContainerNodeUnit;

class KXHypertextLinkContainerAttributesImplementation : public KXWeaklyReferencedObject,
                                                         public KXNodeUnitBasedQuorImplementationCreating,
                                                         public KXHypertextLinkContainerAttributes {
    QUOR_OBJECT(KXHypertextLinkContainerAttributesImplementation, KXWeaklyReferencedObject)
public:
    // Null unless `unit` is (or stands for) a links unit.
    static plat::Ref<plat::Object> quorImplementationWithNodeUnit(KXNode* node, plat::Object* unit);

    KXHypertextLinkContainerAttributesImplementation(plat::Object* unit, KXNode* node);

    KXNode* node() const { return node_.get(); }
    KXHypertextLinksContainerNodeUnit* nodeUnit() const;
    plat::Object* quorObject() override;
    KXAttributeObserving* attributeObservingController() override;

    std::vector<plat::Ref<KXHypertextLink>> allLinks() override;
    std::optional<std::vector<std::string>> allSortedTitles() override;
    KXHypertextLink* linkWithTitle(const std::string& title) override;
    KXHypertextLink* addLinkWithTitle(const std::string& title) override;
    void removeLinkWithTitle(const std::string& title) override;
    bool renameLinkWithTitle(const std::string& oldTitle, const std::string& newTitle) override;
    bool takeLinkWithTitleFromContainer(const std::string& title, KXHypertextLinkContainerAttributes* other) override;
    KXHypertextLink* hypertextLinkAtPositionInTextStartPosition(
        uint64_t position, std::u16string_view text, uint64_t* start) override;

protected:
    ~KXHypertextLinkContainerAttributesImplementation() override;

private:
    plat::Ref<KXNode> node_;
    plat::Ref<plat::Object> unit_;
};
