// Memory for buffer lists: descriptors for a format's buffers and, when asked, the samples
// themselves. Allocate reserves both and leaves the descriptors unset; PrepareBuffer points them at
// its own memory for a number of frames; PrepareNullBuffer sets them without data; SetBufferList
// points them at memory of someone else's. Asking for the list while unset raises CAException -1.
#pragma once

#include "platform/audio/AudioFormats.h"

#include <cstdint>
#include <vector>

using plat::AudioBuffer;
using plat::AudioBufferList;
using plat::AudioStreamBasicDescription;

class AUBufferList {
public:
    enum EPtrState { kPtrsInvalid, kPtrsToMyMemory, kPtrsToExternalMemory };

    AUBufferList() = default;
    AUBufferList(const AUBufferList&) = delete;
    AUBufferList& operator=(const AUBufferList&) = delete;

    // Descriptors for the format's buffers and memory for `frames` frames in each.
    void Allocate(const AudioStreamBasicDescription& format, uint32_t frames);
    void Deallocate();
    // Points the descriptors at the own memory, `frames` frames each (raises -1 when more than
    // were allocated).
    AudioBufferList& PrepareBuffer(const AudioStreamBasicDescription& format, uint32_t frames);
    // Descriptors with the sizes for `frames` frames and no data.
    AudioBufferList& PrepareNullBuffer(const AudioStreamBasicDescription& format, uint32_t frames);
    // Points at another list's buffers (raises -1 when it has more buffers than were allocated).
    AudioBufferList& SetBufferList(const AudioBufferList& other);
    void SetBuffer(uint32_t index, const AudioBuffer& buffer);
    void Invalidate() { mPtrState = kPtrsInvalid; }

    // The list; raises CAException -1 while the descriptors are unset.
    AudioBufferList& GetBufferList() const;
    // The list whatever its state (descriptors only).
    AudioBufferList& GetBufferListUnchecked() const { return *reinterpret_cast<AudioBufferList*>(mList.data()); }
    EPtrState GetPtrState() const { return mPtrState; }
    uint32_t GetAllocatedFrames() const { return mAllocatedFrames; }
    uint32_t GetAllocatedBuffers() const { return mAllocatedBuffers; }

private:
    // The list's descriptors (audioBufferListSize of the allocated buffers), as words.
    mutable std::vector<uint64_t> mList;
    std::vector<uint8_t> mMemory;
    uint32_t mAllocatedBuffers = 0;
    uint32_t mAllocatedFrames = 0;
    uint32_t mAllocatedBytesPerBuffer = 0;
    EPtrState mPtrState = kPtrsInvalid;
};
