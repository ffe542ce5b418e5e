#include "deckcore/model/KXVectorGraphics.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXVectorGraphics, "KXVectorGraphics", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.property("isQuorShape", &KXVectorGraphics::isQuorShape, &KXVectorGraphics::setIsQuorShape);
    c.property("path", &KXVectorGraphics::path, &KXVectorGraphics::setPath);
    c.property("strokeColor", &KXVectorGraphics::strokeColor, &KXVectorGraphics::setStrokeColor);
})

QUOR_DEFINE_CLASS(KXVectorGraphicsLineEnding, "KXVectorGraphicsLineEnding", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.property("endingStyle", &KXVectorGraphicsLineEnding::endingStyle, &KXVectorGraphicsLineEnding::setEndingStyle);
})

plat::Ref<plat::BezierPath> KXVectorGraphicsLineEnding::pathAtPointAngleAdditionalScaleIsInverse(
    plat::Point point, double angle, double additionalScale, bool inverse) const
{
    if (style_ == 0) return nullptr;
    const double length = 6 * additionalScale, halfWidth = (inverse ? -3 : 3) * additionalScale;
    const double c = std::cos(angle), s = std::sin(angle);
    auto at = [&](double along, double across) {
        return plat::Point { point.x + along * c - across * s, point.y + along * s + across * c };
    };
    auto path = plat::BezierPath::bezierPath();
    path->moveToPoint(point);
    path->lineToPoint(at(length, halfWidth));
    path->lineToPoint(at(length, -halfWidth));
    path->closePath();
    return path;
}
