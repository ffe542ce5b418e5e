/*
 * Keeps what the renderer of such a transition is given: size, effect description, swap flag and
 * the start and end pictures. The factory fills the first three and the setters the pictures.
 * Asking for a frame image gives null, which callers have to accept.
 */
#include "deckcore/transition/KXQTTransitionQuartzRenderer.h"

#include "platform/graphics/Image.h"
#include "platform/media/effects/AtomContainer.h"
#include "platform/runtime/Class.h"

QUOR_DEFINE_CLASS(KXQTTransitionQuartzRenderer, "KXQTTransitionQuartzRenderer")

// The engine, the sources and the frames come with the renderer's package; until then the
// renderer keeps its size and images and draws nothing.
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
    // Setting the same size again returns early, so sizeChanged_ marks a real change. The factory
    // writes size_ directly and does not raise the flag.
    if (size.width == size_.width && size.height == size_.height) return;
    size_ = size;
    sizeChanged_ = true;
}

void KXQTTransitionQuartzRenderer::setStartImage(plat::Object* image) { start_ = image; }

void KXQTTransitionQuartzRenderer::setEndImage(plat::Object* image) { end_ = image; }

void KXQTTransitionQuartzRenderer::renderFrameAtTimeInCoreGraphicsContext(double, plat::GraphicsContext*) { }

plat::Ref<plat::Image> KXQTTransitionQuartzRenderer::frameImageAtTime(double) { return nullptr; }
