// An image representation that draws a finite filter image: what a platform image holds when
// its picture is a filter's output. Its size is the extent's size, its pixel size the image's;
// it draws the whole extent into (0, 0, width, height).
#pragma once

#include "platform/graphics/FilterImage.h"
#include "platform/graphics/ImageRep.h"

namespace plat {

class FilterImageRep : public ImageRep {
    QUOR_OBJECT(FilterImageRep, ImageRep)
public:
    // Null for a null or endless image (it has no size to draw at).
    static Ref<FilterImageRep> create(FilterImage* image);

    FilterImage* filterImage() const { return image_.get(); }

    bool draw(GraphicsContext& context) const override;
    Ref<ImageRep> copy() const override;

    FilterImageRep() = default;

protected:
    ~FilterImageRep() override = default;

private:
    Ref<FilterImage> image_;
};

} // namespace plat
