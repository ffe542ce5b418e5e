// An entry of the dash catalogue ("LineDashes"): a path carrying dash lengths (made on first use
// from `info`) and a 120 × 12 preview (blank without two elements or without width).
//
// `lineDashString` is the lengths as text, numbers separated by single blanks (empty for a solid
// line); path models apply it scaled by their line width. Equal entries have equal dash strings
// (or both none). Stored: "title", "path".
#pragma once

#include "deckcore/pictures/KXInfoObject.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Image.h"

class KXVectorGraphicsLineDashInfoObject : public KXInfoObject {
    QUOR_OBJECT(KXVectorGraphicsLineDashInfoObject, KXInfoObject)
public:
    KXVectorGraphicsLineDashInfoObject() = default;
    using KXInfoObject::KXInfoObject;

    // An entry with that pattern: the catalogue's equal entry when there is one, else a new one
    // registered with the catalogue.
    static plat::Ref<KXVectorGraphicsLineDashInfoObject> initWithLineDashString(const std::string& dashString);

    std::string providerKey() const override { return "LineDashes"; }
    const plat::Class& providerClass() const override;

    std::string lineDashString();
    // The path carrying the lengths; never null.
    plat::BezierPath* path();
    void setPath(plat::BezierPath* path);
    plat::Image* image();

    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXVectorGraphicsLineDashInfoObject() override = default;

private:
    plat::Ref<plat::BezierPath> path_;
    plat::Ref<plat::Image> image_;
};
