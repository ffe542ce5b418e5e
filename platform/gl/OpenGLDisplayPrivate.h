// The EGL display the layer's contexts and surfaces live on. Included by the layer's sources only:
// it brings in libepoxy's EGL header, which no public header may.
#pragma once

#include <epoxy/egl.h>

namespace plat::gl {

// The surfaceless Mesa display, initialised once; EGL_NO_DISPLAY when none can be had.
EGLDisplay display();
// Makes the desktop OpenGL API the calling thread's current EGL API (a per-thread setting).
void bindOpenGLAPI();
// The EGL config that best meets the request (8-bit colour channels with alpha; the smallest
// depth and stencil at least those asked for; exactly `samples` samples), or null.
EGLConfig chooseConfig(int depthSize, int stencilSize, int samples);
// A context of the layer's own, for reading facts and for work that needs no caller's context.
EGLContext createContext(EGLContext share);

} // namespace plat::gl
