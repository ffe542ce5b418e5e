#include "deckcore/effects/KXQTTransitionQuartzRenderer.h"

#include "basekit/graphics/CGEBitmapLayoutSupport.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "deckcore/effects/KXTransitionImage.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/DataProvider.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Image.h"
#include "platform/media/effects/EffectEngine.h"
#include "platform/media/effects/EffectTypes.h"
#include "platform/runtime/Class.h"

#include <cmath>
#include <cstdio>
#include <cstring>

QUOR_DEFINE_CLASS(KXQTTransitionQuartzRenderer, "KXQTTransitionQuartzRenderer")

namespace {

size_t rowBytesForWidth(int width) { return (size_t(width) * 4 + 15) & ~size_t(15); }

// A renderer side of ceil(length) pixels, or 0 when that is not a usable side for the engine.
int pixelSide(double length)
{
    if (!(length > 0) || !std::isfinite(length)) return 0;
    double side = std::ceil(length);
    return side <= plat::EffectEngine::kMaxSide ? int(side) : 0;
}

// The engine takes premultiplied native words; on this processor a 'BGRA' buffer whose alpha is
// premultiplied and whose colours are device RGB (or unspecified) holds exactly those.
bool isReadableInPlace(CVEPixelBuffer* buffer)
{
    if (buffer->pixelFormatType() != CVEPixelFormatType32BGRA || buffer->isPlanar()) return false;
    if (CGEPixelBufferAlphaInfo(buffer) != 1) return false;
    if (buffer->width() == 0 || buffer->height() == 0 || buffer->width() > plat::EffectEngine::kMaxSide
        || buffer->height() > plat::EffectEngine::kMaxSide || buffer->bytesPerRow() % 4 != 0)
        return false;
    plat::ColorSpace* space = buffer->colorSpace();
    return !space || space->isEqual(plat::ColorSpace::deviceRGB().get());
}

// What a side without a picture gives the engine: one transparent pixel (the engine lays a
// smaller source at the origin and leaves the rest transparent).
const uint32_t kClearPixel = 0;

} // namespace

KXQTTransitionQuartzRenderer::~KXQTTransitionQuartzRenderer() = default;

plat::Ref<KXQTTransitionQuartzRenderer> KXQTTransitionQuartzRenderer::initWithSizeEffectDescriptionSwappedInputs(
    plat::Size size, plat::AtomContainer* description, bool swappedInputs)
{
    auto renderer = plat::make<KXQTTransitionQuartzRenderer>();
    renderer->size_ = size;
    renderer->description_ = description;
    renderer->swapsInputs_ = swappedInputs;
    return renderer;
}

void KXQTTransitionQuartzRenderer::setRendererSize(plat::Size size)
{
    if (size.width == size_.width && size.height == size_.height) return;
    size_ = size;
    sizeChanged_ = true;
}

void KXQTTransitionQuartzRenderer::setStartImage(plat::Object* image)
{
    if (image == start_.get()) return;
    start_ = image;
    if (engine_) install(start_.get(), startSource_);
}

void KXQTTransitionQuartzRenderer::setEndImage(plat::Object* image)
{
    if (image == end_.get()) return;
    end_ = image;
    if (engine_) install(end_.get(), endSource_);
}

void KXQTTransitionQuartzRenderer::install(plat::Object* image, Source& source)
{
    source.inPlace = nullptr;
    if (auto* buffer = plat::objectCast<CVEPixelBuffer>(image); buffer && isReadableInPlace(buffer)) {
        source.pixels.reset();
        source.inPlace = buffer;
        source.width = int(buffer->width());
        source.height = int(buffer->height());
        source.rowBytes = buffer->bytesPerRow();
        return;
    }

    plat::Size size = KXTransitionImage::sizeOf(image);
    int width = pixelSide(size.width), height = pixelSide(size.height);
    if (!width || !height) {
        source = {};
        return;
    }
    size_t rowBytes = rowBytesForWidth(width);
    if (source.pixels && source.width == width && source.height == height) {
        std::memset(source.pixels.get(), 0, rowBytes * size_t(height));
    } else {
        source.pixels.reset(new (std::nothrow) uint8_t[rowBytes * size_t(height)]());
        if (!source.pixels) {
            source = {};
            return;
        }
    }
    source.width = width;
    source.height = height;
    source.rowBytes = rowBytes;
    auto context = plat::BitmapContext::create(source.pixels.get(), size_t(width), size_t(height), 8, rowBytes,
        plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native);
    if (!context) {
        source = {};
        return;
    }
    KXTransitionImage::drawAtOrigin(image, context.get());
    context->flush();
}

bool KXQTTransitionQuartzRenderer::setUp(int width, int height)
{
    if (!description_) return false;
    plat::Error error;
    auto engine = plat::EffectEngine::create(*description_, width, height, &error);
    if (!engine) {
        static bool logged = false;
        if (!logged) {
            logged = true;
            std::fprintf(
                stderr, "KXQTTransitionQuartzRenderer: the effect cannot be drawn: %s\n", error.description().c_str());
        }
        return false;
    }
    engine_ = std::move(engine);
    install(start_.get(), startSource_);
    install(end_.get(), endSource_);
    return true;
}

void KXQTTransitionQuartzRenderer::tearDown()
{
    engine_ = nullptr;
    output_.reset();
    outputRowBytes_ = 0;
    startSource_.inPlace = nullptr;
    endSource_.inPlace = nullptr;
}

class KXQTTransitionQuartzRenderer::Inputs {
public:
    Inputs() = default;
    Inputs(const Inputs&) = delete;
    Inputs& operator=(const Inputs&) = delete;
    ~Inputs()
    {
        for (CVEPixelBuffer* buffer : locked_)
            if (buffer) buffer->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
    }

    // False when a pixel buffer read in place cannot be locked.
    bool take(const KXQTTransitionQuartzRenderer& renderer)
    {
        bool swapped = renderer.swapsInputs_;
        return read(renderer.startSource_, swapped ? second : first, locked_[0])
            && read(renderer.endSource_, swapped ? first : second, locked_[1]);
    }

    plat::EffectEngine::Source first, second;

private:
    static bool read(const Source& source, plat::EffectEngine::Source& out, CVEPixelBuffer*& locked)
    {
        out = { reinterpret_cast<const uint8_t*>(&kClearPixel), 4, 1, 1 };
        if (source.inPlace) {
            if (!source.inPlace->lockBaseAddress(CVEPixelBuffer::LockReadOnly)) return false;
            locked = source.inPlace.get();
            out = { static_cast<const uint8_t*>(locked->baseAddress()), source.rowBytes, source.width, source.height };
        } else if (source.pixels) {
            out = { source.pixels.get(), source.rowBytes, source.width, source.height };
        }
        return true;
    }

    CVEPixelBuffer* locked_[2] = { nullptr, nullptr };
};

bool KXQTTransitionQuartzRenderer::prepareEngine()
{
    int width = pixelSide(size_.width), height = pixelSide(size_.height);
    if (!width || !height) return false;
    if (sizeChanged_) {
        if (engine_ && (engine_->width() != width || engine_->height() != height)) tearDown();
        sizeChanged_ = false;
    }
    return engine_ || setUp(width, height);
}

plat::Ref<plat::Image> KXQTTransitionQuartzRenderer::makeFrameImage(double time)
{
    if (!prepareEngine()) return nullptr;
    Inputs inputs;
    if (!inputs.take(*this)) return nullptr;
    // The output is made at the first frame that needs it: effects painted straight into the
    // context never do.
    if (!output_) {
        size_t rowBytes = rowBytesForWidth(engine_->width());
        output_.reset(new (std::nothrow) uint8_t[rowBytes * size_t(engine_->height())]());
        if (!output_) return nullptr;
        outputRowBytes_ = rowBytes;
    }
    if (!engine_->renderFrame(time, inputs.first, &inputs.second, output_.get(), outputRowBytes_)) return nullptr;

    // The image reads the output in place; it keeps the memory alive should it outlive the renderer.
    int width = engine_->width(), height = engine_->height();
    size_t bytes = outputRowBytes_ * size_t(height);
    auto provider = plat::DataProvider::createWithBytes(
        output_.get(), bytes, [keep = output_](const void*, size_t) mutable { keep.reset(); });
    return plat::Image::create(size_t(width), size_t(height), 8, 32, outputRowBytes_, plat::ColorSpace::deviceRGB(),
        plat::BitmapInfo::Native, provider);
}

bool KXQTTransitionQuartzRenderer::drawDirectly(double time, plat::GraphicsContext* context)
{
    // Painting the parts one after the other equals painting their composite only where each
    // part composes by source-over at full alpha; a PDF or print surface (even one handed over
    // as a Cairo context) would also keep the sources, which are ours for this frame only.
    if (context->kind() != plat::GraphicsContext::Kind::Bitmap || context->alpha() != 1
        || context->blendMode() != plat::BlendMode::Normal || context->hasShadow())
        return false;
    if (!prepareEngine()) return false;
    const uint32_t type = engine_->type();
    if (type != plat::effect::kPush && type != plat::effect::kDissolve) return false;

    Inputs inputs;
    if (!inputs.take(*this)) return true; // as the buffer would: nothing drawn
    const double width = engine_->width(), height = engine_->height();
    // Where the engine lays a source with its top left corner at (x, y) in the frame's rows,
    // in the space the whole frame is drawn into at (0, 0, width, height).
    auto paint = [&](const plat::EffectEngine::Source& source, double x, double y) {
        if (source.pixels == reinterpret_cast<const uint8_t*>(&kClearPixel)) return; // no picture
        auto image = plat::Image::create(size_t(source.width), size_t(source.height), 8, 32, source.rowBytes,
            plat::ColorSpace::deviceRGB(), plat::BitmapInfo::Native,
            plat::DataProvider::createWithBytes(source.pixels, source.rowBytes * size_t(source.height)));
        if (image) context->drawImage(plat::Rect(x, height - y - source.height, source.width, source.height), *image);
    };

    context->saveGState();
    context->clipToRect(plat::Rect(0, 0, width, height));
    // The ends are the pictures themselves, as the engine draws them.
    if (!(time > 0)) {
        paint(inputs.first, 0, 0);
    } else if (time >= 1) {
        paint(inputs.second, 0, 0);
    } else if (type == plat::effect::kDissolve) {
        paint(inputs.first, 0, 0);
        context->setAlpha(time);
        paint(inputs.second, 0, 0);
    } else {
        const auto at
            = plat::effect::pushPlacement(engine_->parameters().direction, time, engine_->width(), engine_->height());
        paint(inputs.first, at.firstX, at.firstY);
        paint(inputs.second, at.secondX, at.secondY);
    }
    context->restoreGState();
    return true;
}

void KXQTTransitionQuartzRenderer::renderFrameAtTimeInCoreGraphicsContext(double time, plat::GraphicsContext* context)
{
    if (!context || drawDirectly(time, context)) return;
    auto image = makeFrameImage(time);
    if (!image) return;
    context->drawImage(plat::Rect(0, 0, double(image->width()), double(image->height())), *image);
}

plat::Ref<plat::Image> KXQTTransitionQuartzRenderer::frameImageAtTime(double) { return nullptr; }
