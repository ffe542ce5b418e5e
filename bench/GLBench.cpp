// OpenGL on Mesa's software renderer (surfaceless EGL): binding pixel buffers as shared textures
// against the plain OpenGL upload of the same bytes, a bind from a second context of the record
// against an upload, and the framebuffer clipper with 16 rectangles against the same drawing
// under one glScissor per rectangle. Before timing, main() checks that each pair leaves the same
// result: the uploaded texture's bytes, and the framebuffer after each way of drawing. Run with
// LIBGL_ALWAYS_SOFTWARE=1 MESA_SHADER_CACHE_DISABLE=true.
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "basekit/views/NSEOpenGLFramebufferClipper.h"
#include "basekit/views/NSEOpenGLTexture.h"
#include "bench/RatioReporter.h"
#include "platform/gl/OpenGLOffscreenWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <epoxy/gl.h>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

plat::Ref<NSEOpenGLContext> makeContext()
{
    return NSEOpenGLContext::contextWithFormatAttributes(
        std::vector<uint32_t> { plat::kOpenGLPFAWindow, 0 }, std::string(NSEDefaultOpenGLContextShareCategory));
}

std::vector<plat::Ref<CVEPixelBuffer>> frames(size_t count)
{
    std::vector<plat::Ref<CVEPixelBuffer>> buffers;
    for (size_t i = 0; i < count; ++i) {
        auto buffer = CVEPixelBuffer::create(kWidth, kHeight, CVEPixelFormatType32BGRA);
        buffer->lockBaseAddress(0);
        auto* bytes = static_cast<uint8_t*>(buffer->baseAddress());
        for (size_t b = 0; b < buffer->dataSize(); ++b) bytes[b] = static_cast<uint8_t>(b * 31 + i);
        buffer->unlockBaseAddress(0);
        buffers.push_back(buffer);
    }
    return buffers;
}

// Uploads one frame's bytes into a new texture, as the yardstick does each iteration; the
// caller deletes the name.
GLuint plainUpload(CVEPixelBuffer& buffer)
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(buffer.bytesPerRow() / 4));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    buffer.lockBaseAddress(CVEPixelBuffer::LockReadOnly);
    glTexImage2D(
        GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, buffer.baseAddress());
    buffer.unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return name;
}

// The rectangle texture `name` read back as tightly packed BGRA rows.
std::vector<uint8_t> readTexture(GLuint name)
{
    std::vector<uint8_t> bytes(size_t(kWidth) * kHeight * 4);
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    return bytes;
}

// The buffer's bytes without row padding, for comparison with a texture read back.
std::vector<uint8_t> packedBytes(CVEPixelBuffer& buffer)
{
    std::vector<uint8_t> bytes(size_t(kWidth) * kHeight * 4);
    buffer.lockBaseAddress(CVEPixelBuffer::LockReadOnly);
    const auto* rows = static_cast<const uint8_t*>(buffer.baseAddress());
    for (int y = 0; y < kHeight; ++y)
        std::copy_n(rows + size_t(y) * buffer.bytesPerRow(), size_t(kWidth) * 4, bytes.data() + size_t(y) * kWidth * 4);
    buffer.unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
    return bytes;
}

// glGenTextures, glTexImage2D and glDeleteTextures of one frame's bytes.
void BM_PlainUpload(benchmark::State& state)
{
    auto context = makeContext();
    auto buffers = frames(4);
    plat::OpenGLContextScope scope(context.get());
    size_t next = 0;
    for (auto _ : state) {
        GLuint name = plainUpload(*buffers[next++ % buffers.size()]);
        glDeleteTextures(1, &name);
        glFinish();
    }
}

// The bind of a frame no texture exists for (the last release deletes it, so each bind uploads).
void BM_BindNewBuffer(benchmark::State& state)
{
    auto context = makeContext();
    auto buffers = frames(4);
    plat::OpenGLContextScope scope(context.get());
    size_t next = 0;
    for (auto _ : state) {
        auto texture = context->bindTextureForPixelBuffer(
            buffers[next++ % buffers.size()].get(), GL_TEXTURE_RECTANGLE, 0, true, NSEOpenGLTextureCopyPixels);
        if (!texture) state.SkipWithError("bind failed");
        texture = nullptr;
        glFinish();
    }
}

// A second context of the record binds the frame the first one uploaded.
void BM_BindFromSecondContext(benchmark::State& state)
{
    auto first = makeContext();
    auto second = makeContext();
    auto buffers = frames(1);
    auto held
        = first->bindTextureForPixelBuffer(buffers[0].get(), GL_TEXTURE_RECTANGLE, 0, true, NSEOpenGLTextureCopyPixels);
    plat::OpenGLContextScope scope(second.get());
    for (auto _ : state) {
        auto texture = second->bindTextureForPixelBuffer(
            buffers[0].get(), GL_TEXTURE_RECTANGLE, 0, true, NSEOpenGLTextureCopyPixels);
        benchmark::DoNotOptimize(texture.get());
    }
}

// 16 rectangles in a 4 × 4 grid of 1920 × 1080, each 200 × 120.
std::vector<CGEBitmapRect> clipRects()
{
    std::vector<CGEBitmapRect> rects;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) rects.push_back({ 100 + column * 450, 60 + row * 260, 200, 120 });
    }
    return rects;
}

struct Scene {
    plat::Ref<NSEOpenGLContext> context = makeContext();
    plat::Ref<plat::OpenGLOffscreenWindow> window = plat::OpenGLOffscreenWindow::create(kWidth, kHeight);
    plat::Ref<NSEOpenGLFramebufferClipper> clipper;
    std::vector<CGEBitmapRect> rects = clipRects();
    CGEBitmapRect bounds {};
    GLuint texture = 0;
    Scene()
    {
        context->setView(window->contentView());
        clipper = NSEOpenGLFramebufferClipper::create(context.get());
        bounds = { rects.front().x, rects.front().y, 0, 0 };
        bounds.width = static_cast<uint64_t>(rects.back().x + 200 - bounds.x);
        bounds.height = static_cast<uint64_t>(rects.back().y + 120 - bounds.y);
        plat::OpenGLContextScope scope(context.get());
        // A pattern rather than one grey, so that a misplaced rectangle shows in the comparison.
        std::vector<uint8_t> bytes(size_t(kWidth) * kHeight * 4);
        for (size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<uint8_t>((b / 4) * 7 + (b % 4) * 61);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // A textured quad over the whole surface after `posttransform`.
    void draw(const float* posttransform) const
    {
        glMatrixMode(GL_PROJECTION);
        if (posttransform)
            glLoadMatrixf(posttransform);
        else
            glLoadIdentity();
        glOrtho(0, kWidth, 0, kHeight, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(0, 0);
        glTexCoord2f(0, 1);
        glVertex2f(0, kHeight);
        glTexCoord2f(1, 1);
        glVertex2f(kWidth, kHeight);
        glTexCoord2f(1, 0);
        glVertex2f(kWidth, 0);
        glEnd();
        glDisable(GL_TEXTURE_2D);
    }
    // The quad confined to the 16 rectangles by the clipper, in one drawing.
    [[nodiscard]] bool drawClipped() const
    {
        if (!clipper->lockOpenGLFocusWithClipBounds(bounds, rects.data(), rects.size())) return false;
        draw(clipper->projectionPosttransform());
        clipper->unlockOpenGLFocus();
        plat::OpenGLContextScope scope(context.get());
        glFinish();
        return true;
    }
    // The same quad drawn once per rectangle under a scissor.
    void drawScissored() const
    {
        plat::OpenGLContextScope scope(context.get());
        glEnable(GL_SCISSOR_TEST);
        for (const CGEBitmapRect& r : rects) {
            glScissor(static_cast<GLint>(r.x), static_cast<GLint>(r.y), static_cast<GLsizei>(r.width),
                static_cast<GLsizei>(r.height));
            draw(nullptr);
        }
        glDisable(GL_SCISSOR_TEST);
        glFinish();
    }
    void clear() const
    {
        plat::OpenGLContextScope scope(context.get());
        glClearColor(0.25f, 0.5f, 0.75f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    std::vector<uint8_t> readFramebuffer() const
    {
        plat::OpenGLContextScope scope(context.get());
        std::vector<uint8_t> bytes(size_t(kWidth) * kHeight * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glReadPixels(0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, bytes.data());
        return bytes;
    }
};

void BM_Clipper16Rects(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state) {
        if (!scene.drawClipped()) {
            state.SkipWithError("lock failed");
            break;
        }
    }
}

void BM_Scissor16Rects(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state) scene.drawScissored();
}

// The largest difference of a colour channel between two BGRA pictures of one size. Alpha is left
// out: the context is opaque (surface opacity 1, the default), so the clipper's intermediate
// surface has no alpha and its copy back writes opaque pixels; an opaque drawable's alpha is never
// shown.
int largestColourDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 != 3) largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    }
    return largest;
}

// Both sides of each ratio must leave the same result before their times mean anything: the
// bound texture holds the frame's bytes, as the plain upload's does, in the first context and the
// second; the clipper leaves the framebuffer as the scissored drawing does (within one unit:
// the clipper may draw through an intermediate surface).
bool sidesAgree()
{
    auto buffers = frames(1);
    std::vector<uint8_t> expected = packedBytes(*buffers[0]);
    auto first = makeContext();
    auto second = makeContext();
    std::vector<uint8_t> plain, bound, boundInSecond;
    {
        plat::OpenGLContextScope scope(first.get());
        GLuint name = plainUpload(*buffers[0]);
        plain = readTexture(name);
        glDeleteTextures(1, &name);
        auto texture = first->bindTextureForPixelBuffer(
            buffers[0].get(), GL_TEXTURE_RECTANGLE, 0, true, NSEOpenGLTextureCopyPixels);
        if (!texture) return false;
        bound = readTexture(texture->name());
        plat::OpenGLContextScope inner(second.get());
        auto shared = second->bindTextureForPixelBuffer(
            buffers[0].get(), GL_TEXTURE_RECTANGLE, 0, true, NSEOpenGLTextureCopyPixels);
        if (!shared) return false;
        boundInSecond = readTexture(shared->name());
    }
    bool uploadsAgree = plain == expected && bound == expected && boundInSecond == expected;
    std::printf("upload check: plain %s, bound %s, bound from second context %s\n",
        plain == expected ? "equal" : "DIFFERENT", bound == expected ? "equal" : "DIFFERENT",
        boundInSecond == expected ? "equal" : "DIFFERENT");

    Scene scene;
    scene.clear();
    if (!scene.drawClipped()) return false;
    std::vector<uint8_t> clipped = scene.readFramebuffer();
    scene.clear();
    scene.drawScissored();
    std::vector<uint8_t> scissored = scene.readFramebuffer();
    int difference = largestColourDifference(clipped, scissored);
    std::printf("clipper check: largest colour channel difference %d (at most 1 allowed)\n", difference);
    return uploadsAgree && difference <= 1;
}

} // namespace

BENCHMARK(BM_PlainUpload)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_BindNewBuffer)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_BindFromSecondContext)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_Clipper16Rects)->Unit(benchmark::kMicrosecond)->MinTime(0.5);
BENCHMARK(BM_Scissor16Rects)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

int main(int argc, char** argv)
{
    if (!plat::openGLIsAvailable()) {
        std::fprintf(stderr, "No EGL display or OpenGL context: nothing to measure.\n");
        return 77;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!sidesAgree()) {
        std::fprintf(stderr, "The two sides of a ratio leave different results: not timing them.\n");
        return 1;
    }
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto ratio = [&](const char* a, const char* b) {
        double x = reporter.time(a), y = reporter.time(b);
        return x > 0 && y > 0 ? x / y : 0.0;
    };
    std::printf(
        "BindNewBuffer / PlainUpload: %.3f (goal: at most 1.10)\n", ratio("BM_BindNewBuffer", "BM_PlainUpload"));
    std::printf("BindFromSecondContext / PlainUpload: %.5f (goal: under 0.01)\n",
        ratio("BM_BindFromSecondContext", "BM_PlainUpload"));
    std::printf("Clipper16Rects / Scissor16Rects: %.3f (reported)\n", ratio("BM_Clipper16Rects", "BM_Scissor16Rects"));
    return 0;
}
