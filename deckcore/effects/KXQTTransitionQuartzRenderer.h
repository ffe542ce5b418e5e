// The Quartz renderer of a QuickTime transition effect, drawn by the effect engine
// (platform/media/effects/EffectEngine.h): the effect's description names the effect type and its
// parameters, the start image is the engine's first source ('srcA') and the end image its second
// ('srcB'), exchanged when the inputs are swapped, and the transition time is the engine's
// normalised time.
//
// Sources: a 'BGRA' pixel buffer with alpha info 1 and no colour space or the device RGB one is
// read in place (locked read-only while a frame renders); any other image is drawn once, at the
// origin, into the side's own buffer (row bytes 4 × width rounded up to 16). Setting a side's
// current image again does nothing.
//
// The engine is made at the first frame for ceil(size), and again after a size change; each frame
// renders into the renderer's output buffer and is drawn at the origin. A push or a dissolve drawn
// into a bitmap context at full alpha, in the normal blend mode and without a shadow skips the
// buffer: its two pictures are painted straight into the context, which by the source-over rule
// gives the same pixels one frame-sized pass sooner. Zero size, no description or a description
// the engine refuses: nothing is drawn. `frameImageAtTime` answers null (frames are only drawn).
// Main thread only.
#pragma once

#include "deckcore/model/KXTransitionRenderer.h"
#include "platform/media/effects/AtomContainer.h"

#include <cstdint>
#include <memory>

class CVEPixelBuffer;
namespace plat {
class EffectEngine;
}

class KXQTTransitionQuartzRenderer : public KXQuartzTransitionRenderer {
    QUOR_OBJECT(KXQTTransitionQuartzRenderer, KXQuartzTransitionRenderer)
public:
    // Made by KXQTTransitionEffect::createQuartzRendererForSize.
    static plat::Ref<KXQTTransitionQuartzRenderer> initWithSizeEffectDescriptionSwappedInputs(
        plat::Size size, plat::AtomContainer* description, bool swappedInputs);

    plat::Size rendererSize() const override { return size_; }
    void setRendererSize(plat::Size size) override;
    plat::AtomContainer* effectDescription() const { return description_.get(); }
    bool swapsInputs() const { return swapsInputs_; }

    void setStartImage(plat::Object* image) override;
    void setEndImage(plat::Object* image) override;
    plat::Object* startImage() const { return start_.get(); }
    plat::Object* endImage() const { return end_.get(); }

    void renderFrameAtTimeInCoreGraphicsContext(double time, plat::GraphicsContext* context) override;
    plat::Ref<plat::Image> frameImageAtTime(double time) override;

    KXQTTransitionQuartzRenderer() = default;

protected:
    ~KXQTTransitionQuartzRenderer() override;

private:
    // One source of the engine: a pixel buffer read in place, or the side's own pixels.
    struct Source {
        plat::Ref<CVEPixelBuffer> inPlace;
        std::shared_ptr<uint8_t[]> pixels;
        int width = 0, height = 0;
        size_t rowBytes = 0;
    };

    // The engine's two sources for one frame, pixel buffers read in place locked until it ends.
    class Inputs;

    void install(plat::Object* image, Source& source);
    bool setUp(int width, int height);
    void tearDown();
    // The engine at ceil(size), made or remade as needed; false when there is none.
    bool prepareEngine();
    plat::Ref<plat::Image> makeFrameImage(double time);
    // The frame painted straight into the context, when the effect and the context allow it.
    bool drawDirectly(double time, plat::GraphicsContext* context);

    plat::Size size_ {};
    plat::Ref<plat::AtomContainer> description_;
    plat::Ref<plat::Object> start_, end_;
    bool swapsInputs_ = false;
    bool sizeChanged_ = false;

    plat::Ref<plat::EffectEngine> engine_;
    Source startSource_, endSource_;
    std::shared_ptr<uint8_t[]> output_;
    size_t outputRowBytes_ = 0;
};
