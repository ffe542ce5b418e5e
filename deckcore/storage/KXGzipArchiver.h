// Unpacks gzip data (one or more members) or a stream of the Unix "compress" tool (LZW) into
// new bytes, and keeps the message of the first problem met, worded as gzip words it with "-"
// for the file name:
//
//   auto archiver = plat::make<KXGzipArchiver>();
//   archiver->setInputData(packed);
//   if (archiver->unpack() == 0 && archiver->errorString().empty()) use(archiver->outputData());
//
// Inflation runs through zlib's inflate-back interface; the member headers and the LZW decoder
// are ours. Memory is fixed whatever the input (a 32 KB window, 32 KB buffers and the LZW tables,
// about 260 KB for one call); only the output grows.
//
// The output keeps whatever was unpacked before a problem, so a caller that wants the data, not
// a best effort, must also look at `errorString`: anything but `kTrailingGarbageWarning` means
// the output is cut or corrupt (see KXSimpleArchiver, which refuses it).
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <string>
#include <vector>

class KXGzipArchiver : public plat::Object {
    QUOR_OBJECT(KXGzipArchiver, plat::Object)
public:
    // The one message that leaves the output whole: a complete member followed by bytes that
    // start no further member.
    static constexpr const char* kTrailingGarbageWarning = "warning: trailing garbage ignored in -\n";

    KXGzipArchiver() = default;

    const plat::Data& inputData() const { return inputData_; }
    // Also moves the read position back to the start.
    void setInputData(plat::Data data)
    {
        inputData_ = std::move(data);
        currentPosition_ = 0;
    }
    size_t currentPosition() const { return currentPosition_; }
    void setCurrentPosition(size_t position) { currentPosition_ = position; }

    const std::vector<uint8_t>& outputData() const { return outputData_; }
    void setOutputData(std::vector<uint8_t> data) { outputData_ = std::move(data); }

    // Kept for callers; unpacking neither sets nor reads it.
    int32_t error() const { return error_; }
    void setError(int32_t error) { error_ = error; }

    // The message of the last unpacking, empty when it met no problem.
    const std::string& errorString() const { return errorString_; }
    void setErrorString(std::string text) { errorString_ = std::move(text); }

    // Unpacks the input from the current position, appending to the output. 0 when the
    // unpacking ran, also after a problem with the data (its message is in `errorString`); 1 when
    // it could not start (the output is then dropped) or was aborted.
    [[nodiscard]] int unpack();

    // What one unpacking works with, and its two ends; opaque elsewhere.
    struct Work;
    unsigned readInput(unsigned char** buffer);
    void writeOutput(const unsigned char* bytes, size_t length);

protected:
    ~KXGzipArchiver() override;

private:
    int unpackMembers(Work& work);
    int unpackLZW(Work& work);

    plat::Data inputData_;
    size_t currentPosition_ = 0;
    std::vector<uint8_t> outputData_;
    int32_t error_ = 0;
    std::string errorString_;
    Work* work_ = nullptr; // only while unpacking
};

// Byte-block forms of the above, and gzip packing.
//
// The unpacked bytes, never absent: empty when nothing could be unpacked, and everything
// unpacked before a problem otherwise (the message goes to `message` when given).
plat::Data quorDataWithGzipUnpack(const plat::Data& packed, std::string* message = nullptr);
// One gzip member at level 9; empty only when zlib could not be set up or ran out of memory.
plat::Data quorDataWithGzipPack(const plat::Data& bytes);
