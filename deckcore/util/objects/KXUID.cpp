/*
 * Creates, compares, copies and archives identifiers, and renews those found in stored property
 * lists. A KXCFUUID may start without a UUID and generates it on the first read, after which it
 * keeps it. Renewal is a mutual recursion: refreshQuorUIDsWithReplacedUIDs walks a container and
 * asks refreshed about each entry, which returns a replacement, descends into a nested container
 * or leaves the entry alone.
 */
#include "deckcore/util/objects/KXUID.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

QUOR_DEFINE_CLASS(KXUID, "KXUID", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.adopt(plat::Coding::protocol());
    c.key<KXUID>("stringValue", &KXUID::stringValue);
})

QUOR_DEFINE_CLASS(KXCFUUID, "_KXCFUUID", [](plat::Class& c) {
    c.property("stringValue", &KXCFUUID::stringValue, &KXCFUUID::setStringValue);
    // Identifiers may be read from archive data inside stored files.
    EXAllowArchivedClass("_KXCFUUID");
})

void KXUID::encodeWithCoder(plat::KeyedArchiver& coder) const { coder.encodeValue(stringValue(), "stringValue"); }

bool KXCFUUID::initWithCoder(plat::KeyedUnarchiver& coder)
{
    auto uuid = plat::UUID::parse(coder.decodeValue("stringValue").asString());
    // A failed parse leaves uuid_ as it was and reports failure to the caller.
    if (!uuid) return false;
    uuid_ = *uuid;
    return true;
}

plat::Ref<KXUID> KXUID::UID() { return plat::make<KXCFUUID>(); }

plat::Ref<KXUID> KXUID::UIDWithString(std::string_view text)
{
    auto uuid = plat::UUID::parse(text);
    if (!uuid) return {};
    return plat::make<KXCFUUID>(*uuid);
}

std::vector<std::string> KXUID::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return { "stringValue" };
}

bool KXUID::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    auto* uid = plat::objectCast<KXUID>(other);
    return uid && uid->stringValue() == stringValue();
}

plat::Ref<plat::Object> KXUID::copyObject() const
{
    // Goes through the text because the base class has no UUID of its own; text that does not
    // parse gives a null copy.
    auto uuid = plat::UUID::parse(stringValue());
    if (!uuid) return nullptr;
    return plat::adopt(new KXCFUUID(*uuid));
}

void KXCFUUID::setStringValue(const std::string& text)
{
    if (text.empty()) {
        uuid_.reset();
        return;
    }
    auto uuid = plat::UUID::parse(text);
    if (!uuid) plat::Exception::raise(plat::InvalidArgumentException, plat::format("\"%@\" is not a UUID.", { text }));
    uuid_ = *uuid;
}

const plat::UUID& KXCFUUID::UUID() const
{
    // Reading the text, hashing and comparing all come through here, so each of them fixes the
    // identifier for good. Two fresh identifiers compared with each other both generate a UUID
    // first.
    if (!uuid_) uuid_ = plat::UUID::generate();
    return *uuid_;
}

bool KXCFUUID::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    if (auto* cf = plat::objectCast<KXCFUUID>(other)) return cf->UUID() == UUID();
    return KXUID::isEqual(other);
}

std::string KXCFUUID::description() const { return plat::format("<CFUUID %p> %@", { this, stringValue() }); }

std::string quorUIDString() { return plat::UUID::generate().string(); }

namespace {

bool isStoredUID(const plat::Value& v) { return v.isDictionary() && v[EXClassNameKey].asString() == "_KXCFUUID"; }

// The replacement of one entry, or null to leave it as it is.
plat::Value refreshed(
    const plat::Value& entry, plat::Dictionary& replacements, const std::unordered_set<std::string>& keep)
{
    if (isStoredUID(entry)) {
        const std::string& text = entry["stringValue"].asString();
        auto parsed = plat::UUID::parse(text);
        // Lookups use the parsed form, so different spellings that parse to one UUID share one
        // replacement. Text that does not parse is its own key.
        std::string canonical = parsed ? parsed->string() : text;
        if (keep.contains(canonical)) return {};
        // If old text A occurs twice, the first occurrence stores new identifier B under A and the
        // second gets the same B, so references within the tree still match.
        if (const plat::Value* known = replacements.find(canonical)) return *known;
        plat::Value fresh = extraDictionaryRepresentation(KXUID::UID().get());
        replacements.set(canonical, fresh);
        return fresh;
    }
    if (entry.isDictionary() || entry.isArray()) {
        // Works on a copy that the caller writes back over the entry, even when nothing inside it
        // changed.
        plat::Value copy = entry;
        refreshQuorUIDsWithReplacedUIDs(copy, replacements, keep);
        return copy;
    }
    return {};
}

} // namespace

void refreshQuorUIDsWithReplacedUIDs(
    plat::Value& collection, plat::Dictionary& replacements, const std::unordered_set<std::string>& keep)
{
    // Only entries are replaced, not the collection itself: a stored identifier passed at the top
    // level stays unchanged, since its own entries are plain strings. Other kinds of value are
    // ignored.
    if (collection.isDictionary()) {
        plat::Dictionary& d = collection.mutableDictionary();
        for (const std::string& key : d.keys()) {
            plat::Value r = refreshed(d[key], replacements, keep);
            if (!r.isNull()) d.set(key, std::move(r));
        }
    } else if (collection.isArray()) {
        plat::Array& a = collection.mutableArray();
        for (plat::Value& entry : a) {
            plat::Value r = refreshed(entry, replacements, keep);
            if (!r.isNull()) entry = std::move(r);
        }
    }
}

void refreshQuorUIDsAndIgnoreUIDsFromSet(plat::Value& collection, const std::unordered_set<std::string>& keep)
{
    // The map lasts for one call, so collections renewed in separate calls get different
    // replacements for the same old identifier. To keep references between them, share one map
    // through refreshQuorUIDsWithReplacedUIDs.
    plat::Dictionary replacements;
    refreshQuorUIDsWithReplacedUIDs(collection, replacements, keep);
}
