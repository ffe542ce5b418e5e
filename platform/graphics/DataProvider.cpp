/*
 * Serves bytes from owned data, from caller memory or from a pair of get and give-back callbacks.
 * Readers ask for an access guard, which carries the pointer and size; for callback memory,
 * destroying the guard gives the pointer back. The guard holds a bare pointer to its provider, so
 * the provider must outlive it.
 */
#include "platform/graphics/DataProvider.h"

#include <cstdio>
#include <cstring>
#include <glib.h>

namespace plat {

QUOR_DEFINE_CLASS(DataProvider, "plat::DataProvider")

Ref<DataProvider> DataProvider::createWithData(Data data)
{
    auto p = make<DataProvider>();
    // Size and pointer are read before the move below, which may leave `data` empty.
    p->size_ = data.size();
    p->bytes_ = data.bytes();
    p->data_ = std::move(data);
    p->stable_ = true;
    return p;
}

Ref<DataProvider> DataProvider::createWithCopyOfBytes(const void* bytes, size_t size)
{
    return createWithData(Data(bytes, size));
}

Ref<DataProvider> DataProvider::createWithBytes(const void* bytes, size_t size, ReleaseCallback release)
{
    // Null passes only with size 0; an access to such a provider then tests false.
    if (!bytes && size) return {};
    auto p = make<DataProvider>();
    p->bytes_ = bytes;
    p->size_ = size;
    p->release_ = std::move(release);
    return p;
}

Ref<DataProvider> DataProvider::createWithFile(const std::string& path)
{
    // Read whole in one go (a picture file is tens of megabytes), the bytes kept as GLib made them.
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return {};
    return createWithData(Data::noCopy(contents, length, [](const void* bytes) { g_free(const_cast<void*>(bytes)); }));
}

Ref<DataProvider> DataProvider::createDirect(size_t size, DirectCallbacks callbacks)
{
    if (!callbacks.getBytes) return {};
    auto p = make<DataProvider>();
    p->size_ = size;
    p->direct_ = std::move(callbacks);
    p->isDirect_ = true;
    return p;
}

DataProvider::~DataProvider()
{
    if (release_) release_(bytes_, size_);
    if (direct_.releaseInfo) direct_.releaseInfo();
}

DataProvider::Access::Access(Access&& o) noexcept
    : provider_(o.provider_)
    , bytes_(o.bytes_)
    , size_(o.size_)
{
    // With its pointers cleared, the moved-from guard gives nothing back, so `releaseBytes` runs
    // once for each successful `getBytes`.
    o.provider_ = nullptr;
    o.bytes_ = nullptr;
}

DataProvider::Access::~Access()
{
    if (provider_ && provider_->isDirect_ && bytes_ && provider_->direct_.releaseBytes)
        provider_->direct_.releaseBytes(bytes_);
}

DataProvider::Access DataProvider::access() const
{
    Access a;
    a.provider_ = this;
    a.size_ = size_;
    if (isDirect_)
        a.bytes_ = static_cast<const uint8_t*>(direct_.getBytes());
    else
        a.bytes_ = static_cast<const uint8_t*>(bytes_);
    // When `getBytes` answers null, the declared size is dropped too, so a loop over size() reads
    // nothing.
    if (!a.bytes_) a.size_ = 0;
    return a;
}

Data DataProvider::copyData() const
{
    if (stable_) return data_;
    Access a = access();
    return a ? Data(a.bytes(), a.size()) : Data();
}

} // namespace plat
