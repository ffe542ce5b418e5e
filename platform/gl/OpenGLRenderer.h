// What the one OpenGL renderer of the process is and can do, read through the layer so that tests
// can pretend to run on other renderers.
//
// The platform has a single renderer: Mesa on EGL's surfaceless platform (llvmpipe without a
// graphics card), desktop OpenGL in the compatibility profile. Code that picks driver workarounds
// by vendor and renderer strings, or a drawing path by extension, reads the facts here rather
// than calling glGetString itself; a test sets overrides and the same code then behaves as it
// would on the renderer the override names:
//
//   plat::OpenGLRendererOverrides ati;
//   ati.vendor = "ATI Technologies Inc.";
//   ati.renderer = "ATI Radeon X1600 OpenGL Engine";
//   plat::setOpenGLRendererOverrides(ati);     // every context answers these from now on
//   ...
//   plat::setOpenGLRendererOverrides({});      // the real renderer again
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// True when an EGL display and an OpenGL context can be made in this process (tested once).
// Everything else of the layer answers null or does nothing when it is false.
bool openGLIsAvailable();

struct OpenGLRendererInfo {
    std::string vendor; // GL_VENDOR
    std::string renderer; // GL_RENDERER
    std::string version; // GL_VERSION
    std::string extensions; // every extension name, separated by single spaces
    int32_t maxTextureSize = 0;
    int32_t maxRectangleTextureSize = 0;
    int32_t maxViewportWidth = 0;
    int32_t maxViewportHeight = 0;
    int32_t maxSamples = 0;
    // Bytes of video memory. Mesa's software renderer counts the machine's physical memory.
    uint64_t videoMemory = 0;
};

// Facts that replace the renderer's own, each when set. `extensions` replaces the whole list;
// `addedExtensions` and `removedExtensions` edit the real (or replaced) list.
struct OpenGLRendererOverrides {
    std::optional<std::string> vendor;
    std::optional<std::string> renderer;
    std::optional<std::string> extensions;
    std::string addedExtensions; // names separated by spaces
    std::string removedExtensions; // names separated by spaces
    std::optional<int32_t> maxTextureSize;
    std::optional<int32_t> maxRectangleTextureSize;
    std::optional<int32_t> maxViewportWidth;
    std::optional<int32_t> maxViewportHeight;
    std::optional<int32_t> maxSamples;
    std::optional<uint64_t> videoMemory;
};

// Process-wide; an empty value (all fields unset) gives the real renderer back.
void setOpenGLRendererOverrides(const OpenGLRendererOverrides& overrides);
OpenGLRendererOverrides openGLRendererOverrides();

// The renderer's facts with the overrides applied (read once from a context of the layer's own;
// no context needs to be current). Empty strings and zeros when OpenGL is unavailable.
OpenGLRendererInfo openGLRendererInfo();

// Whether `extensions` (names separated by spaces) holds `name` as a whole name: a name that is
// only the start of another ("GL_EXT_framebuffer_multisample" in
// "GL_EXT_framebuffer_multisample_blit_scaled") does not count.
bool openGLCheckExtension(std::string_view name, std::string_view extensions);

} // namespace plat
