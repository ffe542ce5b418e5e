/*
 * Holds a script's source with the UIDs it uses and three flags, and offers them by key for coding
 * and storing. Keyed setters check the type of each incoming value before passing it to the plain
 * setters. The list of UIDs goes through setUsedUIDs, which keeps it free of nulls and duplicates.
 * The names given for storing must match the keys registered here.
 */
#include "deckcore/scripting/KXUserScript.h"

#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/DeckcoreID.h"

#include <functional>

QUOR_DEFINE_CLASS(KXUserScript, "KXUserScript", [](plat::Class& c) {
    using S = KXUserScript;
    c.adopt(EXKeyValueCoding::protocol());
    c.key<S>(
        "javaScriptSource", [](const S& s) { return plat::Value(s.javaScriptSource()); },
        [](S& s, const plat::Value& value) {
            s.setJavaScriptSource(value.isString() ? value.asString() : std::string());
        });
    c.key<S>(
        "usedUIDsArray", [](const S& s) { return plat::Value(s.usedUIDsArray()); },
        [](S& s, const plat::Value& value) { s.setUsedUIDsArray(value.isArray() ? value.asArray() : plat::Array()); });
    // The inner lambdas capture the member pointers by value because they are kept after this
    // helper has returned.
    const auto flag = [&c](const char* key, bool (S::*get)() const, void (S::*set)(bool)) {
        c.key<S>(
            key, [get](const S& s) { return plat::Value((s.*get)()); },
            [set](S& s, const plat::Value& value) {
                // A value of another type leaves the flag as it was, whereas the source and the
                // UID list fall back to empty.
                if (value.isNumber() || value.isBool()) (s.*set)(value.asBool());
            });
    };
    flag("usesValidUIDs", &S::usesValidUIDs, &S::setUsesValidUIDs);
    flag("isValid", &S::isValid, &S::setValid);
    flag("hasPotentialErrors", &S::hasPotentialErrors, &S::setHasPotentialErrors);
})

plat::Ref<KXUserScript> KXUserScript::userScriptWithSource(const std::string& source)
{
    auto script = plat::make<KXUserScript>();
    script->setJavaScriptSource(source);
    return script;
}

void KXUserScript::setUsedUIDs(const std::vector<plat::Ref<KXUID>>& uids)
{
    usedUIDs_.clear();
    for (const auto& uid : uids) {
        if (!uid) continue;
        bool seen = false;
        // Compares by isEqual, not by pointer, and keeps the first of equals in order: A, null, B,
        // A becomes A, B.
        for (const auto& kept : usedUIDs_) seen = seen || kept->isEqual(uid.get());
        if (!seen) usedUIDs_.push_back(uid);
    }
}

plat::Array KXUserScript::usedUIDsArray() const
{
    plat::Array uids;
    for (const auto& uid : usedUIDs_) uids.emplace_back(uid.get());
    return uids;
}

void KXUserScript::setUsedUIDsArray(const plat::Array& uids)
{
    std::vector<plat::Ref<KXUID>> kept;
    // Entries that are not UIDs are skipped, so a mixed array still yields its usable part.
    for (const plat::Value& value : uids)
        if (auto* uid = value.asObject<KXUID>()) kept.emplace_back(uid);
    setUsedUIDs(kept);
}

std::vector<std::string> KXUserScript::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return { "javaScriptSource", extraKeyForCollection("usedUIDsArray"), "usesValidUIDs", "isValid",
        "hasPotentialErrors" };
}

plat::Ref<plat::Object> KXUserScript::copyObject() const
{
    const plat::Class* cls = &isa();
    // Made through the runtime class, so that a subclass instance copies to its own class; the
    // plain class is the fallback. The UID objects are shared with the copy, not duplicated.
    plat::Ref<KXUserScript> copy = plat::objectCast<KXUserScript>(cls->make().get());
    if (!copy) copy = plat::make<KXUserScript>();
    copy->source_ = source_;
    copy->usedUIDs_ = usedUIDs_;
    copy->usesValidUIDs_ = usesValidUIDs_;
    copy->valid_ = valid_;
    copy->hasPotentialErrors_ = hasPotentialErrors_;
    return copy;
}

bool KXUserScript::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    auto* script = plat::objectCast<KXUserScript>(const_cast<plat::Object*>(other));
    // The classes must match exactly: a subclass instance with the same source is not equal.
    if (!script || &script->isa() != &isa()) return false;
    return script->javaScriptSource() == javaScriptSource();
}

// Uses only the source, as isEqual does, so equal scripts hash alike even when their flags or UIDs
// differ.
size_t KXUserScript::hash() const { return std::hash<std::string>()(source_); }
