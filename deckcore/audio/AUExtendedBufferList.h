// A buffer list that can hand out views of a range of its frames.
#pragma once

#include "deckcore/audio/AUBufferList.h"

class AUExtendedBufferList {
public:
    static constexpr uint32_t kAllFrames = 0xFFFFFFFF;

    void Allocate(const AudioStreamBasicDescription& format, uint32_t frames);
    AudioBufferList& PrepareBuffer(const AudioStreamBasicDescription& format, uint32_t frames);
    AudioBufferList& PrepareNullBuffer(const AudioStreamBasicDescription& format, uint32_t frames);
    // Raises -1 when `list` has more buffers than were allocated.
    AudioBufferList& UseExternalBuffer(const AudioBufferList& list);
    AudioBufferList& Wrap(const AudioBufferList& list, const AudioStreamBasicDescription& format);

    // `view`'s buffers describe frames [first, first + count) of each buffer (kAllFrames: to the
    // end), clipped to the buffer.
    AudioBufferList& GetBufferList(uint32_t firstFrame, uint32_t frameCount, AUBufferList& view) const;
    AudioBufferList& GetBufferList() const { return mBuffer.GetBufferList(); }
    AUBufferList& Buffer() { return mBuffer; }
    AUBufferList& View() { return mView; }
    uint32_t BytesPerFrame() const { return mBytesPerFrame; }

private:
    AUBufferList mBuffer;
    uint32_t mBytesPerFrame = 0;
    AUBufferList mView;
};
