// Pixel buffers bound as textures shared by a share record (NSEOpenGLTexture.h).
//
// Each record keeps a cache from pixel buffer to its textures (one per target and border). The
// first binder of a buffer creates an unspecified texture in the cache under the record's
// mutex, uploads outside it, and then validates it; binders of the same buffer meanwhile wait
// on the record's condition. A failed upload (an OpenGL error, an incompatible or unlockable
// buffer) removes the entry and every waiter gives null, so a failed frame is never shared.
#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"
#include "basekit/views/NSEOpenGLContext.h"
#include "basekit/views/NSEOpenGLContextShareRecord.h"
#include "basekit/views/NSEOpenGLTexture.h"
#include "basekit/views/NSERendererTable.h"
#include "platform/gl/OpenGLRenderer.h"

#include <algorithm>
#include <epoxy/gl.h>

namespace {

constexpr uint32_t kStorageHint = 0x85BC; // GL_TEXTURE_STORAGE_HINT_APPLE
constexpr uint32_t kStorageCached = 0x85BE; // GL_STORAGE_CACHED_APPLE
constexpr uint32_t kStorageShared = 0x85BF; // GL_STORAGE_SHARED_APPLE
constexpr uint32_t kUnpackClientStorage = 0x85B2; // GL_UNPACK_CLIENT_STORAGE_APPLE

const char* const kRemoverKey = "__NSEOpenGLContextShareRecordPixelBufferRemover";

uint64_t textureKey(uint32_t target, int32_t border)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(border)) << 32) + target;
}

// Renderers that want cached storage for every upload.
const NSERendererTableEntry kCachedStorageRenderers[] = {
    { "NVIDIA Corporation", { "NVIDIA GeForce2 MX OpenGL Engine", "NVIDIA GeForce4 MX OpenGL Engine" } },
};

} // namespace

// MARK: The texture

class NSEPixelBufferOpenGLTexture final : public NSEOpenGLTexture {
    QUOR_OBJECT(NSEPixelBufferOpenGLTexture, NSEOpenGLTexture)
public:
    NSEPixelBufferOpenGLTexture(
        NSEOpenGLShareContexts* contexts, uint32_t target, int32_t border, CVEPixelBuffer* buffer)
        : shareContexts_(contexts)
        , target_(target)
        , border_(border)
        , pixelBuffer_(buffer)
    {
    }

    CVEPixelBuffer* buffer() const override { return isBufferOwner_ ? pixelBuffer_ : nullptr; }
    int32_t border() const override { return border_; }
    uint32_t target() const override { return target_; }
    uint32_t name() const override { return name_; }
    bool isInContext(const NSEOpenGLContext* context) const override
    {
        if (!context || !isValid()) return false;
        auto& registry = NSEOpenGLShareRegistry::shared();
        std::shared_lock lock(registry.lock);
        NSEOpenGLContextShareRecord* record = context->NSEOpenGLContext_shareRecord();
        std::lock_guard guard(stateMutex_);
        return record && shareContexts_ && record->contexts.get() == shareContexts_.get();
    }
    bool isValid() const override
    {
        std::lock_guard guard(stateMutex_);
        return shareContexts_ != nullptr;
    }

    // The upload is over: a name makes the texture ready to draw; 0 makes it invalid.
    void validateWithName(uint32_t name, bool ownsBuffer)
    {
        if (name != 0) {
            name_ = name;
            if (ownsBuffer) {
                isBufferOwner_ = true;
                pixelBuffer_->retain();
            }
            validness_.store(1, std::memory_order_release);
        } else {
            std::lock_guard guard(stateMutex_);
            shareContexts_ = nullptr;
        }
        validated_ = true;
    }
    bool isValidated() const { return validated_; }

    // Record teardown: the contexts are gone, the name is not deleted.
    void invalidate()
    {
        uint64_t specified = 1;
        if (validness_.compare_exchange_strong(specified, 0, std::memory_order_acq_rel)) dropShareContexts();
    }

    void retain() const override
    {
        effective_.fetch_add(1, std::memory_order_relaxed);
        NSEOpenGLTexture::retain();
    }
    void release() const override
    {
        if (effective_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            const_cast<NSEPixelBufferOpenGLTexture*>(this)->tearDown();
        NSEOpenGLTexture::release();
    }
    void serviceRetain() const { NSEOpenGLTexture::retain(); }
    void serviceRelease() const { NSEOpenGLTexture::release(); }

    CVEPixelBuffer* pixelBuffer() const { return pixelBuffer_; }
    uint64_t key() const { return textureKey(target_, border_); }

protected:
    ~NSEPixelBufferOpenGLTexture() override
    {
        if (isBufferOwner_) pixelBuffer_->release();
    }

private:
    void dropShareContexts()
    {
        std::lock_guard guard(stateMutex_);
        shareContexts_ = nullptr;
        if (isBufferOwner_) pixelBuffer_->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
    }

    // The last effective release of a specified texture: leave the cache, delete the name in a
    // context of the record, drop the record.
    void tearDown();

    mutable std::atomic<uint64_t> effective_ { 1 };
    std::atomic<uint64_t> validness_ { 0 }; // 0 unspecified or invalidated, 1 specified, 2 torn down
    mutable std::mutex stateMutex_;
    plat::Ref<NSEOpenGLShareContexts> shareContexts_;
    uint32_t name_ = 0;
    uint32_t target_ = 0;
    int32_t border_ = 0;
    CVEPixelBuffer* pixelBuffer_ = nullptr;
    bool isBufferOwner_ = false;
    bool validated_ = false; // guarded by the record's mutex
};

QUOR_DEFINE_CLASS(NSEOpenGLTexture, "NSEOpenGLTexture")
QUOR_DEFINE_CLASS(NSEPixelBufferOpenGLTexture, "__NSEPixelBufferOpenGLTexture")

namespace {

// Removes `texture`'s entry from the record's cache (record mutex held).
void removeEntry(NSEOpenGLContextShareRecord& record, NSEPixelBufferOpenGLTexture* texture)
{
    auto found = record.pixelBufferTextures.find(texture->pixelBuffer());
    if (found == record.pixelBufferTextures.end()) return;
    auto inner = found->second.find(texture->key());
    if (inner == found->second.end() || inner->second != texture) return;
    found->second.erase(inner);
    texture->serviceRelease();
    if (found->second.empty()) record.pixelBufferTextures.erase(found);
}

} // namespace

void NSEPixelBufferOpenGLTexture::tearDown()
{
    uint64_t specified = 1;
    if (!validness_.compare_exchange_strong(specified, 2, std::memory_order_acq_rel)) return;
    // Every live context of the record, each kept by an effective reference: the name is deleted
    // in the first one this thread can make current (an EGL context is current on one thread at
    // a time, so one drawing elsewhere is passed over).
    std::vector<plat::Ref<NSEOpenGLContext>> contexts;
    NSEOpenGLContextShareRecord* record = nullptr;
    {
        auto& registry = NSEOpenGLShareRegistry::shared();
        std::shared_lock lock(registry.lock);
        plat::Ref<NSEOpenGLShareContexts> members;
        {
            std::lock_guard guard(stateMutex_);
            members = shareContexts_;
        }
        if (members) {
            for (NSEOpenGLContext* member : members->members) {
                if (member->NSEOpenGLContext_tryRetain()) {
                    contexts.push_back(plat::adopt(member));
                    record = member->NSEOpenGLContext_shareRecord();
                }
            }
        }
    }
    // Keep the memory while the cache lets go of it.
    serviceRetain();
    if (record) {
        {
            std::lock_guard guard(record->mutex);
            removeEntry(*record, this);
            if (record->textures.erase(this)) serviceRelease();
        }
        for (auto& context : contexts) {
            if (name_ == 0 || !context->lock()) break;
            bool deleted = false;
            {
                plat::OpenGLContextScope scope(context.get());
                if (scope.isCurrent()) {
                    GLuint name = name_;
                    glDeleteTextures(1, &name);
                    deleted = true;
                }
            }
            context->unlock();
            if (deleted) break;
        }
    }
    dropShareContexts();
    serviceRelease();
}

void NSEOpenGLContextShareRecord::tearDownTextures()
{
    std::vector<NSEPixelBufferOpenGLTexture*> held;
    {
        std::lock_guard guard(mutex);
        held.assign(textures.begin(), textures.end());
        textures.clear();
        for (auto& [buffer, inner] : pixelBufferTextures) {
            for (auto& [key, texture] : inner) held.push_back(texture);
        }
        pixelBufferTextures.clear();
    }
    for (NSEPixelBufferOpenGLTexture* texture : held) {
        texture->invalidate();
        texture->serviceRelease();
    }
}

// MARK: The remover

namespace {

// Attached to every bound pixel buffer; dies with it and then evicts the buffer from every
// record.
class NSEPixelBufferRemover final : public plat::Object {
    QUOR_OBJECT(NSEPixelBufferRemover, plat::Object)
public:
    explicit NSEPixelBufferRemover(const CVEPixelBuffer* buffer)
        : buffer_(buffer)
    {
    }

protected:
    ~NSEPixelBufferRemover() override { NSEOpenGLShareRecordsEvictPixelBuffer(buffer_); }

private:
    const CVEPixelBuffer* buffer_;
};

std::mutex& removerMutex()
{
    static std::mutex m;
    return m;
}

} // namespace

QUOR_DEFINE_CLASS(NSEPixelBufferRemover, "__NSEOpenGLContextShareRecordPixelBufferRemover")

void NSEOpenGLShareRecordsEvictPixelBuffer(const CVEPixelBuffer* pixelBuffer)
{
    auto& registry = NSEOpenGLShareRegistry::shared();
    std::shared_lock lock(registry.lock);
    for (NSEOpenGLContextShareRecord* record : registry.records) {
        std::map<uint64_t, NSEPixelBufferOpenGLTexture*> evicted;
        {
            std::lock_guard guard(record->mutex);
            auto found = record->pixelBufferTextures.find(pixelBuffer);
            if (found == record->pixelBufferTextures.end()) continue;
            evicted = std::move(found->second);
            record->pixelBufferTextures.erase(found);
        }
        // Released outside the mutex: a texture's teardown takes it.
        for (auto& [key, texture] : evicted) texture->serviceRelease();
    }
}

// MARK: Binding

plat::Ref<NSEOpenGLTexture> NSEOpenGLContext::bindTextureForPixelBuffer(
    CVEPixelBuffer* pixelBuffer, uint32_t target, int32_t border, bool specifyIfNeeded, uint32_t options)
{
    if (!pixelBuffer || target == 0) return nullptr;
    auto& registry = NSEOpenGLShareRegistry::shared();

    // The record and its cache.
    // The record changes only while this context is made or leaves it (its effective count
    // reaching 0), neither of which can happen during a call, so it is read without the lock
    // once its cache exists.
    NSEOpenGLContextShareRecord* record = shareRecord_;
    if (!record || !record->hasTextureCache) {
        if (!shareRecord_)
            createShareRecord(nullptr, true);
        else
            registry.lock.lock();
        record = shareRecord_;
        if (record) record->hasTextureCache = true;
        registry.lock.unlock();
    }
    if (!record) return nullptr;

    // Find or create the texture.
    plat::Ref<NSEPixelBufferOpenGLTexture> texture;
    bool firstSight = false;
    {
        std::unique_lock guard(record->mutex);
        auto found = record->pixelBufferTextures.find(pixelBuffer);
        firstSight = found == record->pixelBufferTextures.end();
        NSEPixelBufferOpenGLTexture* existing = nullptr;
        if (!firstSight) {
            auto inner = found->second.find(textureKey(target, border));
            if (inner != found->second.end()) existing = inner->second;
        }
        if (existing) {
            existing->retain();
            texture = plat::adopt(existing);
            record->condition.wait(guard, [&] { return texture->isValidated(); });
            if (!texture->isValid()) texture = nullptr;
        } else if (specifyIfNeeded) {
            texture = plat::adopt(new NSEPixelBufferOpenGLTexture(record->contexts.get(), target, border, pixelBuffer));
            texture->serviceRetain();
            record->pixelBufferTextures[pixelBuffer][textureKey(target, border)] = texture.get();
        }
    }
    if (!texture) return nullptr;

    const plat::OpenGLRendererInfo renderer = plat::openGLRendererInfo();
    const bool hasTextureRange = plat::openGLCheckExtension("GL_APPLE_texture_range", renderer.extensions);
    const bool hasClientStorage = plat::openGLCheckExtension("GL_APPLE_client_storage", renderer.extensions);

    plat::OpenGLContextScope scope(this);

    // A specified texture is bound and given.
    if (texture->name() != 0) {
        if (scope.isCurrent()) {
            glBindTexture(target, texture->name());
            if (specifyIfNeeded && (options & NSEOpenGLTextureCachedStorage) && hasTextureRange)
                glTexParameteri(target, kStorageHint, kStorageCached);
        }
        return texture;
    }

    // This thread specifies the texture.
    GLuint name = 0;
    const bool clientStorage = !(options & NSEOpenGLTextureCopyPixels);
    bool keepsLock = false;
    auto specify = [&]() -> bool {
        if (!scope.isCurrent()) return false;
        if (firstSight) {
            // One remover per buffer: replacing one would evict the buffer from every record.
            std::lock_guard guard(removerMutex());
            if (!pixelBuffer->attachment(kRemoverKey).isObject()) {
                auto remover = plat::adopt(new NSEPixelBufferRemover(pixelBuffer));
                pixelBuffer->setAttachment(kRemoverKey, plat::Value(remover.get()));
            }
        }
        int32_t internalFormat = 0, rowLength = 0, alignment = 0;
        uint32_t format = 0, type = 0;
        if (!CVEPixelBufferIsOpenGLCompatible(pixelBuffer, &internalFormat, &format, &type, &rowLength, &alignment))
            return false;
        if (!pixelBuffer->lockBaseAddress(CVEPixelBuffer::LockReadOnly)) return false;
        void* base = pixelBuffer->baseAddress();
        if (!base) {
            pixelBuffer->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
            return false;
        }
        glGenTextures(1, &name);
        if (name == 0) {
            pixelBuffer->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
            return false;
        }
        glBindTexture(target, name);
        // Storage hints and client storage are Apple's extensions; a renderer without them would
        // only record an error.
        if (hasTextureRange) {
            bool cached = (options & NSEOpenGLTextureCachedStorage)
                || NSERendererTableMatches(kCachedStorageRenderers, renderer);
            glTexParameteri(target, kStorageHint, cached ? kStorageCached : kStorageShared);
        }
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);

        GLint savedRowLength = 0, savedAlignment = 0, savedClientStorage = 0;
        const GLint wantedClientStorage = clientStorage ? 1 : 0;
        const bool preserve = options & NSEOpenGLTexturePreserveUnpackState;
        if (preserve) {
            glGetIntegerv(GL_UNPACK_ROW_LENGTH, &savedRowLength);
            glGetIntegerv(GL_UNPACK_ALIGNMENT, &savedAlignment);
            if (hasClientStorage) glGetIntegerv(kUnpackClientStorage, &savedClientStorage);
        }
        if (!preserve || savedRowLength != rowLength) glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
        if (!preserve || savedAlignment != alignment) glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
        if (hasClientStorage && (!preserve || savedClientStorage != wantedClientStorage))
            glPixelStorei(kUnpackClientStorage, wantedClientStorage);

        // Errors of the upload count: a texture whose image was refused (too large, an
        // unsupported format) must not be shared as a frame.
        while (glGetError() != GL_NO_ERROR) { }
        glTexImage2D(target, 0, internalFormat, static_cast<GLsizei>(pixelBuffer->width()),
            static_cast<GLsizei>(pixelBuffer->height()), border, format, type, base);
        const bool uploaded = glGetError() == GL_NO_ERROR;

        if (preserve) {
            if (savedRowLength != rowLength) glPixelStorei(GL_UNPACK_ROW_LENGTH, savedRowLength);
            if (savedAlignment != alignment) glPixelStorei(GL_UNPACK_ALIGNMENT, savedAlignment);
            if (hasClientStorage && savedClientStorage != wantedClientStorage)
                glPixelStorei(kUnpackClientStorage, savedClientStorage);
        }
        if (!uploaded) {
            glBindTexture(target, 0);
            glDeleteTextures(1, &name);
            name = 0;
            pixelBuffer->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
            return false;
        }
        // With client storage OpenGL reads the buffer in place: it stays locked, owned by the
        // texture. (Mesa copies anyway; the buffer's lock and `buffer` keep the same meaning.)
        keepsLock = clientStorage;
        if (!keepsLock) pixelBuffer->unlockBaseAddress(CVEPixelBuffer::LockReadOnly);
        return true;
    };
    if (!specify()) name = 0;

    // Validate and wake the waiters.
    {
        std::lock_guard guard(record->mutex);
        texture->validateWithName(name, keepsLock);
        if (name != 0) {
            texture->serviceRetain();
            record->textures.insert(texture.get());
        } else {
            removeEntry(*record, texture.get());
        }
    }
    record->condition.notify_all();
    if (name == 0) return nullptr;
    return texture;
}
