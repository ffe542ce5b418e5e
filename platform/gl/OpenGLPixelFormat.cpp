/*
 * Turns a zero-ended attribute list into a pixel format object, or refuses it with null. The list
 * is first read into a table indexed by attribute number, next checked against the renderer's
 * limits, and then matched to an EGL config through `gl::chooseConfig`. Once a config is found the
 * table is overwritten with what it has, so later queries read the outcome and not the request.
 */
#include "platform/gl/OpenGLPixelFormat.h"

#include "platform/gl/OpenGLDisplayPrivate.h"
#include "platform/gl/OpenGLRenderer.h"

namespace plat {

QUOR_DEFINE_CLASS(OpenGLPixelFormat, "NSOpenGLPixelFormat")

namespace {

enum class Kind { Unknown, Boolean, Valued };

// Decides how many list entries an attribute takes: one when Boolean, two when Valued. `create`
// indexes its table with whatever passes here, so a number added to this switch must stay below
// the table's 129 entries.
Kind kindOf(uint32_t attribute)
{
    switch (attribute) {
    case kOpenGLPFAAllRenderers:
    case kOpenGLPFADoubleBuffer:
    case kOpenGLPFAStereo:
    case kOpenGLPFAMinimumPolicy:
    case kOpenGLPFAMaximumPolicy:
    case kOpenGLPFAOffScreen:
    case kOpenGLPFAFullScreen:
    case kOpenGLPFAAuxDepthStencil:
    case kOpenGLPFAColorFloat:
    case kOpenGLPFAMultisample:
    case kOpenGLPFASupersample:
    case kOpenGLPFASampleAlpha:
    case kOpenGLPFASingleRenderer:
    case kOpenGLPFANoRecovery:
    case kOpenGLPFAAccelerated:
    case kOpenGLPFAClosestPolicy:
    case kOpenGLPFARobust:
    case kOpenGLPFABackingStore:
    case kOpenGLPFAMPSafe:
    case kOpenGLPFAWindow:
    case kOpenGLPFAMultiScreen:
    case kOpenGLPFACompliant:
    case kOpenGLPFAPixelBuffer:
    case kOpenGLPFARemotePixelBuffer:
    case kOpenGLPFAAllowOfflineRenderers:
    case kOpenGLPFAAcceleratedCompute:
        return Kind::Boolean;
    case kOpenGLPFAAuxBuffers:
    case kOpenGLPFAColorSize:
    case kOpenGLPFAAlphaSize:
    case kOpenGLPFADepthSize:
    case kOpenGLPFAStencilSize:
    case kOpenGLPFAAccumSize:
    case kOpenGLPFASampleBuffers:
    case kOpenGLPFASamples:
    case kOpenGLPFARendererID:
    case kOpenGLPFAScreenMask:
    case kOpenGLPFAVirtualScreenCount:
        return Kind::Valued;
    default:
        return Kind::Unknown;
    }
}

} // namespace

Ref<OpenGLPixelFormat> OpenGLPixelFormat::create(std::span<const uint32_t> attributes)
{
    if (!openGLIsAvailable()) return nullptr;
    auto format = adopt(new OpenGLPixelFormat());
    auto& v = format->values_;
    bool ended = false;
    for (size_t i = 0; i < attributes.size(); ++i) {
        uint32_t attribute = attributes[i];
        if (attribute == 0) {
            ended = true;
            break;
        }
        switch (kindOf(attribute)) {
        case Kind::Unknown:
            return nullptr;
        case Kind::Boolean:
            v[attribute] = 1;
            break;
        case Kind::Valued:
            // The value is consumed here, so a 0 in this place is a value and not the end of the
            // list: 12, 0, 0 reads as a depth size of 0 followed by the end. A valued attribute
            // that closes the span has no value and refuses the list.
            if (++i >= attributes.size()) return nullptr;
            v[attribute] = static_cast<int32_t>(attributes[i]);
            break;
        }
    }
    if (!ended) return nullptr;

    // What the renderer cannot give.
    const int32_t maxSamples = openGLRendererInfo().maxSamples;
    // Attributes left out of the list are still 0 in the table and pass these tests.
    if (v[kOpenGLPFAStereo] || v[kOpenGLPFAAccumSize] > 0 || v[kOpenGLPFAAuxBuffers] > 0 || v[kOpenGLPFAColorSize] > 32
        || v[kOpenGLPFAAlphaSize] > 8 || v[kOpenGLPFADepthSize] > 32 || v[kOpenGLPFAStencilSize] > 8
        || v[kOpenGLPFASampleBuffers] > 1 || v[kOpenGLPFASamples] < 0 || v[kOpenGLPFASamples] > maxSamples
        || v[kOpenGLPFARemotePixelBuffer])
        return nullptr;
    // A mask of 0 counts as no wish; otherwise the main display's bit must be among those set, so
    // 3 passes and 2 does not.
    if (v[kOpenGLPFAScreenMask] != 0 && !(static_cast<uint32_t>(v[kOpenGLPFAScreenMask]) & kOpenGLMainDisplayMask))
        return nullptr;
    if (v[kOpenGLPFARendererID] != 0 && static_cast<uint32_t>(v[kOpenGLPFARendererID]) != kOpenGLSoftwareRendererID)
        return nullptr;

    // Samples when either sample attribute asks for them; the renderer has one multisample count.
    int32_t samples = 0;
    // A request for 2 samples where the limit is 4 gives 4, because `chooseConfig` wants an exact
    // match on the count.
    if (v[kOpenGLPFASamples] > 0 || v[kOpenGLPFASampleBuffers] > 0) samples = maxSamples;
    EGLConfig config = gl::chooseConfig(v[kOpenGLPFADepthSize], v[kOpenGLPFAStencilSize], samples);
    if (!config) return nullptr;
    EGLint depth = 0, stencil = 0;
    eglGetConfigAttrib(gl::display(), config, EGL_DEPTH_SIZE, &depth);
    eglGetConfigAttrib(gl::display(), config, EGL_STENCIL_SIZE, &stencil);

    format->config_ = config;
    format->samples_ = samples;
    // What the chosen config has, in the original's terms.
    v[kOpenGLPFAColorSize] = 24;
    v[kOpenGLPFAAlphaSize] = 8;
    // Depth and stencil may come out larger than asked, as the config search accepts sizes above
    // the request.
    v[kOpenGLPFADepthSize] = depth;
    v[kOpenGLPFAStencilSize] = stencil;
    v[kOpenGLPFASampleBuffers] = samples > 0 ? 1 : 0;
    v[kOpenGLPFASamples] = samples;
    v[kOpenGLPFAWindow] = 1;
    v[kOpenGLPFAAccelerated] = 1;
    v[kOpenGLPFAScreenMask] = static_cast<int32_t>(kOpenGLMainDisplayMask);
    v[kOpenGLPFARendererID] = static_cast<int32_t>(kOpenGLSoftwareRendererID);
    v[kOpenGLPFAVirtualScreenCount] = 1;
    return format;
}

int32_t OpenGLPixelFormat::valueForAttribute(uint32_t attribute, int32_t virtualScreen) const
{
    // The bounds test covers numbers past the table; numbers inside it that name no attribute were
    // left at 0 from the start.
    if (virtualScreen != 0 || attribute >= values_.size()) return 0;
    return values_[attribute];
}

} // namespace plat
