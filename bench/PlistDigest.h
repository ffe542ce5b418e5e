// The digest that every whole-process reader prints, so that the comparison can check that
// each library read the same value before it times them: a CRC-32 of a canonical byte stream
// of the value, the stream's length and the number of values in it. plist_read_python.py
// builds the same stream.
//
// The stream: a one-byte tag per value, then for strings, keys and data the length (8 bytes,
// little-endian) and the bytes (UTF-8 for text); integers as 8 little-endian bytes ('i', or
// 'I' above INT64_MAX); reals as the 8 little-endian bytes of the IEEE double; dates as whole
// seconds since 2001 (8 bytes); arrays and dictionaries as their count, then their elements,
// dictionaries in byte order of their keys.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace benchdoc {

class Digest {
public:
    Digest()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table_[i] = c;
        }
    }

    void tag(char t)
    {
        ++values_;
        bytes(std::string_view(&t, 1));
    }
    void u64(uint64_t v)
    {
        unsigned char b[8];
        for (int i = 0; i < 8; ++i) b[i] = uint8_t(v >> (8 * i));
        bytes(std::string_view(reinterpret_cast<const char*>(b), 8));
    }
    void text(char t, std::string_view s)
    {
        tag(t);
        u64(s.size());
        bytes(s);
    }
    void real(double d)
    {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        tag('r');
        u64(bits);
    }

    void print() const { std::printf("crc %08x length %llu values %llu\n", ~crc_, length_, values_); }

private:
    void bytes(std::string_view s)
    {
        uint32_t c = crc_;
        for (unsigned char b : s) c = table_[(c ^ b) & 0xFF] ^ (c >> 8);
        crc_ = c;
        length_ += s.size();
    }

    uint32_t table_[256];
    uint32_t crc_ = 0xFFFFFFFFu;
    unsigned long long length_ = 0;
    unsigned long long values_ = 0;
};

} // namespace benchdoc
