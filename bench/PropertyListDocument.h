// The document that the property-list benchmarks read and write: records of eight entries
// (strings, integers, reals, data and a two-element array), about 1 KB of XML each, so that
// 10,000 records make about 10 MB.
#pragma once

#include "platform/runtime/Value.h"

#include <cstdio>
#include <string>
#include <vector>

namespace benchdoc {

inline plat::Value makeDocument(int recordCount)
{
    using plat::Value;
    plat::Array records;
    records.reserve(size_t(recordCount));
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < recordCount; ++i) {
        std::vector<uint8_t> blob(300);
        for (auto& b : blob) b = uint8_t(next() >> 24);
        char name[64];
        snprintf(name, sizeof name, "Record %d of the benchmark document", i);
        records.push_back(Value::dict({
            { "name", name },
            { "identifier", int64_t(i) * 7919 },
            { "large", int64_t(next()) << 20 },
            { "score", double(next()) / 4096.0 },
            { "ratio", 1.0 / (i + 1) },
            { "blob", plat::Data(std::move(blob)) },
            { "tags", Value::array({ "alpha", std::string("tag-") + std::to_string(i % 97) }) },
            { "comment",
                "A longer piece of text that stands for the notes a user attached to this card, " + std::to_string(i) },
        }));
    }
    return Value::dict({ { "version", 3 }, { "records", Value(std::move(records)) } });
}

} // namespace benchdoc
