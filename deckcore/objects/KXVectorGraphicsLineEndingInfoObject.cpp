/*
 * An entry for a line ending that holds an outline and a filled flag, is compared by their
 * contents and adds both to its stored keys. Equality and hash read the outline through the same
 * path string, so a change to one needs the same change in the other.
 */
#include "deckcore/objects/KXVectorGraphicsLineEndingInfoObject.h"

#include "deckcore/objects/KXVectorGraphicsLineEndingInfoObjectProvider.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"

#include <functional>

QUOR_DEFINE_CLASS(KXVectorGraphicsLineEndingInfoObject, "KXVectorGraphicsLineEndingInfoObject",
    [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new KXVectorGraphicsLineEndingInfoObject(); }); })

const plat::Class& KXVectorGraphicsLineEndingInfoObject::providerClass() const
{
    return KXVectorGraphicsLineEndingInfoObjectProvider::classObject();
}

// Making the outline and the preview from the description comes with the catalogues.
plat::BezierPath* KXVectorGraphicsLineEndingInfoObject::path() { return path_.get(); }

void KXVectorGraphicsLineEndingInfoObject::setPath(plat::BezierPath* path)
{
    // The entry keeps a copy, so later edits to the caller's path cannot change this outline, and
    // with it the equality and hash.
    path_ = path ? plat::objectCast<plat::BezierPath>(path->copyObject()) : nullptr;
}

plat::Image* KXVectorGraphicsLineEndingInfoObject::image() { return image_.get(); }

bool KXVectorGraphicsLineEndingInfoObject::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    auto* entry = plat::objectCast<const KXVectorGraphicsLineEndingInfoObject>(other);
    if (!entry || entry->filled_ != filled_) return false;
    // Two entries without an outline are equal, one with and one without are not. Past this line
    // both pointers can be dereferenced.
    if (!path_ || !entry->path_) return !path_ && !entry->path_;
    return extraPathString(*path_) == extraPathString(*entry->path_);
}

size_t KXVectorGraphicsLineEndingInfoObject::hash() const
{
    // Built from the same two parts as isEqual(), so equal entries hash alike. Without an outline
    // the hash is 0, or 1 when filled.
    return (path_ ? std::hash<std::string>()(extraPathString(*path_)) : 0) + (filled_ ? 1 : 0);
}

std::vector<std::string> KXVectorGraphicsLineEndingInfoObject::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXInfoObject::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { "path", "isFilled" });
    return keys;
}
