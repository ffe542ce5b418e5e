/*
 * Answers where on the path the object is at a given time and how long the whole movement lasts. A
 * time becomes a length along the path through the key frames, and the length becomes a point.
 * Path and key frames are set together but can be replaced one at a time by the stored-value
 * accessors, which hand the other half back unchanged. Tracks live in a map that must hold no null
 * entries, since readers use them unchecked.
 */
#include "deckcore/animation/KXAnimationStructure.h"

#include "deckcore/animation/KXAnimationKeyFrames.h"
#include "deckcore/animation/NSBezierPath+KXAnimationStructure.h"
#include "deckcore/util/geometry/NSBezierPath+KXExtensions.h"

namespace {

using S = KXAnimationStructure;

plat::Value pathValue(const S& s) { return plat::Value(s.path()); }

void setPathValue(S& s, const plat::Value& value)
{
    // The key frames already held are passed on, so path and key frames may be loaded in either
    // order.
    s.setPathKeyFrames(value.asObject<plat::BezierPath>(), s.pathKeyFrames());
}

plat::Value keyFramesValue(const S& s)
{
    plat::Array list;
    for (double time : s.pathKeyFrames()) list.emplace_back(time);
    return plat::Value(std::move(list));
}

void setKeyFramesValue(S& s, const plat::Value& value)
{
    std::vector<double> times;
    // Entries that are not numbers are dropped: [0, "x", 1.5] gives {0, 1.5}. A value that is not
    // an array gives an empty list.
    if (value.isArray())
        for (const plat::Value& time : value.asArray())
            if (time.isNumber()) times.push_back(time.asDouble());
    s.setPathKeyFrames(s.path(), std::move(times));
}

plat::Value attributesValue(const S& s)
{
    plat::Dictionary tracks;
    for (const auto& [name, track] : s.attributes()) tracks.set(name, plat::Value(track));
    return plat::Value(std::move(tracks));
}

void setAttributesValue(S& s, const plat::Value& value)
{
    S::Attributes tracks;
    // Anything but a dictionary clears the tracks, and entries that are not tracks are skipped.
    if (value.isDictionary())
        for (const auto& [name, track] : value.asDictionary())
            if (auto* attribute = track.asObject<KXAnimationStructureAttribute>()) tracks[name] = attribute;
    s.setAttributes(tracks);
}

} // namespace

QUOR_DEFINE_CLASS(KXAnimationStructure, "KXAnimationStructure", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.key<S>("path", &pathValue, &setPathValue);
    c.key<S>("pathKeyFrames", &keyFramesValue, &setKeyFramesValue);
    c.key<S>("attributes", &attributesValue, &setAttributesValue);
})

bool KXAnimationStructure::isEmpty() const { return !path_ && attributes_.empty(); }

double KXAnimationStructure::duration() const
{
    const double path = timeOfLastPathKeyFrame(), tracks = timeOfLastAttributesKeyFrame();
    // A path ending at 2 with tracks ending at 3.5 lasts 3.5; when neither is later, the tracks'
    // time is the answer.
    return KXAnimationTimeIsAfter(path, tracks) ? path : tracks;
}

void KXAnimationStructure::clear()
{
    removePath();
    attributes_.clear();
}

void KXAnimationStructure::setPathKeyFrames(plat::BezierPath* path, std::vector<double> keyFrames)
{
    // The accessor for key frames passes in the path already held; comparing first spares a
    // needless copy.
    if (path != path_.get()) path_ = path ? plat::objectCast<plat::BezierPath>(path->copyObject()) : nullptr;
    pathKeyFrames_ = std::move(keyFrames);
}

void KXAnimationStructure::setPathAndGenerateKeyFrames(plat::BezierPath* path)
{
    // A null path leaves neither path nor key frames.
    setPathKeyFrames(path, path ? defaultKeyFramesForPath(*path) : std::vector<double>());
}

void KXAnimationStructure::removePath()
{
    pathKeyFrames_.clear();
    path_ = nullptr;
}

bool KXAnimationStructure::isOnePointPathAnimation() const { return pathKeyFrames_.size() == 1; }

double KXAnimationStructure::pathLengthAtTime(double time) const
{
    if (!path_) return 0;
    return quorLengthAtTimeForKeyFrames(*path_, time, pathKeyFrames_);
}

plat::Point KXAnimationStructure::pathPointAtTime(double time) const
{
    if (!path_) return {};
    return quorPointAtLength(*path_, pathLengthAtTime(time));
}

double KXAnimationStructure::timeOfLastPathKeyFrame() const
{
    // Key frames can remain after the path was set to null by its accessor; they then add nothing
    // to the duration.
    if (!path_ || pathKeyFrames_.empty()) return 0;
    // Takes the last entry as the latest, so the list must be in ascending order: the setters do
    // not sort it.
    return pathKeyFrames_.back();
}

double KXAnimationStructure::timeOfLastAttributesKeyFrame() const
{
    // Starting at 0 means that no tracks, or only tracks with negative times, answer 0.
    double latest = 0;
    for (const auto& [name, track] : attributes_)
        if (KXAnimationTimeIsAfter(track->timeOfLastKeyFrame(), latest)) latest = track->timeOfLastKeyFrame();
    return latest;
}

void KXAnimationStructure::addAttributeWithName(KXAnimationStructureAttribute* attribute, const std::string& name)
{
    // A null track removes the name, which keeps null out of the map.
    if (attribute)
        attributes_[name] = attribute;
    else
        attributes_.erase(name);
}

void KXAnimationStructure::setAttributes(const Attributes& attributes)
{
    // The structure's own map needs no work. Any other map is copied aside before it replaces the
    // old one, leaving out null tracks.
    if (&attributes == &attributes_) return;
    Attributes copies;
    for (const auto& [name, track] : attributes)
        if (track) copies[name] = plat::objectCast<KXAnimationStructureAttribute>(track->copyObject());
    attributes_ = std::move(copies);
}

plat::Ref<plat::Object> KXAnimationStructure::copyObject() const
{
    auto copy = plat::make<KXAnimationStructure>();
    // The path can be shared because this class replaces path_ and does not edit it. Tracks are
    // edited in place, so they go through setAttributes, which copies them.
    copy->path_ = path_;
    copy->pathKeyFrames_ = pathKeyFrames_;
    copy->setAttributes(attributes_);
    return copy;
}

bool KXAnimationStructure::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    auto* structure = plat::objectCast<KXAnimationStructure>(const_cast<plat::Object*>(other));
    if (!structure) return false;
    return extraDictionaryRepresentation(this) == extraDictionaryRepresentation(structure);
}

// Only counts go in, such as 3 × 31 + 2 = 95 for three key frames and two tracks. Structures that
// differ only in path or times share a hash, and isEqual tells them apart.
size_t KXAnimationStructure::hash() const { return pathKeyFrames_.size() * 31 + attributes_.size(); }

std::vector<std::string> KXAnimationStructure::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    // The base names must match the keys registered in the class definition, which supply the
    // values.
    return { extraKeyForMultiRepresentations("path"), "pathKeyFrames", extraKeyForCollection("attributes") };
}
