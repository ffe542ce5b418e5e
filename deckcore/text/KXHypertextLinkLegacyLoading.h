// Reads hypertext links that older documents kept in an object's node data, under
// "hypertextLinkContainer" (a dictionary naming an older container class, with an array of
// {"title", "actor"} under "links-EXConformedCollection"), into the object's links unit.
//
// The node takes the stored value out of its node data while loading and hands it to a loader
// for itself, made by the factory this layer installs when its library loads
// (deckcore/node/KXHypertextLinkLegacyLoader.h).
// Entries are added in stored order, through the unit's add; those without a title or with an
// unreadable actor are skipped. A loader stores nothing: saved again, the links are in the unit.
#pragma once

#include "deckcore/node/KXHypertextLinkLegacyLoader.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/runtime/Object.h"

class KXHypertextLinkLegacyLoading : public plat::Object, public EXKeyValueCoding, public KXHypertextLinkLegacyLoader {
    QUOR_OBJECT(KXHypertextLinkLegacyLoading, plat::Object)
public:
    // Null for no object.
    static plat::Ref<KXHypertextLinkLegacyLoading> loaderWithQuorObject(plat::Object* object);
    explicit KXHypertextLinkLegacyLoading(plat::Object* object);

    plat::Object* quorObject() const { return quorObject_.get(); }
    // Adds the stored links to the object's unit; answers the loader itself.
    plat::Ref<plat::Object> reloadExtraDictionaryRepresentation(const plat::Value& stored) override;

    // None: a loader is never stored.
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override { return {}; }

protected:
    ~KXHypertextLinkLegacyLoading() override;

private:
    plat::WeakRef<plat::Object> quorObject_;
};
