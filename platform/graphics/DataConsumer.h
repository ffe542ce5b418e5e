// Data consumers: where encoded bytes (PDF documents, image files) go.
#pragma once

#include "platform/runtime/Class.h"

#include <functional>
#include <string>
#include <vector>

namespace plat {

class DataConsumer : public Object {
    QUOR_OBJECT(DataConsumer, Object)
public:
    // `put` answers how many bytes it took; `release` runs when the consumer goes away.
    using PutBytes = std::function<size_t(const void* bytes, size_t count)>;
    static Ref<DataConsumer> create(PutBytes put, std::function<void()> release = {});
    // Writes (truncating) the file; null when it cannot be opened.
    static Ref<DataConsumer> createWithFile(const std::string& path);
    // Appends to `buffer`, which the caller keeps alive while the consumer lives.
    static Ref<DataConsumer> createWithBuffer(std::vector<uint8_t>* buffer);

    size_t putBytes(const void* bytes, size_t count);

    DataConsumer() = default;

protected:
    ~DataConsumer() override;

private:
    PutBytes put_;
    std::function<void()> release_;
};

} // namespace plat
