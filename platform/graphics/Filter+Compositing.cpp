// The filters the effects build their chains from: "CICrop", "CIAffineClamp" and
// "CISourceOverCompositing".
#include "platform/graphics/FilterSupport.h"

#include <algorithm>
#include <cmath>

namespace plat::filters {

namespace {

// Copies the input's pixels over `area` (whole pixels of the input's grid).
Ref<FilterImage> copyPixels(const FilterSampler& in, const Rect& area, bool endless)
{
    Canvas out;
    if (!out.make(area)) return nullptr;
    long dx = std::lround(area.origin.x - in.pixelExtent().origin.x);
    long dy = std::lround(area.origin.y - in.pixelExtent().origin.y);
    for (long row = 0; row < out.height; ++row)
        for (long column = 0; column < out.width; ++column) out.set(column, row, in.pixel(column + dx, row + dy));
    return out.finish(endless);
}

// The part of the input within the rectangle, widened to whole pixels; an endless input becomes
// finite. Nothing when the two do not meet.
class CropFilter final : public Filter {
public:
    CropFilter()
    {
        Rect everything = rectInfinite();
        declareParameters({ imageParameter("inputImage"),
            vectorParameter("inputRectangle", Vector::createWithRect(everything), FilterAttributeTypeRectangle, 4) });
    }

protected:
    Ref<FilterImage> makeOutputImage() const override
    {
        FilterImage* input = imageValue("inputImage");
        Rect rectangle = rectStandardize(vectorValue("inputRectangle")->rectValue());
        if (rectIsInfinite(rectangle) || rectContainsRect(rectangle, input->extent())) return input;
        Rect part = rectIntersection(rectangle, input->extent());
        if (rectIsEmpty(part)) return nullptr;
        FilterSampler in(input);
        return copyPixels(in, alignToGrid(part, in.pixelExtent().origin), false);
    }
};

// The input clamped at its edges, endless. Only the identity transform is taken.
class AffineClampFilter final : public Filter {
public:
    AffineClampFilter()
    {
        declareParameters({ imageParameter("inputImage"),
            { "inputTransform", ParameterKind::Transform, Value(AffineTransform {}),
                { { FilterAttributeType, FilterAttributeTypeTransform } }, 0 } });
    }

protected:
    bool acceptsValue(const std::string& key, const Value& value) const override
    {
        return key != "inputTransform" || value.asTransform() == AffineTransform {};
    }
    Ref<FilterImage> makeOutputImage() const override { return FilterImage::createClamped(imageValue("inputImage")); }
};

// The image over the background: image + background × (1 − image alpha), over both extents.
class SourceOverCompositingFilter final : public Filter {
public:
    SourceOverCompositingFilter()
    {
        declareParameters({ imageParameter("inputImage"), imageParameter("inputBackgroundImage") });
    }

protected:
    Ref<FilterImage> makeOutputImage() const override
    {
        FilterImage* image = imageValue("inputImage");
        FilterImage* background = imageValue("inputBackgroundImage");
        FilterSampler top(image), bottom(background);
        bool endless = image->isEndless() || background->isEndless();
        Rect area = rectUnion(top.pixelExtent(), bottom.pixelExtent());
        // Beyond one more pixel on every side, each endless input repeats its edge and each
        // finite one is transparent, so the result repeats that ring: clamped, it is exact.
        if (endless) area = grown(area, 1, 1);
        Canvas out;
        if (!out.make(alignToGrid(area, top.pixelExtent().origin))) return nullptr;
        for (long row = 0; row < out.height; ++row)
            for (long column = 0; column < out.width; ++column) {
                Point p = out.centre(column, row);
                SampledColor a = unpackPixel(top.pixelAt(p.x, p.y)), b = unpackPixel(bottom.pixelAt(p.x, p.y));
                double keep = 1 - a.alpha / 255;
                out.set(column, row,
                    packPixel({ a.alpha + b.alpha * keep, a.red + b.red * keep, a.green + b.green * keep,
                        a.blue + b.blue * keep }));
            }
        return out.finish(endless);
    }
};

} // namespace

void registerCompositingFilters()
{
    registerBuiltIn<CropFilter>("CICrop", "Crop",
        { FilterCategoryGeometryAdjustment, FilterCategoryStillImage, FilterCategoryVideo, FilterCategoryBuiltIn });
    registerBuiltIn<AffineClampFilter>("CIAffineClamp", "Affine Clamp",
        { FilterCategoryGeometryAdjustment, FilterCategoryStillImage, FilterCategoryVideo, FilterCategoryBuiltIn });
    registerBuiltIn<SourceOverCompositingFilter>("CISourceOverCompositing", "Source Over Compositing",
        { FilterCategoryCompositeOperation, FilterCategoryStillImage, FilterCategoryVideo, FilterCategoryBuiltIn });
}

} // namespace plat::filters
