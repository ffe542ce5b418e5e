// What a picture slideshow asks of whoever supplies its pictures, and tells its delegate (the
// player view is both; a picture-show action supplies the pictures of a folder). Declared here so
// that the suppliers below the player can answer it.
//
// An item is an image object or the path of an image file. Everything but the two first has a
// default that stands for "does not answer".
#pragma once

#include "platform/runtime/Geometry.h"
#include "platform/runtime/Value.h"

#include <cstddef>
#include <optional>
#include <string>

namespace plat {
class View;
}

class KXSlideshowDataSource {
public:
    virtual size_t numberOfSlideshowItems() = 0;
    virtual plat::Value slideshowItemAtIndex(size_t index) = 0;
    virtual std::string nameOfSlideshowItemAtIndex(size_t) { return {}; }
    virtual bool canExportSlideshowItemAtIndexToApplication(size_t, const std::string&) { return true; }
    // To the delegate.
    virtual void slideshowWillStart() { }
    virtual void slideshowDidStop() { }
    // To the data source.
    virtual void slideshowDidChangeCurrentIndex(size_t) { }
    // Where the pictures are shown; none: the slideshow's own place (there is none).
    virtual plat::View* slideshowView() { return nullptr; }
    // The transition view's resizing mask and frame in that view.
    virtual std::optional<unsigned> slideshowAutoresizingMask() { return std::nullopt; }
    virtual std::optional<plat::Rect> slideshowFrame() { return std::nullopt; }

protected:
    ~KXSlideshowDataSource() = default;
};
