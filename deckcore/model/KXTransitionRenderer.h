// The renderers through which a transition effect draws its frames. The transition view, the
// transition player's owners and the show/hide layers hand a renderer the start and end images
// (see KXTransitionImage.h for the three kinds; the renderer keeps a reference to each) and ask
// it for the frame at a transition time, a double from 0 (the start image) to 1 (the end image).
//
// A Quartz renderer draws into a graphics context at the origin, `rendererSize()` pixels large;
// an OpenGL renderer draws into the current OpenGL context. Effects make renderers
// (KXTransitionEffect::createQuartzRendererForSize and ...OpenGLRenderer...); the caller owns the
// one it gets. Main thread only.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"

class NSEOpenGLContext;
class NSEOpenGLTexture;
namespace plat {
class GraphicsContext;
class Image;
class OpenGLPixelFormat;

} // namespace plat

class KXTransitionRenderer : public plat::Object {
    QUOR_OBJECT(KXTransitionRenderer, plat::Object)
public:
    // The image shown at time 0 and the one shown at time 1; null draws nothing for that side.
    virtual void setStartImage(plat::Object* image) = 0;
    virtual void setEndImage(plat::Object* image) = 0;

protected:
    ~KXTransitionRenderer() override = default;
};

class KXQuartzTransitionRenderer : public KXTransitionRenderer {
    QUOR_OBJECT(KXQuartzTransitionRenderer, KXTransitionRenderer)
public:
    // In pixels.
    virtual plat::Size rendererSize() const = 0;
    virtual void setRendererSize(plat::Size size) = 0;
    // Draws the frame of `time` into `context` at the origin.
    virtual void renderFrameAtTimeInCoreGraphicsContext(double time, plat::GraphicsContext* context) = 0;
    // The frame of `time` as an image, or null when the renderer only draws.
    virtual plat::Ref<plat::Image> frameImageAtTime(double time) = 0;

protected:
    ~KXQuartzTransitionRenderer() override = default;
};

class KXOpenGLTransitionRenderer : public KXTransitionRenderer {
    QUOR_OBJECT(KXOpenGLTransitionRenderer, KXTransitionRenderer)
public:
    virtual plat::OpenGLPixelFormat* openGLPixelFormat() const = 0;
    virtual NSEOpenGLContext* openGLContext() const = 0;
    // Draws the frame of `time` into the current OpenGL context.
    virtual void renderFrameAtTime(double time) = 0;
    // The frame of `time` as a texture, or null when the renderer only draws.
    virtual plat::Ref<NSEOpenGLTexture> frameTextureAtTime(double time) = 0;

protected:
    ~KXOpenGLTransitionRenderer() override = default;
};
