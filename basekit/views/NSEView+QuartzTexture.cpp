// Quartz drawing carried onto the OpenGL surface: drawn with the 2D layer into a bitmap the view
// keeps (the Quartz layer), uploaded as one texture or as tiles of the renderer's largest size,
// and composited over the rectangles being drawn with premultiplied source-over blending.
#include "basekit/graphics/CGEContextAttachments.h"
#include "basekit/views/NSERendererTable.h"
#include "basekit/views/NSEView.h"
#include "basekit/views/NSEViewPrivate.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <epoxy/gl.h>
#include <unistd.h>

using plat::Rect;

namespace {

// Draws a view's 2D content into a memory bitmap and composites it over the OpenGL surface.
// drawQuartzTexture() sizes the bitmap, clears it unless the content is opaque, runs the 2D
// drawing and ends with flushQuartzTexture(), which uploads the pixels and draws quads over the
// drawn rectangles. When OpenGL drawing has to come in between, flushCGContext() composites what
// has been drawn so far, wipes those rectangles and makes the destination context current, so the
// two kinds of drawing stack in order. The layer outlives the pass, while the texture description
// lives on drawQuartzTexture()'s stack.
constexpr GLenum kTextureRectangle = 0x84F5; // GL_TEXTURE_RECTANGLE_EXT
constexpr GLenum kUnpackClientStorage = 0x85B2; // GL_UNPACK_CLIENT_STORAGE_APPLE
constexpr GLenum kTextureStorageHint = 0x85BC; // GL_TEXTURE_STORAGE_HINT_APPLE
constexpr GLenum kStorageShared = 0x85BF; // GL_STORAGE_SHARED_APPLE

// Doubles from until it reaches atLeast: powerOfTwoFrom(8, 300) gives 512 and powerOfTwoFrom(1,
// 256) gives 256. from must be positive, since zero would double for ever.
long powerOfTwoFrom(long from, long atLeast)
{
    long v = from;
    while (v < atLeast) v *= 2;
    return v;
}

// Renderers on which flushQuartzTexture() leaves out the shared storage hint even if the extension
// is there.
const NSERendererTableEntry kNoSharedStorage[] = {
    { "NVIDIA Corporation", { "NVIDIA GeForce2 MX OpenGL Engine", "NVIDIA GeForce4 MX OpenGL Engine" } },
};

} // namespace

void NSEView::freeQuartzLayer()
{
    // The bitmap context draws into data without owning it, so it is let go before the memory is
    // freed.
    layer_.bitmap = nullptr;
    std::free(layer_.data);
    layer_ = QuartzLayer {};
}

// The rectangles count rows from the bottom; the layer's memory holds its top row first.
void NSEView::clearQuartzLayerRects(const QuartzTextureInfo& texture)
{
    for (const CGEBitmapRect& r : texture.bitmapRects) {
        // With a layer 256 rows high, a rectangle at y 10 and 20 high covers memory rows 226 to
        // 245; rows outside the layer are skipped.
        for (int64_t row = int64_t(layer_.height) - r.y - int64_t(r.height); row < int64_t(layer_.height) - r.y;
             ++row) {
            if (row < 0 || row >= int64_t(layer_.height)) continue;
            std::memset(static_cast<uint8_t*>(layer_.data) + size_t(row) * layer_.width * 4 + size_t(r.x) * 4, 0,
                size_t(r.width) * 4);
        }
    }
}

bool NSEView::drawQuartzTexture(Rect rect)
{
    if (!drawing_ || !openGLContext_) return false;
    DrawingInfo& info = *drawing_;
    const plat::OpenGLRendererInfo& renderer = info.renderer;
    if (!textureRectangleChecked_) {
        // An empty extension list is no answer, so nothing is cached and the next pass asks again.
        if (renderer.extensions.empty()) return false;
        textureRectanglePresent_ = plat::openGLCheckExtension("GL_EXT_texture_rectangle", renderer.extensions);
        textureRectangleChecked_ = true;
    }
    const GLenum target = textureRectanglePresent_ ? kTextureRectangle : GL_TEXTURE_2D;
    const long maxSize = textureRectanglePresent_ ? renderer.maxRectangleTextureSize : renderer.maxTextureSize;
    plat::ColorSpace* space = openGLContext_->CGColorSpace();
    if (maxSize <= 0 || !space) return false;
    const long W = std::lround(info.drawnBounds.size.width), H = std::lround(info.drawnBounds.size.height);
    if (W <= 0 || H <= 0) return true;

    // The layer: kept between passes, made again larger when too small, never smaller.
    if (layer_.data && (long(layer_.width) < W || long(layer_.height) < H)) freeQuartzLayer();
    if (layer_.data && layer_.bitmap && !layer_.bitmap->colorSpace()->isEqual(space)) {
        layer_.bitmap = plat::BitmapContext::create(layer_.data, layer_.width, layer_.height, 8, layer_.width * 4,
            plat::Ref<plat::ColorSpace>(space), plat::BitmapInfo::Native);
        if (!layer_.bitmap) return false;
    }
    if (!layer_.data) {
        // For GL_TEXTURE_2D a side below maxSize is rounded up to a power of two, so 300 by 200
        // becomes 512 by 256; otherwise the width goes up to a multiple of 8, 300 to 304, except
        // when it equals maxSize, and the height stays exact.
        long width = target == GL_TEXTURE_2D && W < maxSize ? powerOfTwoFrom(8, W) : W == maxSize ? W : (W + 7) / 8 * 8;
        long height = target == GL_TEXTURE_2D && H < maxSize ? powerOfTwoFrom(1, H) : H;
        size_t page = size_t(sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096);
        // Rounded up to whole pages, as aligned_alloc wants a multiple of the alignment: 304 by
        // 200 pixels take 243200 bytes, which become 245760 with 4096-byte pages.
        size_t bytes = (size_t(width) * size_t(height) * 4 + page - 1) / page * page;
        void* data = std::aligned_alloc(page, bytes);
        if (!data) return false;
        auto bitmap = plat::BitmapContext::create(data, size_t(width), size_t(height), 8, size_t(width) * 4,
            plat::Ref<plat::ColorSpace>(space), plat::BitmapInfo::Native);
        if (!bitmap) {
            std::free(data);
            return false;
        }
        layer_.data = data;
        layer_.width = size_t(width);
        layer_.height = size_t(height);
        layer_.bitmap = bitmap;
    }

    QuartzTextureInfo texture;
    texture.width = W;
    texture.height = H;
    texture.target = target;
    texture.tileWidth = texture.tileHeight = int32_t(maxSize);
    // Halved until a tile fits in the layer, so that a full tile does not read past it: with a
    // maxSize of 4096 and a layer 512 wide, the tile width ends at 512.
    if (target == GL_TEXTURE_2D) {
        while (size_t(texture.tileWidth) > layer_.width) texture.tileWidth /= 2;
        while (size_t(texture.tileHeight) > layer_.height) texture.tileHeight /= 2;
    }
    info.quartzTextureCount = int32_t(
        ((H + texture.tileHeight - 1) / texture.tileHeight) * ((W + texture.tileWidth - 1) / texture.tileWidth));
    if (info.quartzTextureCount >= 2 && info.quartzTextures.empty())
        info.quartzTextures.assign(size_t(info.quartzTextureCount), 0);
    lastTextureTarget_ = target;
    lastTextureCount_ = info.quartzTextureCount;
    // One entry for each drawn rectangle, in the same order, since flushQuartzTexture() pairs the
    // two lists by index. With the bounds at (100, 50), a rectangle at (120, 60) lands at (20, 10)
    // in the layer.
    for (const Rect& d : info.drawnRects)
        texture.bitmapRects.push_back(CGEBitmapRect { std::lround(d.origin.x - info.drawnBounds.origin.x),
            std::lround(d.origin.y - info.drawnBounds.origin.y), uint64_t(std::lround(d.size.width)),
            uint64_t(std::lround(d.size.height)) });
    // What an earlier pass left in the layer never shows.
    if (!isInitialQuartzTextureOpaque()) clearQuartzLayerRects(texture);

    // Points at a local, so it must be null again before this method returns; while it is set,
    // flushQuartzTexture() and flushCGContext() have work to do.
    info.quartzTextureInfo = &texture;
    bool drawn = false;
    {
        plat::BitmapContext& context = *layer_.bitmap;
        plat::CurrentGraphicsContextScope current(&context);
        plat::setCurrentGraphicsContextFlipped(isFlipped());
        context.saveGState();
        auto savedProfile = CGEContextGetAttachmentForKey(&context, kCGEContextColorSyncProfileAttachmentKey);
        auto savedSpace = CGEContextGetAttachmentForKey(&context, kCGEContextColorSpaceAttachmentKey);
        CGEContextSetAttachmentForKey(
            &context, kCGEContextColorSyncProfileAttachmentKey, plat::Value(openGLContext_->colorSyncProfile()));
        CGEContextSetAttachmentForKey(&context, kCGEContextColorSpaceAttachmentKey, plat::Value(space));
        CGEContextSetDestination(&context, NSEOpenGLCGContextDestinationKey, this);
        // Layer pixels stand for window pixels from the drawn bounds' origin on; the drawing
        // is in view coordinates, clipped to the rectangles drawn.
        context.translateCTM(-info.drawnBounds.origin.x, -info.drawnBounds.origin.y);
        // The rectangles are in window pixels, so they have to be clipped to before the view
        // transform joins the matrix.
        context.clipToRects(info.drawnRects);
        context.concatCTM(info.viewTransform);
        drawn = drawOpenGLSurfaceQuartzTextureRect(rect);
        CGEContextSetDestination(&context, NSEOpenGLCGContextDestinationKey, nullptr);
        CGEContextSetAttachmentForKey(&context, kCGEContextColorSyncProfileAttachmentKey, savedProfile);
        CGEContextSetAttachmentForKey(&context, kCGEContextColorSpaceAttachmentKey, savedSpace);
        context.restoreGState();
    }
    flushQuartzTexture();
    info.quartzTextureInfo = nullptr;
    double modelView[16];
    nseview::widen(info.viewTransform, modelView);
    // flushQuartzTexture() leaves the modelview matrix at identity and the texture matrix mode
    // selected, so both are set again for the OpenGL drawing that follows.
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(modelView);
    return drawn;
}

void NSEView::flushQuartzTexture()
{
    if (!drawing_ || !drawing_->quartzTextureInfo || !layer_.data) return;
    DrawingInfo& info = *drawing_;
    const QuartzTextureInfo& texture = *info.quartzTextureInfo;
    if (!storageHintChecked_) {
        // Apple's storage hint and client storage exist only where the renderer has them (Mesa
        // would record an error); the pixels are then copied.
        const plat::OpenGLRendererInfo& renderer = info.renderer;
        clientStorageUsable_ = plat::openGLCheckExtension("GL_APPLE_client_storage", renderer.extensions);
        storageHintUsable_ = !NSERendererTableMatches(kNoSharedStorage, renderer)
            && plat::openGLCheckExtension("GL_APPLE_texture_range", renderer.extensions);
        storageHintChecked_ = true;
    }
    const bool clientStorage = clientStorageUsable_, storageHint = storageHintUsable_;
    const GLenum target = texture.target;

    // The quads are given in window coordinates, so the view transform must not apply to them.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    GLfloat textureMatrix[16];
    glGetFloatv(GL_TEXTURE_MATRIX, textureMatrix);
    glMatrixMode(GL_TEXTURE);
    GLint rowLength = 0, alignment = 4, storage = 0;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    if (clientStorage) glGetIntegerv(kUnpackClientStorage, &storage);
    // Rows in memory are layer_.width pixels apart, and a tile or a smaller texture can be
    // narrower, so without this row length its rows after the first would start at the wrong
    // pixel.
    if (rowLength != GLint(layer_.width)) glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(layer_.width));
    if (alignment != 4) glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (clientStorage && !storage) glPixelStorei(kUnpackClientStorage, GL_TRUE);
    GLboolean blend = glIsEnabled(GL_BLEND);
    GLint equationRGB = 0, equationAlpha = 0, srcRGB = 0, dstRGB = 0, srcAlpha = 0, dstAlpha = 0;
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &equationRGB);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &equationAlpha);
    glGetIntegerv(GL_BLEND_SRC_RGB, &srcRGB);
    glGetIntegerv(GL_BLEND_DST_RGB, &dstRGB);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &srcAlpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &dstAlpha);
    bool equationsChanged = equationRGB != GL_FUNC_ADD || equationAlpha != GL_FUNC_ADD;
    // The layer holds premultiplied colour, so the source factor is one: white at half alpha is
    // stored as 0.5 and adds 0.5, where GL_SRC_ALPHA would scale it again to 0.25.
    bool functionsChanged = srcRGB != GL_ONE || dstRGB != GL_ONE_MINUS_SRC_ALPHA || srcAlpha != GL_ONE
        || dstAlpha != GL_ONE_MINUS_SRC_ALPHA;
    if (equationsChanged) glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    if (functionsChanged) glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    GLboolean targetEnabled = glIsEnabled(target);
    glEnable(target);
    // The layer's pixels as they are, whatever colour the OpenGL drawing left set.
    GLint envMode = GL_MODULATE;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);

    const long layerHeight = long(layer_.height);
    // Loads tw by th layer pixels whose lower left corner is (tx, ty), then sets the texture
    // matrix so that quads can use layer pixels as coordinates whichever target is in use.
    auto upload = [&](GLuint name, long tw, long th, long tx, long ty) {
        glBindTexture(target, name);
        if (storageHint) glTexParameteri(target, kTextureStorageHint, kStorageShared);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Memory starts at the top row, so the first row to read is found from the top: a layer
        // 1024 high with th 256 and ty 0 starts at row 768.
        const uint8_t* pixels = static_cast<const uint8_t*>(layer_.data)
            + size_t(layerHeight - th - ty) * layer_.width * 4 + size_t(tx) * 4;
        glTexImage2D(target, 0, GL_RGBA, GLsizei(tw), GLsizei(th), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
        // Texture coordinates are layer pixels; rows are turned over (the texture's first row
        // is the highest layer row it holds).
        glLoadIdentity();
        if (target == GL_TEXTURE_2D) {
            // GL_TEXTURE_2D coordinates run from 0 to 1, so with th 256 and ty 0 a layer y of 0
            // maps to 1 and 256 maps to 0; the rectangle target counts pixels, and maps them to
            // 256 and 0.
            glTranslated(0, 1, 0);
            glScaled(tw ? 1.0 / double(tw) : 1, th ? -1.0 / double(th) : -1, 1);
        } else {
            glTranslated(0, double(th), 0);
            glScaled(1, -1, 1);
        }
        glTranslated(-double(tx), -double(ty), 0);
    };
    auto quad = [](const CGEBitmapRect& l, const Rect& w) {
        const GLint x = GLint(l.x), y = GLint(l.y), lw = GLint(l.width), lh = GLint(l.height);
        glTexCoord2i(x, y);
        glVertex2d(w.origin.x, w.origin.y);
        glTexCoord2i(x, y + lh);
        glVertex2d(w.origin.x, w.maxY());
        glTexCoord2i(x + lw, y + lh);
        glVertex2d(w.maxX(), w.maxY());
        glTexCoord2i(x + lw, y);
        glVertex2d(w.maxX(), w.origin.y);
    };

    if (info.quartzTextureCount == 1) {
        long tw = texture.width, th = texture.height;
        if (target == GL_TEXTURE_2D) {
            tw = powerOfTwoFrom(1, tw);
            th = powerOfTwoFrom(1, th);
        }
        glGenTextures(1, &info.quartzTexture);
        if (info.quartzTexture) {
            upload(info.quartzTexture, tw, th, 0, 0);
            glBegin(GL_QUADS);
            for (size_t i = 0; i < texture.bitmapRects.size(); ++i) quad(texture.bitmapRects[i], info.drawnRects[i]);
            glEnd();
        }
    } else if (info.quartzTextureCount > 1) {
        glGenTextures(GLsizei(info.quartzTextureCount), info.quartzTextures.data());
        size_t next = 0;
        for (long y = 0; y < texture.height;) {
            long h = std::min<long>(texture.height - y, texture.tileHeight), th = h, ty = y;
            if (target == GL_TEXTURE_2D && h != texture.tileHeight) {
                th = powerOfTwoFrom(1, h);
                if (y + th > layerHeight) ty = layerHeight - th;
            }
            for (long x = 0; x < texture.width;) {
                long w = std::min<long>(texture.width - x, texture.tileWidth), tw = w, tx = x;
                if (target == GL_TEXTURE_2D && w != texture.tileWidth) {
                    tw = powerOfTwoFrom(1, w);
                    // The power of two can reach past the layer's edge, so the tile is moved back.
                    // At a width of 5000 with tiles of 4096, the last tile has w 904 and tw 1024;
                    // 4096 + 1024 is 5120, so tx becomes 3976, and still only the last 904 columns
                    // are drawn.
                    if (x + tw > long(layer_.width)) tx = long(layer_.width) - tw;
                }
                if (next < info.quartzTextures.size()) {
                    upload(info.quartzTextures[next++], tw, th, tx, ty);
                    glBegin(GL_QUADS);
                    for (size_t i = 0; i < texture.bitmapRects.size(); ++i) {
                        const CGEBitmapRect& l = texture.bitmapRects[i];
                        // Cuts the rectangle to this tile: with tiles of 2048, one from x 2000 to
                        // 2100 gives 2000 to 2048 here and 2048 to 2100 in the next tile, with no
                        // overlap that would blend twice.
                        int64_t x0 = std::max<int64_t>(l.x, x), x1 = std::min<int64_t>(l.x + int64_t(l.width), x + w);
                        int64_t y0 = std::max<int64_t>(l.y, y), y1 = std::min<int64_t>(l.y + int64_t(l.height), y + h);
                        if (x0 >= x1 || y0 >= y1) continue;
                        Rect span(info.drawnBounds.origin.x + double(x), info.drawnBounds.origin.y + double(y),
                            double(w), double(h));
                        Rect wr = plat::rectIntersection(info.drawnRects[i], span);
                        quad(CGEBitmapRect { x0, y0, uint64_t(x1 - x0), uint64_t(y1 - y0) }, wr);
                    }
                    glEnd();
                }
                x += w;
            }
            y += h;
        }
    }

    glBindTexture(target, 0);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
    // Works on the texture matrix because GL_TEXTURE is still the current matrix mode.
    glLoadMatrixf(textureMatrix);
    if (!targetEnabled) glDisable(target);
    if (!blend) glDisable(GL_BLEND);
    if (equationsChanged) glBlendEquationSeparate(GLenum(equationRGB), GLenum(equationAlpha));
    if (functionsChanged) glBlendFuncSeparate(GLenum(srcRGB), GLenum(dstRGB), GLenum(srcAlpha), GLenum(dstAlpha));
    if (clientStorage && !storage) glPixelStorei(kUnpackClientStorage, GL_FALSE);
    if (rowLength != GLint(layer_.width)) glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    if (alignment != 4) glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

plat::Object* NSEView::destinationOpenGLContext() { return drawing_ ? drawing_->destinationContext : nullptr; }

plat::Object* NSEView::flushCGContext(plat::GraphicsContext*)
{
    if (!drawing_ || !drawing_->quartzTextureInfo || !layer_.bitmap) return nullptr;
    DrawingInfo& info = *drawing_;
    flushQuartzTexture();
    // OpenGL drawing goes on in the Quartz drawing's coordinates.
    plat::AffineTransform ctm = layer_.bitmap->getCTM();
    // The layer's matrix maps to layer pixels, and adding the bounds' origin turns that into
    // window pixels: a tx of 10 with the bounds at x 100 becomes 110.
    ctm.tx += info.drawnBounds.origin.x;
    ctm.ty += info.drawnBounds.origin.y;
    double modelView[16];
    nseview::widen(ctm, modelView);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(modelView);
    // The next flush generates new texture names over these, so the used ones are dropped first.
    deleteQuartzTextures();
    // Later Quartz drawing starts from transparent and is composited above this OpenGL drawing.
    clearQuartzLayerRects(*info.quartzTextureInfo);
    if (info.destinationContext) info.destinationContext->makeCurrentContext();
    return info.destinationContext;
}
