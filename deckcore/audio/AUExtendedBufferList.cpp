/*
 * Pairs a main buffer list with a second list of the same format for views, and keeps the bytes
 * per frame that turn frame ranges into byte ranges. The format is set by allocating or preparing
 * before a range is asked for. Views point into the main list's data and copy no audio.
 */
#include "deckcore/audio/AUExtendedBufferList.h"

#include "deckcore/audio/AUFormatErrors.h"

#include <algorithm>

using namespace plat;

void AUExtendedBufferList::Allocate(const AudioStreamBasicDescription& format, uint32_t frames)
{
    mBuffer.Allocate(format, frames);
    mBytesPerFrame = format.mBytesPerFrame;
    // Zero frames are enough: a view borrows its data.
    mView.Allocate(format, 0);
}

AudioBufferList& AUExtendedBufferList::PrepareBuffer(const AudioStreamBasicDescription& format, uint32_t frames)
{
    mView.PrepareNullBuffer(format, 0);
    mBytesPerFrame = format.mBytesPerFrame;
    return mBuffer.PrepareBuffer(format, frames);
}

AudioBufferList& AUExtendedBufferList::PrepareNullBuffer(const AudioStreamBasicDescription& format, uint32_t frames)
{
    mView.PrepareNullBuffer(format, 0);
    mBytesPerFrame = format.mBytesPerFrame;
    return mBuffer.PrepareNullBuffer(format, frames);
}

AudioBufferList& AUExtendedBufferList::UseExternalBuffer(const AudioBufferList& list)
{
    // The frame size stays as it was, so the list has to match the format set earlier.
    return mBuffer.SetBufferList(list);
}

AudioBufferList& AUExtendedBufferList::Wrap(const AudioBufferList& list, const AudioStreamBasicDescription& format)
{
    // Allocating first provides the buffer slots that the external list is then checked against.
    Allocate(format, 0);
    PrepareNullBuffer(format, 0);
    return UseExternalBuffer(list);
}

AudioBufferList& AUExtendedBufferList::GetBufferList(uint32_t firstFrame, uint32_t frameCount, AUBufferList& view) const
{
    const AudioBufferList& list = mBuffer.GetBufferList();
    AudioBufferList& out = view.GetBufferListUnchecked();
    if (out.mNumberBuffers != list.mNumberBuffers) AURaiseStatus(-1);
    for (uint32_t i = 0; i < list.mNumberBuffers; ++i) {
        const AudioBuffer& b = list.mBuffers[i];
        // With 4-byte frames and a 4096-byte buffer, 100 frames from frame 1000 start at byte 4000
        // and are cut to 96 bytes. The 64-bit products can't wrap.
        const uint64_t start = std::min<uint64_t>(uint64_t(firstFrame) * mBytesPerFrame, b.mDataByteSize);
        const uint64_t left = b.mDataByteSize - start;
        const uint64_t want
            = frameCount == kAllFrames ? left : std::min<uint64_t>(uint64_t(frameCount) * mBytesPerFrame, left);
        out.mBuffers[i].mData = b.mData ? static_cast<uint8_t*>(b.mData) + start : nullptr;
        out.mBuffers[i].mDataByteSize = uint32_t(want);
    }
    return out;
}
