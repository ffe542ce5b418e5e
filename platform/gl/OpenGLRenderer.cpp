/*
 * Brings up one EGL display for the process, makes contexts and picks configs on it, and reports
 * the renderer's facts with test overrides laid on top. `gl::display` is the gate: config search,
 * context creation and the fact query begin with it and give up when it answers no display. The
 * display and the real facts are worked out once, on first use, and kept in function statics,
 * while overrides sit behind a mutex and are merged anew whenever `openGLRendererInfo` is called.
 */
#include "platform/gl/OpenGLRenderer.h"

#include "platform/gl/OpenGLDisplayPrivate.h"

#include <algorithm>
#include <epoxy/gl.h>
#include <mutex>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace plat {

namespace gl {

namespace {

// `display` may be set while `contextsWork` is false: the display came up but the trial context
// failed. `gl::display` then reports no display.
struct DisplayState {
    EGLDisplay display = EGL_NO_DISPLAY;
    bool contextsWork = false;
};

DisplayState& displayState()
{
    // Made once. The display is never terminated: contexts may live until the process ends and
    // EGL's own exit handling frees what is left.
    static DisplayState state = [] {
        DisplayState s;
        if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")
            || !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base"))
            return s;
        EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d == EGL_NO_DISPLAY) return s;
        EGLint major = 0, minor = 0;
        if (!eglInitialize(d, &major, &minor)) return s;
        // Contexts without a config can draw into any surface of the display, so a context
        // moves between a view's surface, a pixel buffer and no surface at all; surfaceless
        // contexts need the second extension.
        if (!epoxy_has_egl_extension(d, "EGL_KHR_no_config_context")
            || !epoxy_has_egl_extension(d, "EGL_KHR_surfaceless_context"))
            return s;
        s.display = d;
        EGLContext probe = [&] {
            // A thread starts with OpenGL ES as its bound API, and `eglCreateContext` makes a
            // context of the bound API, so desktop OpenGL is bound before the probe.
            eglBindAPI(EGL_OPENGL_API);
            const EGLint attributes[]
                = { EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE };
            return eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        }();
        s.contextsWork = probe != EGL_NO_CONTEXT;
        if (probe != EGL_NO_CONTEXT) eglDestroyContext(d, probe);
        return s;
    }();
    return state;
}

} // namespace

EGLDisplay display()
{
    const DisplayState& s = displayState();
    return s.contextsWork ? s.display : EGL_NO_DISPLAY;
}

void bindOpenGLAPI()
{
    // Asked each time: other libraries of the process (the web engine) bind OpenGL ES on this
    // thread, and a context of ours made current under their API would fail.
    if (eglQueryAPI() != EGL_OPENGL_API) eglBindAPI(EGL_OPENGL_API);
}

// Scans the configs and keeps the smallest that suffices, depth first and stencil second. For a
// request of 16 and 0, configs of 24/8, 16/8 and 16/0 are taken in turn and 16/0 wins; of equals,
// the first found stays. Null when nothing fits or there is no display.
EGLConfig chooseConfig(int depthSize, int stencilSize, int samples)
{
    EGLDisplay d = display();
    if (d == EGL_NO_DISPLAY) return nullptr;
    EGLint count = 0;
    if (!eglGetConfigs(d, nullptr, 0, &count) || count <= 0) return nullptr;
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    eglGetConfigs(d, configs.data(), count, &count);
    EGLConfig best = nullptr;
    EGLint bestDepth = 0, bestStencil = 0;
    for (EGLConfig config : configs) {
        auto value = [&](EGLint attribute) {
            EGLint v = 0;
            eglGetConfigAttrib(d, config, attribute, &v);
            return v;
        };
        // Colour sizes and the sample count must match exactly, unlike depth and stencil, and the
        // config must serve pbuffers because that is what `OpenGLSurface` makes with it.
        if (value(EGL_RED_SIZE) != 8 || value(EGL_GREEN_SIZE) != 8 || value(EGL_BLUE_SIZE) != 8
            || value(EGL_ALPHA_SIZE) != 8 || !(value(EGL_SURFACE_TYPE) & EGL_PBUFFER_BIT)
            || !(value(EGL_RENDERABLE_TYPE) & EGL_OPENGL_BIT) || value(EGL_SAMPLES) != samples)
            continue;
        EGLint depth = value(EGL_DEPTH_SIZE), stencil = value(EGL_STENCIL_SIZE);
        if (depth < depthSize || stencil < stencilSize) continue;
        if (!best || depth < bestDepth || (depth == bestDepth && stencil < bestStencil)) {
            best = config;
            bestDepth = depth;
            bestStencil = stencil;
        }
    }
    return best;
}

// The context belongs to the caller, as `realInfo` shows by destroying the one it makes. `share`
// may be `EGL_NO_CONTEXT` for one that shares no objects.
EGLContext createContext(EGLContext share)
{
    EGLDisplay d = display();
    if (d == EGL_NO_DISPLAY) return EGL_NO_CONTEXT;
    bindOpenGLAPI();
    const EGLint attributes[]
        = { EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE };
    return eglCreateContext(d, EGL_NO_CONFIG_KHR, share, attributes);
}

} // namespace gl

bool openGLIsAvailable() { return gl::display() != EGL_NO_DISPLAY; }

namespace {

std::mutex& overridesMutex()
{
    static std::mutex m;
    return m;
}

OpenGLRendererOverrides& overridesStorage()
{
    static OpenGLRendererOverrides o;
    return o;
}

// The renderer's own facts, read once on a private context made current for the purpose (the
// caller's current context is put back).
const OpenGLRendererInfo& realInfo()
{
    static const OpenGLRendererInfo info = [] {
        OpenGLRendererInfo i;
        EGLDisplay d = gl::display();
        if (d == EGL_NO_DISPLAY) return i;
        EGLContext context = gl::createContext(EGL_NO_CONTEXT);
        if (context == EGL_NO_CONTEXT) return i;
        EGLContext previous = eglGetCurrentContext();
        EGLSurface previousDraw = eglGetCurrentSurface(EGL_DRAW);
        EGLSurface previousRead = eglGetCurrentSurface(EGL_READ);
        // If this fails the facts stay at their empty and zero defaults, and as the result is
        // static they are not read again.
        if (eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
            auto text = [](GLenum name) {
                const GLubyte* s = glGetString(name);
                return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
            };
            i.vendor = text(GL_VENDOR);
            i.renderer = text(GL_RENDERER);
            i.version = text(GL_VERSION);
            GLint count = 0;
            glGetIntegerv(GL_NUM_EXTENSIONS, &count);
            for (GLint n = 0; n < count; ++n) {
                const GLubyte* name = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(n));
                if (!name) continue;
                if (!i.extensions.empty()) i.extensions += ' ';
                i.extensions += reinterpret_cast<const char*>(name);
            }
            glGetIntegerv(GL_MAX_TEXTURE_SIZE, &i.maxTextureSize);
            glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &i.maxRectangleTextureSize);
            GLint viewport[2] = { 0, 0 };
            glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
            i.maxViewportWidth = viewport[0];
            i.maxViewportHeight = viewport[1];
            glGetIntegerv(GL_MAX_SAMPLES, &i.maxSamples);
            // Mesa's software renderer reports the machine's memory as its video memory.
            long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
            // `sysconf` answers -1 for what it cannot tell, hence the test. The product is taken
            // in 64 bits: 4194304 pages of 4096 bytes make 17179869184.
            if (pages > 0 && pageSize > 0)
                i.videoMemory = static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
        }
        if (previous != EGL_NO_CONTEXT)
            eglMakeCurrent(d, previousDraw, previousRead, previous);
        else
            eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        // Destroyed after the switch back, since EGL puts off freeing a context that is still
        // current.
        eglDestroyContext(d, context);
        return i;
    }();
    return info;
}

// Splits at runs of whitespace, so doubled or trailing spaces give no empty words.
std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> out;
    std::istringstream in { std::string(text) };
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

} // namespace

void setOpenGLRendererOverrides(const OpenGLRendererOverrides& overrides)
{
    std::lock_guard lock(overridesMutex());
    overridesStorage() = overrides;
}

OpenGLRendererOverrides openGLRendererOverrides()
{
    std::lock_guard lock(overridesMutex());
    return overridesStorage();
}

// Works on copies of the facts and the overrides, so the lock is not held during the merge. The
// extension list is replaced before it is edited. The version has no override and stays the
// renderer's own.
OpenGLRendererInfo openGLRendererInfo()
{
    OpenGLRendererInfo info = realInfo();
    OpenGLRendererOverrides o = openGLRendererOverrides();
    if (o.vendor) info.vendor = *o.vendor;
    if (o.renderer) info.renderer = *o.renderer;
    if (o.extensions) info.extensions = *o.extensions;
    // With a list of "A B C", "B" removed and "C D" added, the result is "A C D": C is already
    // there and is not repeated. Additions are not checked against removals, so a name in both
    // lists ends up present, behind the names that were kept.
    if (!o.addedExtensions.empty() || !o.removedExtensions.empty()) {
        std::vector<std::string> removed = words(o.removedExtensions);
        std::string edited;
        auto append = [&](const std::string& name) {
            if (!edited.empty()) edited += ' ';
            edited += name;
        };
        for (const std::string& name : words(info.extensions)) {
            if (std::find(removed.begin(), removed.end(), name) == removed.end()) append(name);
        }
        for (const std::string& name : words(o.addedExtensions)) {
            if (!openGLCheckExtension(name, edited)) append(name);
        }
        info.extensions = edited;
    }
    if (o.maxTextureSize) info.maxTextureSize = *o.maxTextureSize;
    if (o.maxRectangleTextureSize) info.maxRectangleTextureSize = *o.maxRectangleTextureSize;
    if (o.maxViewportWidth) info.maxViewportWidth = *o.maxViewportWidth;
    if (o.maxViewportHeight) info.maxViewportHeight = *o.maxViewportHeight;
    if (o.maxSamples) info.maxSamples = *o.maxSamples;
    if (o.videoMemory) info.videoMemory = *o.videoMemory;
    return info;
}

// Walks the list space by space and compares whole pieces. Looking for "B" in "AB B", the piece
// from 0 to 2 is "AB"; `start` then moves to 3 and "B" matches.
bool openGLCheckExtension(std::string_view name, std::string_view extensions)
{
    // An empty name would equal the empty piece of an empty list or of doubled spaces.
    if (name.empty()) return false;
    size_t start = 0;
    while (start <= extensions.size()) {
        size_t end = extensions.find(' ', start);
        if (end == std::string_view::npos) end = extensions.size();
        if (extensions.substr(start, end - start) == name) return true;
        start = end + 1;
    }
    return false;
}

} // namespace plat
