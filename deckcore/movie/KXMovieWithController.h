// A movie together with its controller bar. This first form answers the bar's measures, which
// the geometry of movie objects needs; playing comes with the media layer.
#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/runtime/Class.h"

class KXMovieWithController : public plat::Object {
    QUOR_OBJECT(KXMovieWithController, plat::Object)
public:
    // The bar's height in points.
    static constexpr float kControllerHeight = 16;

    KXMovieWithController() = default;

    // Told about the movie; not retained.
    plat::Object* delegate() const { return delegate_.get(); }
    void setDelegate(plat::Object* delegate) { delegate_ = delegate; }

    // The smallest bar: its minimum width (the play, go-to-beginning and go-to-end buttons plus
    // twice the bar's height, made a whole even number) by its height. Computed once.
    plat::Size minControllerSize();

private:
    plat::WeakRef<plat::Object> delegate_;
    plat::Size minControllerSize_ {};
};
