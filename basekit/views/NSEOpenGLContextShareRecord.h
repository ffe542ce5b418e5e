// The share records of OpenGL contexts and the process-wide registry of records and categories
// (private to NSEOpenGLContext and its texture cache).
//
// Lock order: the registry lock before a record's mutex, never the reverse. Membership (the
// contexts of a record, the registry's sets, a record's category) changes only under the
// registry lock held for writing.
#pragma once

#include "basekit/views/NSEOpenGLContext.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class NSEPixelBufferOpenGLTexture;

// The contexts of one record, not retained. Textures keep a reference to this object and
// recognise their record by its identity; it outlives the record while any texture holds it.
class NSEOpenGLShareContexts : public plat::Object {
    QUOR_OBJECT(NSEOpenGLShareContexts, plat::Object)
public:
    std::vector<NSEOpenGLContext*> members; // guarded by the registry lock

protected:
    ~NSEOpenGLShareContexts() override = default;
};

struct NSEOpenGLContextShareRecord {
    std::optional<std::string> category;
    plat::Ref<NSEOpenGLShareContexts> contexts;

    // The texture cache, guarded by `mutex`. Entries hold service references; the inner map
    // goes from (border << 32) + target to the texture of that kind.
    std::mutex mutex;
    std::condition_variable condition;
    std::atomic<bool> hasTextureCache { false }; // set under the registry lock
    std::unordered_set<NSEPixelBufferOpenGLTexture*> textures;
    std::unordered_map<const CVEPixelBuffer*, std::map<uint64_t, NSEPixelBufferOpenGLTexture*>> pixelBufferTextures;

    // Invalidates the textures and drops the cache's references (record teardown).
    void tearDownTextures();
};

// The registry.
struct NSEOpenGLShareRegistry {
    std::shared_mutex lock;
    std::unordered_set<NSEOpenGLContextShareRecord*> records;
    std::map<std::string, std::vector<NSEOpenGLShareContexts*>> categories;

    static NSEOpenGLShareRegistry& shared();
    // The record whose contexts object is `contexts`, or null (registry lock held).
    NSEOpenGLContextShareRecord* recordOf(const NSEOpenGLShareContexts* contexts) const;
};

// Evicts every cache entry of `pixelBuffer` from every record (the buffer is going away).
void NSEOpenGLShareRecordsEvictPixelBuffer(const CVEPixelBuffer* pixelBuffer);
