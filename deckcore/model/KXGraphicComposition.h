// Graphic compositions: animated pictures that the player shows full-window between cards and
// that actions run. A composition is an immutable description; it makes renderers, which draw
// its frame at a composition time (seconds from the composition's start) and take input values
// by key. A Quartz renderer draws into a graphics context at the origin, `rendererSize()` pixels
// large; an OpenGL renderer draws into its OpenGL context. The caller owns the renderers it gets.
//
// Compositions are written in code. Each is registered under a name when its library loads and
// found by that name, so a lower floor (an action) can ask for one it cannot include:
//
//   plat::Ref<KXGraphicComposition> stars = KXGraphicComposition::compositionNamed("Stars");
//   if (stars) context->showGraphicCompositionDuringTimeIntervalStopOnMouseClick(stars.get(), 5, false);
//
// Equality: the same object; a non-composition never; an object of a strict subclass of the
// receiver's class decides itself; otherwise two compositions of the same class are equal. The
// hash follows the class. Subclasses that hold data refine both. Main thread only.
#pragma once

#include "deckcore/util/objects/KXObject.h"
#include "platform/runtime/Geometry.h"
#include "platform/runtime/Value.h"

#include <functional>
#include <string>
#include <vector>

class NSEOpenGLContext;
class NSEOpenGLTexture;
namespace plat {
class GraphicsContext;
class Image;
class OpenGLPixelFormat;
} // namespace plat

class KXGraphicCompositionRenderer : public plat::Object {
    QUOR_OBJECT(KXGraphicCompositionRenderer, plat::Object)
public:
    virtual std::vector<std::string> inputKeys() const = 0;
    virtual std::vector<std::string> outputKeys() const = 0;
    // False (and nothing kept) for a key the composition has no input for, or a value it refuses.
    virtual bool setValueForInputKey(const plat::Value& value, const std::string& key) = 0;
    // Null for an unknown key.
    virtual plat::Value valueForInputKey(const std::string& key) const = 0;
    virtual plat::Value valueForOutputKey(const std::string& key) const = 0;

protected:
    ~KXGraphicCompositionRenderer() override = default;
};

class KXOpenGLGraphicCompositionRenderer : public KXGraphicCompositionRenderer {
    QUOR_OBJECT(KXOpenGLGraphicCompositionRenderer, KXGraphicCompositionRenderer)
public:
    virtual plat::OpenGLPixelFormat* openGLPixelFormat() const = 0;
    virtual NSEOpenGLContext* openGLContext() const = 0;
    // Draws the frame of `time` into the renderer's context (current while it is called).
    virtual void renderFrameAtTime(double time) = 0;
    // The frame of `time` as a texture, or null when the renderer only draws.
    virtual plat::Ref<NSEOpenGLTexture> frameTextureAtTime(double time) = 0;

protected:
    ~KXOpenGLGraphicCompositionRenderer() override = default;
};

class KXQuartzGraphicCompositionRenderer : public KXGraphicCompositionRenderer {
    QUOR_OBJECT(KXQuartzGraphicCompositionRenderer, KXGraphicCompositionRenderer)
public:
    // In pixels.
    virtual plat::Size rendererSize() const = 0;
    virtual void setRendererSize(plat::Size size) = 0;
    // Draws the frame of `time` into `context` at the origin, rendererSize() large.
    virtual void renderFrameAtTimeInCoreGraphicsContext(double time, plat::GraphicsContext* context) = 0;
    // The frame of `time` as an image, or null when the renderer only draws.
    virtual plat::Ref<plat::Image> frameImageAtTime(double time) = 0;

protected:
    ~KXQuartzGraphicCompositionRenderer() override = default;
};

class KXGraphicComposition : public KXObject {
    QUOR_OBJECT(KXGraphicComposition, KXObject)
public:
    KXGraphicComposition() = default;

    // Slow compositions may be left out where speed matters.
    virtual bool isSlow() const { return false; }
    // Whether the picture at `time` differs from the one at `previousTime`. The base: never.
    virtual bool isNewFrameAtTimeRelativeToTime(double time, double previousTime) const;

    virtual bool hasQuartzRenderer() const { return false; }
    virtual bool hasOpenGLRenderer() const { return false; }
    // A new renderer owned by the caller, or null (the base makes none).
    virtual plat::Ref<KXQuartzGraphicCompositionRenderer> createQuartzRendererForSize(plat::Size size);
    virtual plat::Ref<KXOpenGLGraphicCompositionRenderer> createOpenGLRendererForContextPixelFormat(
        NSEOpenGLContext* context, plat::OpenGLPixelFormat* pixelFormat);

    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override;

    // MARK: Compositions by name
    using Maker = std::function<plat::Ref<KXGraphicComposition>()>;
    // A new composition of that name, or null when none is registered. Names compare exactly.
    static plat::Ref<KXGraphicComposition> compositionNamed(const std::string& name);
    // Registers (or, with an empty maker, removes) the maker of a name; a later registration of
    // the same name replaces the earlier one.
    static void registerCompositionNamed(const std::string& name, Maker maker);
    static std::vector<std::string> compositionNames();

protected:
    ~KXGraphicComposition() override = default;
};
