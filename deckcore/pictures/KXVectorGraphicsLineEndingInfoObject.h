// An entry of the line-ending catalogue ("LineEndings"): an outline that extends along the
// positive x axis from the origin, centred on it vertically (line width 2, even-odd), filled or
// stroked, and its 60 × 12 preview (the ending pointing left at the start of a horizontal line).
//
// The outline is made on first use from `info` by the path's property-list loading (an
// "extraSVGRep" array included), then moved down by half its height; `isFilled` is true when any
// element of the description's "extraSVGRep" has a "fill" attribute. Preview: rotated by π and
// scaled by 8 / height; an ending without width or without height previews untouched at (2, 6)
// (there is no height to scale to).
//
// Equal entries: both filled or both not, and the same outline text (`extraPathString`) or both
// without an outline. Stored: "title", "path", "isFilled".
#pragma once

#include "deckcore/pictures/KXInfoObject.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Image.h"

class KXVectorGraphicsLineEndingInfoObject : public KXInfoObject {
    QUOR_OBJECT(KXVectorGraphicsLineEndingInfoObject, KXInfoObject)
public:
    KXVectorGraphicsLineEndingInfoObject() = default;
    using KXInfoObject::KXInfoObject;

    std::string providerKey() const override { return "LineEndings"; }
    const plat::Class& providerClass() const override;

    // The outline (made on first use when none was stored); null when the description makes none.
    plat::BezierPath* path();
    // Keeps a copy.
    void setPath(plat::BezierPath* path);
    // Made with the outline from the description, unless given.
    bool isFilled() const;
    void setIsFilled(bool flag);
    // The preview, made on first use and kept.
    plat::Image* image();

    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXVectorGraphicsLineEndingInfoObject() override = default;

private:
    plat::Ref<plat::BezierPath> path_;
    bool pathMade_ = false;
    bool filled_ = false;
    bool filledGiven_ = false;
    plat::Ref<plat::Image> image_;
};
