// Data providers: where an image's bytes come from. A provider over caller memory reads that
// memory each time it is asked (so an image over a bitmap context's pixels shows what is drawn
// later); a provider over owned bytes or a file never changes, which lets images cache their
// converted pixels.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <functional>
#include <string>

namespace plat {

class DataProvider : public Object {
    QUOR_OBJECT(DataProvider, Object)
public:
    // Bytes the provider owns (shared, never changing).
    static Ref<DataProvider> createWithData(Data data);
    static Ref<DataProvider> createWithCopyOfBytes(const void* bytes, size_t size);
    // Caller memory, read in place; `release` runs (with the bytes and size) when the provider
    // goes away.
    using ReleaseCallback = std::function<void(const void* bytes, size_t size)>;
    static Ref<DataProvider> createWithBytes(const void* bytes, size_t size, ReleaseCallback release = {});
    // The whole file, read now; null when it cannot be read.
    static Ref<DataProvider> createWithFile(const std::string& path);
    // Memory handed out on request: `getBytes` answers a pointer to `size` bytes (or null),
    // `releaseBytes` gives it back; `releaseInfo` runs when the provider goes away.
    struct DirectCallbacks {
        std::function<const void*()> getBytes;
        std::function<void(const void*)> releaseBytes;
        std::function<void()> releaseInfo;
    };
    static Ref<DataProvider> createDirect(size_t size, DirectCallbacks callbacks);

    size_t size() const { return size_; }
    // Whether the bytes can never change (owned data or a file).
    bool isStable() const { return stable_; }

    // The bytes while the access lives.
    class Access {
    public:
        Access() = default;
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;
        Access(Access&& o) noexcept;
        ~Access();
        const uint8_t* bytes() const { return bytes_; }
        size_t size() const { return size_; }
        explicit operator bool() const { return bytes_ != nullptr; }

    private:
        friend class DataProvider;
        const DataProvider* provider_ = nullptr;
        const uint8_t* bytes_ = nullptr;
        size_t size_ = 0;
    };
    Access access() const;
    // A copy of the bytes (shares storage for owned data).
    Data copyData() const;

    DataProvider() = default;

protected:
    ~DataProvider() override;

private:
    Data data_;
    const void* bytes_ = nullptr;
    size_t size_ = 0;
    bool stable_ = false;
    ReleaseCallback release_;
    DirectCallbacks direct_;
    bool isDirect_ = false;
};

} // namespace plat
