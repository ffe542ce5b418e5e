// An entry of a catalogue that ships with the core (line endings, dash patterns): a description
// (`info`, as the catalogue lists it, with the catalogue's defaults merged in) and an owner count.
// Objects refer to entries by name; an entry that comes from a document and equals a catalogue
// entry is replaced by that entry when loaded, so that every holder shares one instance.
//
// Owner count: every holder (a path model's dash, a line ending) retains it while it holds the
// entry and releases it when it lets go; the catalogue holds one count of its own entries. When
// the count drops from 1 the entry leaves its provider's list ("KXInfoObjectProviderWillRemove…").
//
// Each entry class names its catalogue: `providerKey` (the resource name; "" here) and
// `providerClass`. Stored form: "title" (subclasses add theirs). Main thread only.
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <optional>
#include <string>

class KXInfoObjectProvider;
namespace plat {
class BezierPath;
}

class KXInfoObject : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXInfoObject, plat::Object)
public:
    KXInfoObject() = default;
    // `info`: the description as the catalogue lists it (null: an empty one).
    KXInfoObject(std::optional<std::string> title, const plat::Value& info);

    // The catalogue's resource name ("LineEndings", "LineDashes"; "" for the base).
    virtual std::string providerKey() const { return {}; }
    // The provider class of the catalogue (KXInfoObjectProvider for the base).
    virtual const plat::Class& providerClass() const;
    // The provider class's shared provider.
    KXInfoObjectProvider* sharedProvider() const;

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    // The working description: on first use a copy of the listed one with the shared provider's
    // defaults merged in (nested dictionaries merged, arrays concatenated, other values replaced
    // by the defaults'); the same dictionary afterwards.
    plat::Value info();
    // The description as given at creation.
    const plat::Value& listedInfo() const { return info_; }

    uint32_t ownerCount() const { return ownerCount_; }
    void retainOwnerCount();
    // Below 2, the entry first leaves its provider; then the count goes down by one.
    void releaseOwnerCount();

    // The provider's equal entry (the receiver joins it when there is none).
    plat::Ref<KXInfoObject> registeredInProvider();
    void unregisterFromProvider();

    // What loading a stored entry gives: `loaded` registered with its provider, or the
    // provider's equal entry in its place.
    static plat::Ref<KXInfoObject> infoObjectFoldedIntoProvider(KXInfoObject* loaded);

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    bool canBeExtraPostLoaded() const override { return false; }

    // A path made from a description by the path's property-list loading (whatever class the
    // description names), or given whole; null when there is none.
    static plat::Ref<plat::BezierPath> pathWithDescription(const plat::Value& description);

protected:
    ~KXInfoObject() override = default;

private:
    uint32_t ownerCount_ = 0;
    std::optional<std::string> title_;
    plat::Value info_;
    std::optional<plat::Value> mutableInfo_;
};
