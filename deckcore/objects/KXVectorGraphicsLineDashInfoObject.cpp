/*
 * Represents a line dash pattern as an entry whose dash is stored on a bezier path and exchanged
 * as a string. An entry made from a string is filled in first and then registered with the
 * provider class named here. Equality and hash rest on the dash string of that path.
 */
#include "deckcore/objects/KXVectorGraphicsLineDashInfoObject.h"

#include "deckcore/objects/KXVectorGraphicsLineDashInfoObjectProvider.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"

#include <functional>

QUOR_DEFINE_CLASS(KXVectorGraphicsLineDashInfoObject, "KXVectorGraphicsLineDashInfoObject",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXVectorGraphicsLineDashInfoObject(); }); })

plat::Ref<KXVectorGraphicsLineDashInfoObject> KXVectorGraphicsLineDashInfoObject::initWithLineDashString(
    const std::string& dashString)
{
    auto entry = plat::make<KXVectorGraphicsLineDashInfoObject>(std::nullopt, plat::Value());
    // The dash is written before registering because `isEqual` and `hash` depend on it.
    setExtraLineDashString(*entry->path(), &dashString);
    return plat::objectCast<KXVectorGraphicsLineDashInfoObject>(entry->registeredInProvider());
}

const plat::Class& KXVectorGraphicsLineDashInfoObject::providerClass() const
{
    return KXVectorGraphicsLineDashInfoObjectProvider::classObject();
}

std::string KXVectorGraphicsLineDashInfoObject::lineDashString() { return extraLineDashString(*path()); }

// Until the catalogues read descriptions, an entry's path starts without elements or dash.
plat::BezierPath* KXVectorGraphicsLineDashInfoObject::path()
{
    // Created on first use, so `lineDashString` can read through it without a null check.
    if (!path_) path_ = plat::BezierPath::bezierPath();
    return path_.get();
}

void KXVectorGraphicsLineDashInfoObject::setPath(plat::BezierPath* path)
{
    // Takes a copy, so later changes to the caller's path do not alter the entry. After null, the
    // next `path()` starts a new one.
    path_ = path ? plat::objectCast<plat::BezierPath>(path->copyObject()) : nullptr;
}

plat::Image* KXVectorGraphicsLineDashInfoObject::image() { return image_.get(); }

bool KXVectorGraphicsLineDashInfoObject::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    auto* entry = plat::objectCast<const KXVectorGraphicsLineDashInfoObject>(other);
    if (!entry) return false;
    // Two entries without a path are equal; one with and one without are not.
    if (!path_ || !entry->path_) return !path_ && !entry->path_;
    return extraLineDashString(*path_) == extraLineDashString(*entry->path_);
}

size_t KXVectorGraphicsLineDashInfoObject::hash() const
{
    // Follows `isEqual`: equal dash strings give equal hashes, and entries without a path share 0.
    return path_ ? std::hash<std::string>()(extraLineDashString(*path_)) : 0;
}

std::vector<std::string> KXVectorGraphicsLineDashInfoObject::keysForExtraStoringWithCodingContext(
    const EXCodingContext*) const
{
    return { "title", "path" };
}
