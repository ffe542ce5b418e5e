/*
 * Connects memory, pixel buffers and growable byte vectors to the platform's data providers, data
 * consumers and PDF contexts. The callbacks own what they need: they free the bytes, or hold
 * shared references that live as long as the provider or consumer does. Creation gives an empty
 * reference when there is nothing to work on, and write callbacks report a failed allocation as
 * zero bytes written.
 */
#include "basekit/graphics/CGEDataProvider.h"

#include "basekit/graphics/CVEPixelBuffer.h"
#include "basekit/graphics/CVEPixelFormat.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

// Takes over the bytes, which must come from malloc because they are released with free.
plat::Ref<plat::DataProvider> CGEDataProviderCreateWithBytes(void* bytes, size_t size)
{
    if (!bytes) return {};
    return plat::DataProvider::createWithBytes(
        bytes, size, [](const void* b, size_t) { std::free(const_cast<void*>(b)); });
}

plat::Ref<plat::DataProvider> CGEDataProviderCreateWithCFBytes(
    void* bytes, size_t size, std::function<void(void* bytes)> deallocate)
{
    // The deallocator is not called in this case, as no provider exists to run it.
    if (!bytes) return {};
    return plat::DataProvider::createWithBytes(
        bytes, size, [deallocate = std::move(deallocate)](const void* b, size_t) {
            // An empty function is allowed; the bytes then stay the caller's and must outlive the
            // provider.
            if (deallocate) deallocate(const_cast<void*>(b));
        });
}

plat::Ref<plat::DataProvider> CGEDataProviderCreateWithPixelBuffer(CVEPixelBuffer* pixelBuffer, uint64_t lockFlags)
{
    size_t size = CVEPixelBufferGetDataSize(pixelBuffer);
    if (size == 0) return {};
    // One retain of the buffer for the provider's life, shared by its callbacks.
    struct Lock {
        plat::Ref<CVEPixelBuffer> buffer;
        uint64_t flags;
    };
    auto lock = std::make_shared<const Lock>(Lock { plat::Ref<CVEPixelBuffer>(pixelBuffer), lockFlags });
    plat::DataProvider::DirectCallbacks callbacks;
    // The buffer is locked only while its bytes are in use. A failed lock gives null, and
    // unlocking passes the same flags so that the two calls match.
    callbacks.getBytes = [lock]() -> const void* {
        return lock->buffer->lockBaseAddress(lock->flags) ? lock->buffer->baseAddress() : nullptr;
    };
    callbacks.releaseBytes = [lock](const void*) { lock->buffer->unlockBaseAddress(lock->flags); };
    return plat::DataProvider::createDirect(size, std::move(callbacks));
}

plat::Ref<plat::DataConsumer> CGEDataConsumerCreateWithCFDataAndOffset(
    std::shared_ptr<std::vector<uint8_t>> data, size_t offset)
{
    if (!data) return {};
    // Shared by both callbacks: writing moves it and release reads it.
    auto position = std::make_shared<size_t>(offset);
    try {
        // An offset past the end fills the gap with zeros.
        if (data->size() < offset) data->resize(offset, 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    // The consumer's callbacks run inside the drawing layer's C code: nothing may be thrown
    // through it, so a write that cannot grow the data reports nothing written.
    auto put = [data, position](const void* bytes, size_t count) -> size_t {
        try {
            size_t at = *position;
            if (data->size() < at) data->resize(at, 0);
            const auto* b = static_cast<const uint8_t*>(bytes);
            // Overwrites what exists and appends the rest: with 10 bytes, position 8 and 5 to
            // write, 2 are replaced and 3 added. The position moves only after the append
            // succeeds.
            size_t overwrite = std::min(count, data->size() - at);
            std::memcpy(data->data() + at, b, overwrite);
            data->insert(data->end(), b + overwrite, b + count);
            *position = at + count;
            return count;
        } catch (const std::bad_alloc&) {
            return 0;
        }
    };
    auto release = [data, position] {
        // Cuts off old content beyond the last write: 100 old bytes with 30 written from offset 0
        // end as 30.
        if (data->size() > *position) data->resize(*position);
    };
    return plat::DataConsumer::create(std::move(put), std::move(release));
}

plat::Ref<plat::PDFContext> CGEPDFContextCreateWithCFData(
    std::shared_ptr<std::vector<uint8_t>> data, const plat::Rect* mediaBox, const plat::Dictionary* auxiliaryInfo)
{
    if (!data) return {};
    // Appends after whatever the vector already holds, and the captured reference keeps the vector
    // alive for the consumer.
    auto consumer = plat::DataConsumer::create([data](const void* bytes, size_t count) -> size_t {
        try {
            const auto* b = static_cast<const uint8_t*>(bytes);
            data->insert(data->end(), b, b + count);
            return count;
        } catch (const std::bad_alloc&) {
            return 0;
        }
    });
    if (!consumer) return {};
    return plat::PDFContext::createWithConsumer(std::move(consumer), mediaBox, auxiliaryInfo);
}
