// One bezier path from the shape elements of an SVG file, for the authoring side (the core
// itself makes none).
//
// The file is read once through the shared SVG recorder (KXSVGRepRecorder.h): the elements inside
// its "svg" element become the path's SVG representation (shapes, their transforms and stroke
// attributes; the bounds moved to the origin), and the path is then flipped vertically within
// its bounds, from SVG's y-down space into ours. Loading happens at most once, whether it worked
// or not: an unreadable or malformed file, a file without an "svg" element or without elements
// in it gives no path, silently, for the loader's life.
//
// Only file URLs are read; a URL of another scheme gives no path (nothing is fetched).
#pragma once

#include "deckcore/util/system/KXURL.h"
#include "platform/graphics/BezierPath.h"
#include "platform/runtime/Class.h"

#include <string>

class KXSVGLoader : public plat::Object {
    QUOR_OBJECT(KXSVGLoader, plat::Object)
public:
    explicit KXSVGLoader(plat::Ref<KXURL> url)
        : url_(std::move(url))
    {
    }
    static plat::Ref<KXSVGLoader> initWithURL(plat::Ref<KXURL> url) { return plat::make<KXSVGLoader>(std::move(url)); }
    // The file at an absolute path, as a file URL.
    static plat::Ref<KXSVGLoader> initWithFile(const std::string& path);

    KXURL* url() const { return url_.get(); }
    // Whether loading has been attempted.
    bool isLoaded() const { return loaded_; }
    void load();
    // Loads first when not yet loaded; null when loading failed.
    plat::BezierPath* bezierPath();

protected:
    ~KXSVGLoader() override = default;

private:
    plat::Ref<KXURL> url_;
    plat::Ref<plat::BezierPath> bezierPath_;
    bool loaded_ = false;
};
