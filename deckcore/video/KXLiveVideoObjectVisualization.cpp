/*
 * Draws a video stream on a card, switching between live frames and a camera placeholder. The
 * visualization builds a switching layer that owns a stream layer and is given a placeholder
 * layer; it forwards drawing, regions and attribute sets to whichever is current, and a change of
 * the video frame attribute decides which that is. The stream layer asks the stream for frames by
 * processor class and draws them with OpenGL, falling back to a Quartz image. Processor classes
 * and observers added in a constructor are removed in the matching destructor.
 */
#include "deckcore/video/KXLiveVideoObjectVisualization.h"

#include "basekit/graphics/CGEContextAttachments.h"
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "basekit/views/NSEOpenGLContext.h"
#include "basekit/views/NSEOpenGLTexture.h"
#include "basekit/views/NSEPixelBufferOpenGLDrawable.h"
#include "deckcore/media/KXMovieOpenGLRenderer.h"
#include "deckcore/model/KXVideoStreamAttributes.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/render/KXGenericGroupRenderLayer.h"
#include "deckcore/util/system/KXSystem.h"
#include "deckcore/video/KXFrameProcessor.h"
#include "deckcore/video/KXVideoCaptureDevicePlaceholderRenderer.h"
#include "deckcore/video/KXVideoFrameProcessors.h"
#include "platform/gl/OpenGLContext.h"
#include "platform/gl/OpenGLPixelFormat.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"
#include "platform/media/Capture.h"

#include <epoxy/gl.h>

QUOR_DEFINE_CLASS(KXLiveVideoObjectVisualization, "KXLiveVideoObjectVisualization")
QUOR_DEFINE_CLASS(KXGenericVideoStreamRenderLayer, "KXGenericVideoStreamRenderLayer")
QUOR_DEFINE_CLASS(
    KXGenericLiveVideoPlaceholderRenderLayer, "KXGenericLiveVideoPlaceholderRenderLayer", [](plat::Class& c) {
        // The selector name has to stay the same as the one built in liveVideoDeviceSelector,
        // colon included, because the observer is registered by that selector and not by a
        // function pointer.
        c.method("KXGenericLiveVideoPlaceholderRenderLayer_liveVideoDeviceDidChange:",
            &KXGenericLiveVideoPlaceholderRenderLayer::
                KXGenericLiveVideoPlaceholderRenderLayer_liveVideoDeviceDidChange);
    })
QUOR_DEFINE_CLASS(KXGenericVideoStreamObjectRenderLayer, "KXGenericVideoStreamObjectRenderLayer", [](plat::Class& c) {
    // Has to match the name in videoFrameSelector; otherwise a frame change would not reach the
    // method that switches sublayers.
    c.method("KXGenericVideoStreamObjectRenderLayer_videoFrameDidChange:",
        &KXGenericVideoStreamObjectRenderLayer::KXGenericVideoStreamObjectRenderLayer_videoFrameDidChange);
})

namespace {

constexpr float kObserverPriority = 0.25f;
// Below this the frame is blended with the opacity (1 − 1/512).
constexpr float kOpaqueThreshold = 0.998046875f;
constexpr uint32_t kRectangleTextureTarget = 0x84F5;
// The off-screen context: multisampled if the renderer can, else plain.
constexpr uint32_t kOffscreenContextAttributes[] = { plat::kOpenGLPFAWindow, plat::kOpenGLPFAAccelerated,
    plat::kOpenGLPFASampleBuffers, 1, plat::kOpenGLPFASamples, 6,
    0, //
    plat::kOpenGLPFAWindow, plat::kOpenGLPFAAccelerated, 0, //
    0 };

const plat::Sel& videoFrameSelector()
{
    // Built once on first use and shared, so adding and removing the observer use the same
    // selector.
    static const plat::Sel sel("KXGenericVideoStreamObjectRenderLayer_videoFrameDidChange:");
    return sel;
}

const plat::Sel& liveVideoDeviceSelector()
{
    static const plat::Sel sel("KXGenericLiveVideoPlaceholderRenderLayer_liveVideoDeviceDidChange:");
    return sel;
}

plat::Object* implementationOf(plat::Object* object, const plat::Protocol& protocol)
{
    return object ? object->queryQuorInterface(protocol) : nullptr;
}

// Rejects zero and negative sizes as well as non-finite values, so the drawing code below can rely
// on a rectangle with a real area.
bool isDrawableRect(const plat::Rect& r) { return plat::rectIsFinite(r) && r.size.width > 0 && r.size.height > 0; }

// Maps y to 2·R.y + R.height − y: R onto itself upside down.
void flipAboutRect(plat::GraphicsContext& context, const plat::Rect& r)
{
    // With y 10 and height 20 the offset is 40: the edge at 10 goes to 30 and the edge at 30 goes
    // to 10, so the rectangle keeps its place while its content turns over.
    context.concatCTM({ 1, 0, 0, -1, 0, 2 * r.origin.y + r.size.height });
}

void observe(KXRenderLayer* layer, KXRenderLayerObserver* observer, bool start)
{
    // The switching layer may have been made without a placeholder, so a null layer is accepted
    // and skipped.
    if (!layer) return;
    if (start)
        layer->addObserver(observer);
    else
        layer->removeObserver(observer);
}

} // namespace

// MARK: - The visualization

plat::Ref<KXRenderLayer> KXLiveVideoObjectVisualization::expandedEffectRenderLayerSubtreeWithVisualizationOptions(
    const plat::Value& options)
{
    return plat::Ref<KXRenderLayer>(renderLayerWithIdentifier(
        "KXVideoStreamObjectRenderLayerIdentifier",
        [this](const plat::Value& o) { return precreateVideoStreamObjectRenderLayerForVisualizationOptions(o); },
        options));
}

plat::Ref<KXRenderLayer> KXLiveVideoObjectVisualization::precreateVideoStreamObjectRenderLayerForVisualizationOptions(
    const plat::Value& options)
{
    // The placeholder is requested first because the switching layer takes it at construction and
    // starts observing it there. It may be null; the switching layer then has nothing to show
    // until a frame arrives.
    plat::Ref<KXRenderLayer> placeholder(renderLayerWithIdentifier(
        "KXLiveVideoPlaceholderRenderLayerIdentifier",
        [this](const plat::Value& o) { return precreateLiveVideoPlaceholderRenderLayerForVisualizationOptions(o); },
        options));
    return KXGenericVideoStreamObjectRenderLayer::make(quorObject(), placeholder.get());
}

plat::Ref<KXRenderLayer>
KXLiveVideoObjectVisualization::precreateLiveVideoPlaceholderRenderLayerForVisualizationOptions(const plat::Value&)
{
    return KXGenericLiveVideoPlaceholderRenderLayer::make(quorObject());
}

// MARK: - The video-stream layer

plat::Ref<KXGenericVideoStreamRenderLayer> KXGenericVideoStreamRenderLayer::make(
    plat::Object* quorObject, int32_t cachingPolicy)
{
    // Returns null for an object that offers no stream attributes. This check is the precondition
    // of the constructor, which uses the queried interface at once without testing it.
    plat::Object* implementation = implementationOf(quorObject, KXVideoStreamAttributes::protocol());
    if (!plat::query<KXVideoStreamAttributes>(implementation)) return nullptr;
    return plat::make<KXGenericVideoStreamRenderLayer>(quorObject, cachingPolicy, implementation);
}

KXGenericVideoStreamRenderLayer::KXGenericVideoStreamRenderLayer(
    plat::Object* quorObject, int32_t cachingPolicy, plat::Object* implementation)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , implementation_(implementation)
    , videoStreamAttributes_(plat::query<KXVideoStreamAttributes>(implementation))
    , isOpenGLEnabled_(KXSystem::sharedSystem()->isOpenGLEnabled())
{
    // The Quartz class is requested even when OpenGL is enabled, because isEmpty judges by its
    // frames and drawing falls back to them. The OpenGL setting is read once at construction, so
    // the destructor removes exactly the classes that were added here.
    if (isOpenGLEnabled_)
        videoStreamAttributes_->addVideoFrameProcessorClass(KXNativeOpenGLVideoFrameProcessor::classObject());
    videoStreamAttributes_->addVideoFrameProcessorClass(KXQuartzVideoFrameProcessor::classObject());
}

KXGenericVideoStreamRenderLayer::~KXGenericVideoStreamRenderLayer()
{
    videoStreamAttributes_->removeVideoFrameProcessorClass(KXQuartzVideoFrameProcessor::classObject());
    if (isOpenGLEnabled_)
        videoStreamAttributes_->removeVideoFrameProcessorClass(KXNativeOpenGLVideoFrameProcessor::classObject());
}

bool KXGenericVideoStreamRenderLayer::isEmpty()
{
    // The Quartz frame decides even if drawing will go through OpenGL. Its presence is enough:
    // whether an image can be made from it is not tested, so a layer that is not empty may still
    // draw nothing.
    return !videoStreamAttributes_->videoFrameForVideoFrameProcessorClass(KXQuartzVideoFrameProcessor::classObject());
}

plat::Ref<KXRegion> KXGenericVideoStreamRenderLayer::calculateBoundingRegion()
{
    return KXRegion::regionWithRect(videoStreamAttributes_->videoRect());
}

void KXGenericVideoStreamRenderLayer::fillBoundingRegionAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXVideoRectAttribute::protocol(), quorObject());
}

void KXGenericVideoStreamRenderLayer::fillVisualizationMaskAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    // The mask depends on the rectangle alone, so a new picture in the same place does not change
    // it. The visualization set below also names the frame, since a new picture does change what
    // is drawn.
    set->addAttributeForObject(&KXVideoRectAttribute::protocol(), quorObject());
}

void KXGenericVideoStreamRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXVideoRectAttribute::protocol(), quorObject());
    set->addAttributeForObject(&KXVideoFrameAttribute::protocol(), quorObject());
}

KXMultipleObjectsAttributeSet* KXGenericVideoStreamRenderLayer::validationAttributesForBitmapRenderCache()
{
    // The set is built on the first call and kept by the layer, so the returned pointer is
    // borrowed. It names the video frame alone, which ties the validity of a cached bitmap to the
    // picture it was drawn from.
    if (!validationAttributes_) {
        auto set = plat::make<KXMutableMultipleObjectsAttributeSet>();
        set->addAttributeForObject(&KXVideoFrameAttribute::protocol(), quorObject());
        validationAttributes_ = set;
    }
    return validationAttributes_.get();
}

bool KXGenericVideoStreamRenderLayer::isPixelAlignedPlacement(const plat::AffineTransform& ctm, const plat::Rect& rect)
{
    return KXMovieOpenGLRenderer::isPixelExactPlacement(ctm, rect);
}

void KXGenericVideoStreamRenderLayer::predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    // Reset first, so that each early return below leaves None as the record of a draw that put
    // nothing on screen.
    lastDrawPath_ = DrawPath::None;
    const plat::Rect rect = videoStreamAttributes_->videoRect();
    if (!isDrawableRect(rect)) return;
    // OpenGL comes first, and a missing frame, a representation that is not a pixel buffer or a
    // failed draw all lead on to the Quartz frame. drawOpenGLTextureBuffer records its own path
    // when it succeeds, while the Quartz path is recorded here.
    if (isOpenGLEnabled_) {
        auto* frame = plat::objectCast<KXCapturedFrame>(videoStreamAttributes_->videoFrameForVideoFrameProcessorClass(
            KXNativeOpenGLVideoFrameProcessor::classObject()));
        auto* buffer = frame ? plat::objectCast<CVEPixelBuffer>(frame->frameRepresentation()) : nullptr;
        if (buffer && drawOpenGLTextureBuffer(buffer, rect, region, delegate)) return;
    }
    auto* frame = plat::objectCast<KXCapturedFrame>(
        videoStreamAttributes_->videoFrameForVideoFrameProcessorClass(KXQuartzVideoFrameProcessor::classObject()));
    auto* image = frame ? plat::objectCast<plat::Image>(frame->frameRepresentation()) : nullptr;
    if (!image) return;
    // Quartz is the last resort: if the device RGB copy cannot be made, nothing is drawn and the
    // path stays None.
    plat::Ref<plat::Image> copy = image->createCopyWithColorSpace(plat::ColorSpace::deviceRGB());
    if (!copy) return;
    if (drawQuartzFrameImage(copy.get(), rect, region, delegate)) lastDrawPath_ = DrawPath::Quartz;
}

bool KXGenericVideoStreamRenderLayer::drawQuartzFrameImage(
    plat::Image* image, const plat::Rect& rect, const KXRegion*, KXRenderLayerDelegate*)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !image) return false;
    // The flip turns the image upright in the object's flipped space. It is confined to the saved
    // graphics state, so later drawing in the same context is not turned over.
    context->saveGState();
    flipAboutRect(*context, rect);
    context->drawImage(rect, *image);
    context->restoreGState();
    return true;
}

bool KXGenericVideoStreamRenderLayer::drawOpenGLTextureBuffer(
    CVEPixelBuffer* buffer, const plat::Rect& rect, const KXRegion*, KXRenderLayerDelegate*)
{
    // Two routes are tried in order: straight into the destination's OpenGL context, then through
    // an off-screen layer. False means that neither produced a picture, which tells the caller to
    // use the Quartz frame. The region is not used, so the whole rectangle is drawn.
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !buffer) return false;
    float opacity = 1;
    // The opacity is read from an attachment of the context because the OpenGL calls have to apply
    // it themselves. A missing or non-numeric attachment leaves it at 1.
    if (auto alpha = CGEContextGetAttachmentForKey(context, kCGEContextAlphaAttachmentKey); alpha && alpha->isNumber())
        opacity = alpha->asFloat();

    // Straight into the OpenGL surface the context is composited into, when that cannot blur.
    auto* receiver = dynamic_cast<NSEOpenGLCGContextDestination*>(
        CGEContextGetDestination(context, NSEOpenGLCGContextDestinationKey));
    auto* destination = receiver ? plat::objectCast<NSEOpenGLContext>(receiver->destinationOpenGLContext()) : nullptr;
    if (destination) {
        // A destination without a format counts as not multisampled. It can still be drawn into
        // directly if the rectangle falls exactly on pixels; otherwise the off-screen route is
        // taken.
        const bool multisampled
            = destination->format() && destination->format()->valueForAttribute(plat::kOpenGLPFASampleBuffers, 0) != 0;
        if (multisampled || isPixelAlignedPlacement(context->getCTM(), rect)) {
            // Drawing goes into the context that the flush returns, which is not assumed to be the
            // destination examined above and so has its own null check. Flushing comes before the
            // OpenGL calls so that earlier Quartz drawing does not land on top of the video.
            plat::Ref<NSEOpenGLContext> target(plat::objectCast<NSEOpenGLContext>(receiver->flushCGContext(context)));
            if (target && target->lock()) {
                bool drawn = false;
                {
                    // The inner block ends the scope before unlock is called. If the order were
                    // reversed, another thread could take the lock while the context was still
                    // current on this one.
                    plat::OpenGLContextScope scope(target.get());
                    if (scope.isCurrent()) {
                        plat::Ref<NSEOpenGLTexture> texture = target->bindTextureForPixelBuffer(
                            buffer, kRectangleTextureTarget, 0, true, NSEOpenGLTexturePreserveUnpackState);
                        if (texture) {
                            // The destination belongs to someone else, so the rectangle texture
                            // that was bound before is put back after the draw. The off-screen
                            // route below owns its drawable and simply unbinds.
                            GLint previous = 0;
                            glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &previous);
                            glBindTexture(texture->target(), texture->name());
                            KXGenericVideoStreamRenderLayer_drawBindedOpenGLTextureForPixelBuffer(
                                buffer, opacity, rect);
                            glBindTexture(texture->target(), GLuint(previous));
                            drawn = true;
                        }
                    }
                }
                target->unlock();
                // If the context did not become current or the texture could not be made, nothing
                // was drawn and control continues to the off-screen route, with the lock already
                // released.
                if (drawn) {
                    lastDrawPath_ = DrawPath::Straight;
                    return true;
                }
            }
        }
    }

    // Through an OpenGL layer of the off-screen drawable.
    if (!offscreenOpenGLDrawable_) {
        // The drawable is made on first need and reused for later frames. A failure stores
        // nothing, so the next draw tries again. The attribute table holds two lists, each closed
        // by 0, and a further 0 closes the table.
        plat::Ref<NSEOpenGLContext> offscreen = NSEOpenGLContext::contextWithFormatAttributesSequence(
            kOffscreenContextAttributes, std::string(NSEDefaultOpenGLContextShareCategory));
        if (!offscreen) return false;
        offscreenOpenGLDrawable_ = NSEPixelBufferOpenGLDrawable::createWithOpenGLContext(offscreen.get());
        if (!offscreenOpenGLDrawable_) return false;
    }
    // A failed begin returns without an end. Once begin has succeeded, each path below must reach
    // endOpenGLLayerForCGContext, which is why a missing texture is not an early return.
    if (!offscreenOpenGLDrawable_->beginOpenGLLayerForCGContext(context, rect, opacity)) return false;
    // The clear colour is state that the OpenGL context remembers, so it is set once for the
    // drawable, while the clear itself is repeated for each frame to remove the previous picture.
    if (!isOpenGLPrepared_) {
        glClearColor(0, 0, 0, 0);
        isOpenGLPrepared_ = true;
    }
    glClear(GL_COLOR_BUFFER_BIT);
    plat::Ref<NSEOpenGLTexture> texture = offscreenOpenGLDrawable_->openGLContext()->bindTextureForPixelBuffer(
        buffer, kRectangleTextureTarget, 0, true, NSEOpenGLTexturePreserveUnpackState);
    if (texture) {
        glBindTexture(texture->target(), texture->name());
        KXGenericVideoStreamRenderLayer_drawBindedOpenGLTextureForPixelBuffer(buffer, opacity, rect);
        glBindTexture(texture->target(), 0);
    }
    // The layer is closed even when no texture could be bound. It then holds just the transparent
    // clear, and the false result lets the caller draw the Quartz frame in the same place.
    offscreenOpenGLDrawable_->endOpenGLLayerForCGContext();
    if (texture) lastDrawPath_ = DrawPath::Offscreen;
    return texture != nullptr;
}

void KXGenericVideoStreamRenderLayer::KXGenericVideoStreamRenderLayer_drawBindedOpenGLTextureForPixelBuffer(
    CVEPixelBuffer* buffer, float opacity, const plat::Rect& rect)
{
    // The buffer describes its own alpha through an attachment. If that is missing or not a
    // number, 0 is used, which selects blending with texels that are not premultiplied. The
    // texture must already be bound by the caller.
    const plat::Value info = buffer->attachment(kCVEPixelBufferAlphaInfoKey);
    const int64_t alphaInfo = info.isNumber() ? info.asInt() : 0;
    const double width = double(buffer->width()), height = double(buffer->height());

    // From here to the quad, each piece of state is read before it is changed and put back
    // afterwards, because on the straight route the context is shared with other drawing.
    const bool textureWasEnabled = glIsEnabled(GL_TEXTURE_RECTANGLE);
    if (!textureWasEnabled) glEnable(GL_TEXTURE_RECTANGLE);
    GLint environment = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &environment);
    // Modulation multiplies each texel by the current colour, which is how the opacity set below
    // reaches the picture. Another mode, such as replace, would ignore it.
    if (environment != GL_MODULATE) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    GLfloat color[4] = { 1, 1, 1, 1 };
    glGetFloatv(GL_CURRENT_COLOR, color);

    // −1 marks a buffer without alpha.
    const bool blending = opacity < kOpaqueThreshold || alphaInfo != -1;
    // A buffer marked −1 at opacity 0.999 is above the threshold and drawn unblended; at 0.99 it
    // is blended. Other buffers are blended at any opacity, since their texels may be partly
    // transparent.
    const bool blendWasOn = glIsEnabled(GL_BLEND);
    GLint equationRGB = 0, equationAlpha = 0, sourceRGB = 0, destinationRGB = 0, sourceAlpha = 0, destinationAlpha = 0;
    // Premultiplied texels already carry their alpha, so their source factor is one. Take red 0.5
    // with alpha 0.8 at opacity 0.5 over a red of 1. Premultiplied it is stored as 0.4, modulated
    // to 0.2 with alpha 0.4, giving 0.2 + 0.6 = 0.8. Not premultiplied it stays 0.5 with alpha
    // 0.4, giving 0.5 × 0.4 + 0.6 = 0.8 as well.
    const GLenum wantedSource = alphaInfo == 1 ? GL_ONE : GL_SRC_ALPHA;
    if (blending) {
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &equationRGB);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &equationAlpha);
        glGetIntegerv(GL_BLEND_SRC_RGB, &sourceRGB);
        glGetIntegerv(GL_BLEND_DST_RGB, &destinationRGB);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &sourceAlpha);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &destinationAlpha);
        // State that already has the wanted value is left alone. The restoring code after the quad
        // repeats the same comparisons against the saved values, so a change to a condition or
        // factor here has to be made there too.
        if (equationRGB != GL_FUNC_ADD || equationAlpha != GL_FUNC_ADD) glBlendEquation(GL_FUNC_ADD);
        if (GLenum(sourceRGB) != wantedSource || destinationRGB != GL_ONE_MINUS_SRC_ALPHA || sourceAlpha != GL_ONE
            || destinationAlpha != GL_ONE_MINUS_SRC_ALPHA)
            glBlendFuncSeparate(wantedSource, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        if (!blendWasOn) glEnable(GL_BLEND);
    } else if (blendWasOn) {
        // An opaque picture replaces what is beneath it, so blending left on by earlier drawing is
        // switched off for the quad and on again at the end.
        glDisable(GL_BLEND);
    }
    // The opacity goes through the texture's modulation: premultiplied texels by every
    // component, the others by alpha alone.
    if (alphaInfo == 1)
        glColor4f(opacity, opacity, opacity, opacity);
    else
        glColor4f(1, 1, 1, opacity);

    const double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
    glBegin(GL_QUADS);
    // Rectangle textures are addressed in pixels, not from 0 to 1: for a 640 by 480 buffer the far
    // corner is (640, 480). The buffer's first row goes to the rectangle's smallest y, which is
    // the top in the object's flipped space, so no flip is needed as it is for Quartz.
    glTexCoord2d(0, 0);
    glVertex2d(x, y);
    glTexCoord2d(0, height);
    glVertex2d(x, y + h);
    glTexCoord2d(width, height);
    glVertex2d(x + w, y + h);
    glTexCoord2d(width, 0);
    glVertex2d(x + w, y);
    glEnd();

    glColor4fv(color);
    if (environment != GL_MODULATE) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, environment);
    if (!textureWasEnabled) glDisable(GL_TEXTURE_RECTANGLE);
    if (blending) {
        if (!blendWasOn) glDisable(GL_BLEND);
        // The two equations are restored separately because the earlier drawing may have used
        // different ones for colour and alpha, although a single call replaced both.
        if (equationRGB != GL_FUNC_ADD || equationAlpha != GL_FUNC_ADD)
            glBlendEquationSeparate(GLenum(equationRGB), GLenum(equationAlpha));
        if (GLenum(sourceRGB) != wantedSource || destinationRGB != GL_ONE_MINUS_SRC_ALPHA || sourceAlpha != GL_ONE
            || destinationAlpha != GL_ONE_MINUS_SRC_ALPHA)
            glBlendFuncSeparate(
                GLenum(sourceRGB), GLenum(destinationRGB), GLenum(sourceAlpha), GLenum(destinationAlpha));
    } else if (blendWasOn) {
        glEnable(GL_BLEND);
    }
}

// MARK: - The placeholder layer

plat::Ref<KXGenericLiveVideoPlaceholderRenderLayer> KXGenericLiveVideoPlaceholderRenderLayer::make(
    plat::Object* quorObject, int32_t cachingPolicy)
{
    // The device and the rectangle come from two interfaces, which may be answered by different
    // objects, so both are looked up and passed on. If either is missing there is no placeholder
    // layer, and the constructor can use both without a test.
    plat::Object* live = implementationOf(quorObject, KXLiveVideoAttributes::protocol());
    plat::Object* stream = implementationOf(quorObject, KXVideoStreamAttributes::protocol());
    if (!plat::query<KXLiveVideoAttributes>(live) || !plat::query<KXVideoStreamAttributes>(stream)) return nullptr;
    return plat::make<KXGenericLiveVideoPlaceholderRenderLayer>(quorObject, cachingPolicy, live, stream);
}

KXGenericLiveVideoPlaceholderRenderLayer::KXGenericLiveVideoPlaceholderRenderLayer(plat::Object* quorObject,
    int32_t cachingPolicy, plat::Object* liveImplementation, plat::Object* streamImplementation)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , liveImplementation_(liveImplementation)
    , streamImplementation_(streamImplementation)
    , liveVideoAttributes_(plat::query<KXLiveVideoAttributes>(liveImplementation))
    , videoStreamAttributes_(plat::query<KXVideoStreamAttributes>(streamImplementation))
{
    // An implementation may have no observing controller; the layer then works but is not told of
    // a camera change. The removal in the destructor has to name the same selector, change kinds
    // and attribute.
    if (KXAttributeObserving* controller = liveVideoAttributes_->attributeObservingController())
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, liveVideoDeviceSelector(),
            KXActualDidAttributeChanges, &KXLiveVideoDeviceAttribute::protocol(), kObserverPriority);
}

KXGenericLiveVideoPlaceholderRenderLayer::~KXGenericLiveVideoPlaceholderRenderLayer()
{
    if (KXAttributeObserving* controller = liveVideoAttributes_->attributeObservingController())
        controller->removeObserverSelectorOfChangesOfAttribute(
            this, liveVideoDeviceSelector(), KXActualDidAttributeChanges, &KXLiveVideoDeviceAttribute::protocol());
}

void KXGenericLiveVideoPlaceholderRenderLayer::KXGenericLiveVideoPlaceholderRenderLayer_liveVideoDeviceDidChange(
    KXAttributeNotification*)
{
    // Just the renderer is dropped here; the next draw makes one for whatever device is current by
    // then.
    placeholderRenderer_ = nullptr;
}

void KXGenericLiveVideoPlaceholderRenderLayer::predrawRegionWithDelegate(const KXRegion* region, KXRenderLayerDelegate*)
{
    // The renderer is kept between draws. If none could be made the field stays null, so the next
    // draw asks again.
    if (!placeholderRenderer_)
        placeholderRenderer_ = KXVideoCaptureDevicePlaceholderRenderer::placeholderRendererForVideoCaptureDevice(
            plat::objectCast<plat::CaptureDevice>(liveVideoAttributes_->liveVideoDevice()));
    auto* renderer = plat::objectCast<KXVideoCaptureDevicePlaceholderRenderer>(placeholderRenderer_.get());
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    const plat::Rect rect = videoStreamAttributes_->videoRect();
    if (!renderer || !context || !isDrawableRect(rect)) return;
    context->saveGState();
    // Mirrored about the rectangle, the object's flipped space reads upward: the renderer draws as
    // in an unflipped context, whether the context drawn into says it is flipped (a view's) or
    // not (a render cache's bitmap).
    flipAboutRect(*context, rect);
    // The flipped flag is saved and put back by hand around the renderer, beside the saved
    // graphics state that undoes the transform. No return may be added between the two, or later
    // drawing would see the wrong orientation.
    const bool wasFlipped = plat::currentGraphicsContextIsFlipped();
    plat::setCurrentGraphicsContextFlipped(false);
    // A null region means that the whole rectangle is to be drawn.
    renderer->drawRectWithBounds(region ? region->boundingRect() : rect, rect);
    plat::setCurrentGraphicsContextFlipped(wasFlipped);
    context->restoreGState();
}

plat::Ref<KXRegion> KXGenericLiveVideoPlaceholderRenderLayer::calculateBoundingRegion()
{
    return KXRegion::regionWithRect(videoStreamAttributes_->videoRect());
}

void KXGenericLiveVideoPlaceholderRenderLayer::fillBoundingRegionAttributesSet(
    KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXVideoRectAttribute::protocol(), quorObject());
}

void KXGenericLiveVideoPlaceholderRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    set->addAttributeForObject(&KXVideoRectAttribute::protocol(), quorObject());
    set->addAttributeForObject(&KXVideoFrameAttribute::protocol(), quorObject());
    // The device belongs in this set because the placeholder's look depends on the camera, so
    // choosing another one has to cause a redraw.
    set->addAttributeForObject(&KXLiveVideoDeviceAttribute::protocol(), quorObject());
}

// MARK: - The switching layer

plat::Ref<KXGenericVideoStreamObjectRenderLayer> KXGenericVideoStreamObjectRenderLayer::make(
    plat::Object* quorObject, KXRenderLayer* placeholder, int32_t cachingPolicy)
{
    plat::Object* implementation = implementationOf(quorObject, KXVideoStreamAttributes::protocol());
    if (!plat::query<KXVideoStreamAttributes>(implementation)) return nullptr;
    // The stream layer is created here and owned by the switching layer, whereas the placeholder
    // comes from the caller. Without a stream layer there is no switching layer, so the rest of
    // the class uses that pointer without a test.
    plat::Ref<KXGenericVideoStreamRenderLayer> stream
        = KXGenericVideoStreamRenderLayer::make(quorObject, cachingPolicy);
    if (!stream) return nullptr;
    return plat::make<KXGenericVideoStreamObjectRenderLayer>(
        quorObject, cachingPolicy, implementation, std::move(stream), placeholder);
}

KXGenericVideoStreamObjectRenderLayer::KXGenericVideoStreamObjectRenderLayer(plat::Object* quorObject,
    int32_t cachingPolicy, plat::Object* implementation, plat::Ref<KXGenericVideoStreamRenderLayer> videoStreamLayer,
    KXRenderLayer* placeholder)
    : KXGenericRenderLayer(quorObject, cachingPolicy)
    , implementation_(implementation)
    , videoStreamAttributes_(plat::query<KXVideoStreamAttributes>(implementation))
    , videoStreamRenderLayer_(std::move(videoStreamLayer))
    , placeholderRenderLayer_(placeholder)
{
    if (KXAttributeObserving* controller = videoStreamAttributes_->attributeObservingController())
        controller->addObserverSelectorOfChangesOfAttributeWithPriority(this, videoFrameSelector(),
            KXActualDidAttributeChanges, &KXVideoFrameAttribute::protocol(), kObserverPriority);
    observe(videoStreamRenderLayer_.get(), this, true);
    // The starting state is read once the stream layer exists and both the frame observer and the
    // layer observer are in place. Later frame changes are compared with this value to decide
    // whether to switch.
    hasVideoFrame_ = !videoStreamRenderLayer_->isEmpty();
    observe(placeholderRenderLayer_.get(), this, true);
}

KXGenericVideoStreamObjectRenderLayer::~KXGenericVideoStreamObjectRenderLayer()
{
    // Each registration of the constructor is undone, since this layer would otherwise be called
    // after its destruction by the controller or by a sublayer that someone else still holds.
    if (KXAttributeObserving* controller = videoStreamAttributes_->attributeObservingController())
        controller->removeObserverSelectorOfChangesOfAttribute(
            this, videoFrameSelector(), KXActualDidAttributeChanges, &KXVideoFrameAttribute::protocol());
    observe(videoStreamRenderLayer_.get(), this, false);
    observe(placeholderRenderLayer_.get(), this, false);
}

KXRenderLayer* KXGenericVideoStreamObjectRenderLayer::currentRenderSublayer() const
{
    // This choice is the one place that decides what is shown. It is null while there is no frame
    // and no placeholder, so callers test the result before using it.
    return hasVideoFrame_ ? static_cast<KXRenderLayer*>(videoStreamRenderLayer_.get()) : placeholderRenderLayer_.get();
}

std::vector<plat::Ref<KXRenderLayer>> KXGenericVideoStreamObjectRenderLayer::renderSublayers()
{
    // Seen from outside, the layer has at most one sublayer. Index 0 therefore means the stream at
    // one time and the placeholder at another, and the role tells which.
    if (KXRenderLayer* current = currentRenderSublayer()) return { plat::Ref<KXRenderLayer>(current) };
    return {};
}

KXRenderLayer* KXGenericVideoStreamObjectRenderLayer::renderSublayerAtIndex(uint32_t index)
{
    return index == 0 ? currentRenderSublayer() : nullptr;
}

std::string KXGenericVideoStreamObjectRenderLayer::roleOfRenderSublayerAtIndex(uint32_t index)
{
    if (index != 0 || !currentRenderSublayer()) return {};
    return hasVideoFrame_ ? KXVideoStreamRenderLayerRole : KXPlaceHolderRenderLayerRole;
}

bool KXGenericVideoStreamObjectRenderLayer::isEmpty()
{
    KXRenderLayer* current = currentRenderSublayer();
    // The stream layer is current only after a frame was seen, but it is asked again here, so the
    // answer also covers a frame lost since the last switch.
    return !current || current->isEmpty();
}

bool KXGenericVideoStreamObjectRenderLayer::requiresTransparencyLayer()
{
    KXRenderLayer* current = currentRenderSublayer();
    return current && current->requiresTransparencyLayer();
}

plat::Ref<KXRenderLayer> KXGenericVideoStreamObjectRenderLayer::copyRemovingRenderSublayers()
{
    // The result is this same layer with one more reference, not a separate copy, so changes made
    // to it affect the original.
    return plat::Ref<KXRenderLayer>(this);
}

void KXGenericVideoStreamObjectRenderLayer::fillVisualizationAttributesSet(KXMutableMultipleObjectsAttributeSet* set)
{
    // The attributes are those of the current sublayer, so they change with a switch, and that is
    // why the frame handler below announces them anew.
    if (KXRenderLayer* current = currentRenderSublayer()) current->addVisualizationAttributesToSet(set);
}

void KXGenericVideoStreamObjectRenderLayer::fillVisualizationMaskAttributesSet(
    KXMutableMultipleObjectsAttributeSet* set)
{
    if (KXRenderLayer* current = currentRenderSublayer()) current->addVisualizationMaskAttributesToSet(set);
}

plat::Ref<KXRegion> KXGenericVideoStreamObjectRenderLayer::calculateBoundingRegion()
{
    KXRenderLayer* current = currentRenderSublayer();
    KXRegion* region = current ? current->boundingRegion() : nullptr;
    // The caller gets a copy because the region itself belongs to the sublayer. With no sublayer,
    // or one without a region, the result is an empty region and not null.
    return region ? region->copyRegion() : KXRegion::region();
}

bool KXGenericVideoStreamObjectRenderLayer::unionBoundingRegionOfSublayersVisualAttributeSetOfQuorObject(
    const NSEProtocolSet* attributes, plat::Object* object, const plat::Value& info, plat::Ref<KXMutableRegion>& region)
{
    KXRenderLayer* current = currentRenderSublayer();
    return current && current->unionBoundingRegionOfConcreteAttributeSetOfQuorObject(attributes, object, info, region);
}

void KXGenericVideoStreamObjectRenderLayer::getRenderCacheValidness(float* validness,
    plat::Ref<KXRenderCacheValidnessEvaluator>* evaluator, bool* includeScaling, bool* includeSkewing,
    bool* includeRotation, bool* includeDevicePointAligning, const KXRegion* region,
    const plat::AffineTransform& transform, const KXTransformationIntent* intent)
{
    // The current sublayer judges its own cached bitmap, as it is the one that draws. The base
    // class answers only when there is no sublayer.
    if (KXRenderLayer* current = currentRenderSublayer()) {
        current->getRenderCacheValidness(validness, evaluator, includeScaling, includeSkewing, includeRotation,
            includeDevicePointAligning, region, transform, intent);
        return;
    }
    KXGenericRenderLayer::getRenderCacheValidness(validness, evaluator, includeScaling, includeSkewing, includeRotation,
        includeDevicePointAligning, region, transform, intent);
}

void KXGenericVideoStreamObjectRenderLayer::drawRenderSublayersInRegionWithDelegate(
    const KXRegion* region, KXRenderLayerDelegate* delegate)
{
    KXRenderLayer* current = currentRenderSublayer();
    if (!current) return;
    // The extra reference keeps the sublayer alive until the draw returns, whatever happens to
    // this layer's members meanwhile. It is drawn as sublayer 0 with the identity transform, and
    // the region is passed on unchanged.
    plat::Ref<KXRenderLayer> keep(current);
    KXGenericGroupRenderLayer::drawRegionOfRenderSublayer(current, 0, region, plat::transformIdentity(), delegate,
        [&]() -> std::optional<const KXRegion*> { return region; });
}

void KXGenericVideoStreamObjectRenderLayer::KXGenericVideoStreamObjectRenderLayer_videoFrameDidChange(
    KXAttributeNotification*)
{
    const bool hasFrame = !videoStreamRenderLayer_->isEmpty();
    // Most frame changes end here, since one picture merely follows another and the current
    // sublayer stays the same. The code below runs when the first frame appears or when the frames
    // go away.
    if (hasFrame == hasVideoFrame_) return;
    // The flag is updated before the announcements, because an observer may ask this layer for its
    // attributes or region at once and must be answered by the new sublayer. All three are
    // announced, as all three are forwarded from that sublayer.
    hasVideoFrame_ = hasFrame;
    visualizationAttributesSetDidChange(nullptr);
    visualizationMaskAttributesSetDidChange(nullptr);
    boundingRegionDidChange();
}

void KXGenericVideoStreamObjectRenderLayer::renderLayerDidChangeVisualizationAttributesSet(KXRenderLayer*)
{
    // Both sublayers are observed for the whole life of this layer, so a change in the one that is
    // not current is passed on too. That can cause needless work but no wrong answer, as the
    // attributes are then read from the current sublayer.
    visualizationAttributesSetDidChange(nullptr);
}

void KXGenericVideoStreamObjectRenderLayer::renderLayerDidChangeVisualizationMaskAttributesSet(KXRenderLayer*)
{
    visualizationMaskAttributesSetDidChange(nullptr);
}

void KXGenericVideoStreamObjectRenderLayer::renderLayerDidChangeBoundingRegion(KXRenderLayer*)
{
    boundingRegionDidChange();
}

void KXGenericVideoStreamObjectRenderLayer::renderLayerWantsToReexpand(KXRenderLayer*)
{
    // The sublayer's wish is passed on to this layer's own observers, because the sublayer is
    // observed by this layer and they would not hear of it otherwise.
    notifyObserversWithSelector(&KXRenderLayerObserver::renderLayerWantsToReexpand);
}
