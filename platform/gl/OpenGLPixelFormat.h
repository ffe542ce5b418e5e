// Pixel formats of OpenGL contexts, made from zero-ended attribute lists as the original
// platform's were: boolean attributes stand alone, valued ones are followed by their value.
//
//   const uint32_t list[] = { plat::kOpenGLPFAWindow, plat::kOpenGLPFASampleBuffers, 1,
//                             plat::kOpenGLPFASamples, 4, 0 };
//   if (auto format = plat::OpenGLPixelFormat::create(list)) ...
//
// A list is matched against the configs of the one renderer (see OpenGLRenderer.h); a list that
// renderer cannot meet is refused rather than quietly weakened: more samples than it has (4 on
// llvmpipe), stereo, accumulation buffers, a screen mask without the main display, an attribute
// the layer does not know, or a list without its ending 0.
#pragma once

#include "platform/runtime/Class.h"

#include <array>
#include <cstdint>
#include <span>

namespace plat {

// The attribute numbers (the values the original platform gave them).
enum : uint32_t {
    kOpenGLPFAAllRenderers = 1,
    kOpenGLPFADoubleBuffer = 5,
    kOpenGLPFAStereo = 6,
    kOpenGLPFAAuxBuffers = 7,
    kOpenGLPFAColorSize = 8,
    kOpenGLPFAAlphaSize = 11,
    kOpenGLPFADepthSize = 12,
    kOpenGLPFAStencilSize = 13,
    kOpenGLPFAAccumSize = 14,
    kOpenGLPFAMinimumPolicy = 51,
    kOpenGLPFAMaximumPolicy = 52,
    kOpenGLPFAOffScreen = 53,
    kOpenGLPFAFullScreen = 54,
    kOpenGLPFASampleBuffers = 55,
    kOpenGLPFASamples = 56,
    kOpenGLPFAAuxDepthStencil = 57,
    kOpenGLPFAColorFloat = 58,
    kOpenGLPFAMultisample = 59,
    kOpenGLPFASupersample = 60,
    kOpenGLPFASampleAlpha = 61,
    kOpenGLPFARendererID = 70,
    kOpenGLPFASingleRenderer = 71,
    kOpenGLPFANoRecovery = 72,
    kOpenGLPFAAccelerated = 73,
    kOpenGLPFAClosestPolicy = 74,
    kOpenGLPFARobust = 75,
    kOpenGLPFABackingStore = 76,
    kOpenGLPFAMPSafe = 78,
    kOpenGLPFAWindow = 80,
    kOpenGLPFAMultiScreen = 81,
    kOpenGLPFACompliant = 83,
    kOpenGLPFAScreenMask = 84,
    kOpenGLPFAPixelBuffer = 90,
    kOpenGLPFARemotePixelBuffer = 91,
    kOpenGLPFAAllowOfflineRenderers = 96,
    kOpenGLPFAAcceleratedCompute = 97,
    kOpenGLPFAVirtualScreenCount = 128,
};

// The display mask bit of the main (and only) display, and the renderer id the one renderer
// answers (the original's generic software renderer).
inline constexpr uint32_t kOpenGLMainDisplayMask = 1;
inline constexpr uint32_t kOpenGLSoftwareRendererID = 0x00020400;

class OpenGLPixelFormat : public Object {
    QUOR_OBJECT(OpenGLPixelFormat, Object)
public:
    // Null when the list is refused (see above) or OpenGL is unavailable. The list ends at its
    // first 0 that stands where an attribute would; a span without one is refused.
    static Ref<OpenGLPixelFormat> create(std::span<const uint32_t> attributes);

    // The value of `attribute` for `virtualScreen` (there is one, 0): booleans 1 when asked for
    // (or met by the renderer whatever the list says: window, accelerated), sizes and samples
    // as the chosen config has them. Unknown attributes and other screens answer 0.
    int32_t valueForAttribute(uint32_t attribute, int32_t virtualScreen = 0) const;
    int32_t numberOfVirtualScreens() const { return 1; }

    // The EGL config (opaque) surfaces of contexts with this format are made for.
    void* config() const { return config_; }
    int32_t samples() const { return samples_; }

    OpenGLPixelFormat() = default;

private:
    void* config_ = nullptr;
    int32_t samples_ = 0;
    std::array<int32_t, 129> values_ {};
};

} // namespace plat
