// Pixel buffers bound as OpenGL textures, shared by the contexts of a share record: a video frame
// shown by several views or renderers of one record is uploaded once, and lives while some user
// holds its texture (NSEOpenGLContext::bindTextureForPixelBuffer).
//
//   if (auto texture = context->bindTextureForPixelBuffer(frame, 0x84F5, 0, true, NSEOpenGLTexturePreserveUnpackState))
//       draw(texture->target(), texture->name());   // bound in `context`
//
// A texture has two kinds of reference: effective ones (retain/release, held by users) and
// service ones (held by the record's cache, keeping only the memory). The last effective release
// deletes the OpenGL texture and removes it from the cache; the next bind uploads again.
#pragma once

#include "platform/runtime/Class.h"

#include <cstdint>

class CVEPixelBuffer;
class NSEOpenGLContext;

class NSEOpenGLTexture : public plat::Object {
    QUOR_OBJECT(NSEOpenGLTexture, plat::Object)
public:
    // The pixel buffer when the texture owns it (OpenGL reads its memory in place: it stays
    // retained and locked while the texture lives); null when the pixels were copied.
    virtual CVEPixelBuffer* buffer() const = 0;
    virtual int32_t border() const = 0;
    virtual uint32_t target() const = 0;
    // 0 while not specified.
    virtual uint32_t name() const = 0;
    // Valid and of `context`'s record: may be drawn in that context.
    virtual bool isInContext(const NSEOpenGLContext* context) const = 0;
    // False once invalidated or when its upload failed.
    virtual bool isValid() const = 0;

protected:
    ~NSEOpenGLTexture() override = default;
};
