// A transition effect: what knows how to draw the frames between a start image and an end image.
// This base is itself the built-in "No Transition" effect: it shows the start image at every time
// but 1 and the end image at 1, so a new picture appears only on reaching or leaving exactly 1.
// It has no renderers; the view and the show/hide layers then draw the two images themselves.
//
// Effects are shared: the effect provider (KXTransitionEffectProvider.h) keeps one object per
// name, and every transition of that name holds it. An external effect is one made from stored
// data rather than from the bundle; a transition stores it with itself.
//
// Equality: the same object; else, of the same class (a subclass of the other's class decides).
// The hash follows the class alone. Subclasses that hold data refine both.
#pragma once

#include "deckcore/util/objects/KXObject.h"
#include "platform/runtime/Geometry.h"

class KXOpenGLTransitionRenderer;
class KXQuartzTransitionRenderer;
class NSEOpenGLContext;
namespace plat {
class OpenGLPixelFormat;
}

class KXTransitionEffect : public KXObject {
    QUOR_OBJECT(KXTransitionEffect, KXObject)
public:
    KXTransitionEffect() = default;

    // Slow effects are marked with a badge on their thumbnails.
    virtual bool isSlow() const { return false; }
    // Whether the picture at `time` differs from the one at `previousTime`.
    virtual bool isNewFrameAtTime(double time, double previousTime) const;

    virtual bool hasQuartzRenderer() const { return false; }
    virtual bool hasOpenGLRenderer() const { return false; }
    // A new renderer owned by the caller, or null.
    virtual plat::Ref<KXQuartzTransitionRenderer> createQuartzRendererForSize(plat::Size size);
    virtual plat::Ref<KXOpenGLTransitionRenderer> createOpenGLRendererForContext(
        NSEOpenGLContext* context, plat::OpenGLPixelFormat* pixelFormat);

    virtual bool isExternal() const { return false; }

    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override;

protected:
    ~KXTransitionEffect() override = default;
};
