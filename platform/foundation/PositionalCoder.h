// A coder that stores values one after another, by position, with no header, tag, name or padding:
// what is read back depends only on the order of the calls, so writer and reader must ask for the
// same types in the same order.
//
//   type   stored as
//   "d"    8 bytes, the IEEE 754 bits of the double, big-endian (1.0 is 3F F0 00 00 00 00 00 00)
//   "Q"    8 bytes, the unsigned 64-bit integer, little-endian (1 is 01 00 00 00 00 00 00 00)
//   "C"    1 byte, the unsigned char
//   data   a "Q" length, then that many bytes
//
// Other type encodings are neither written nor read. Both byte orders are part of the stored form.
//
//   auto writer = plat::make<plat::PositionalArchiver>();
//   writer->encodeDouble(1.0);
//   writer->encodeDataObject(pngBytes);
//   auto reader = plat::make<plat::PositionalUnarchiver>(writer->archiverData());
//   double width = 0;
//   if (!reader->decodeDouble(width)) ...        // nothing there: `width` untouched
//   std::optional<plat::Data> png = reader->decodeDataObject();
//
// The reader takes any bytes: every length is checked against the bytes left before anything is
// read or made, so a value or data object that is not wholly there answers nothing, leaves the
// destination as it was and the read position where it was. Nothing is allocated beyond the
// bytes of the input (each data object read is a copy of bytes the reader passes once).
//
// Code that stores its values through either side takes a `ValueCoder&`, so the libraries above
// can give it their own coders.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace plat {

class ValueCoder : public Object {
    QUOR_OBJECT(ValueCoder, Object)
public:
    // `type` is a type encoding ("d", "Q", "C"); `value` points at a value of that type. Other
    // types, a null type and a null address are ignored; a reader ignores every encode.
    virtual void encodeValueOfObjCType(const char* type, const void* value) = 0;
    // Whether the value was read. When it was not (another type, fewer bytes left than the value
    // takes, a writer, a null address) `value` is untouched and the position unchanged.
    virtual bool decodeValueOfObjCType(const char* type, void* value) = 0;
    virtual void encodeDataObject(const Data& data) = 0;
    // Nothing when the length or the bytes it announces are not all there (the position is then
    // unchanged), and always for a writer.
    virtual std::optional<Data> decodeDataObject() = 0;
    // The bytes a reader has not read yet; 0 for a writer.
    virtual uint64_t bytesLeft() const = 0;
    virtual bool isForWriting() const = 0;
    // Stored values carry no class versions.
    unsigned versionForClassName(const char*) const { return 0; }

    void encodeDouble(double value) { encodeValueOfObjCType("d", &value); }
    void encodeUInt64(uint64_t value) { encodeValueOfObjCType("Q", &value); }
    void encodeUInt8(uint8_t value) { encodeValueOfObjCType("C", &value); }
    bool decodeDouble(double& value) { return decodeValueOfObjCType("d", &value); }
    bool decodeUInt64(uint64_t& value) { return decodeValueOfObjCType("Q", &value); }
    bool decodeUInt8(uint8_t& value) { return decodeValueOfObjCType("C", &value); }

protected:
    ~ValueCoder() override = default;
};

class PositionalArchiver : public ValueCoder {
    QUOR_OBJECT(PositionalArchiver, ValueCoder)
public:
    PositionalArchiver() = default;
    // Goes on writing after `data`.
    explicit PositionalArchiver(std::vector<uint8_t> data)
        : data_(std::move(data))
    {
    }

    void encodeValueOfObjCType(const char* type, const void* value) override;
    bool decodeValueOfObjCType(const char*, void*) override { return false; }
    void encodeDataObject(const Data& data) override;
    std::optional<Data> decodeDataObject() override { return std::nullopt; }
    uint64_t bytesLeft() const override { return 0; }
    bool isForWriting() const override { return true; }

    // What has been written (a copy).
    Data archiverData() const { return Data(data_.data(), data_.size()); }

protected:
    ~PositionalArchiver() override;

private:
    std::vector<uint8_t> data_;
};

class PositionalUnarchiver : public ValueCoder {
    QUOR_OBJECT(PositionalUnarchiver, ValueCoder)
public:
    explicit PositionalUnarchiver(Data data)
        : data_(std::move(data))
    {
    }

    void encodeValueOfObjCType(const char*, const void*) override { }
    bool decodeValueOfObjCType(const char* type, void* value) override;
    void encodeDataObject(const Data&) override { }
    std::optional<Data> decodeDataObject() override;
    uint64_t bytesLeft() const override { return data_.size() - offset_; }
    bool isForWriting() const override { return false; }

    // The read position: how many bytes have been read.
    size_t offset() const { return offset_; }

protected:
    ~PositionalUnarchiver() override;

private:
    Data data_;
    size_t offset_ = 0;
};

} // namespace plat
