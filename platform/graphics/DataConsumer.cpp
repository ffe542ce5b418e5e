/*
 * Turns two callables into a byte sink: one takes a block and answers how many bytes it accepted,
 * the other, if given, runs at destruction. The file and vector sinks are closures handed to the
 * general factory, so writing follows one path for all of them.
 */
#include "platform/graphics/DataConsumer.h"

#include <cstdio>

namespace plat {

QUOR_DEFINE_CLASS(DataConsumer, "plat::DataConsumer")

Ref<DataConsumer> DataConsumer::create(PutBytes put, std::function<void()> release)
{
    if (!put) return {};
    auto c = make<DataConsumer>();
    c->put_ = std::move(put);
    c->release_ = std::move(release);
    return c;
}

Ref<DataConsumer> DataConsumer::createWithFile(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return {};
    // Closing in the release closure also flushes what stdio still buffers, so the file may be
    // incomplete until the consumer is destroyed.
    return create(
        [f](const void* bytes, size_t count) { return std::fwrite(bytes, 1, count, f); }, [f] { std::fclose(f); });
}

Ref<DataConsumer> DataConsumer::createWithBuffer(std::vector<uint8_t>* buffer)
{
    if (!buffer) return {};
    return create([buffer](const void* bytes, size_t count) {
        auto* b = static_cast<const uint8_t*>(bytes);
        buffer->insert(buffer->end(), b, b + count);
        return count;
    });
}

DataConsumer::~DataConsumer()
{
    if (release_) release_();
}

size_t DataConsumer::putBytes(const void* bytes, size_t count) { return put_ ? put_(bytes, count) : 0; }

} // namespace plat
