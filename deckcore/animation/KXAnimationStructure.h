// What an animation moves along: the path (card coordinates), the path key frames (the time at
// which the object reaches the end of each path element) and named attribute tracks. The
// duration is the later of the last path key frame and the last track key frame. A structure
// without path answers length 0 and the zero point; an empty key-frame list answers length 0 and
// the path's first point.
//
// Stored keys "path-EXMultiRepresentations", "pathKeyFrames", "attributes-EXConformedCollection"
// (tracks by attribute name). A copy holds the same path and key frames and copies of the
// tracks; equality compares stored dictionaries. Main thread only.
#pragma once

#include "deckcore/animation/KXAnimationStructureAttribute.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/graphics/BezierPath.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"

#include <map>
#include <string>
#include <vector>

class KXAnimationStructure : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXAnimationStructure, plat::Object)
public:
    using Attributes = std::map<std::string, plat::Ref<KXAnimationStructureAttribute>>;

    KXAnimationStructure() = default;

    // No path and no tracks.
    bool isEmpty() const;
    double duration() const;
    // Removes the path and every track.
    void clear();

    plat::BezierPath* path() const { return path_.get(); }
    const std::vector<double>& pathKeyFrames() const { return pathKeyFrames_; }
    // Keeps a copy of the path (the same object is kept as it is).
    void setPathKeyFrames(plat::BezierPath* path, std::vector<double> keyFrames);
    void setPathAndGenerateKeyFrames(plat::BezierPath* path);
    void removePath();
    // Exactly one key frame.
    bool isOnePointPathAnimation() const;
    double pathLengthAtTime(double time) const;
    plat::Point pathPointAtTime(double time) const;
    double timeOfLastPathKeyFrame() const;
    double timeOfLastAttributesKeyFrame() const;

    const Attributes& attributes() const { return attributes_; }
    // Keeps the track itself.
    void addAttributeWithName(KXAnimationStructureAttribute* attribute, const std::string& name);
    // Keeps copies of the tracks.
    void setAttributes(const Attributes& attributes);

    plat::Ref<plat::Object> copyObject() const override;
    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override;

    // MARK: Storing
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXAnimationStructure() override = default;

private:
    plat::Ref<plat::BezierPath> path_;
    std::vector<double> pathKeyFrames_;
    Attributes attributes_;
};
