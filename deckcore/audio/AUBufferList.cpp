/*
 * Keeps one list of buffer descriptors and a block of sample memory, and records whose memory the
 * descriptors point at. Allocate sets the limits that the later calls are checked against, so it
 * comes before them. The Prepare and Set calls then fill in the descriptors and move the state out
 * of kPtrsInvalid, which GetBufferList insists on.
 */
#include "deckcore/audio/AUBufferList.h"

#include "deckcore/audio/AUFormatErrors.h"

#include <algorithm>

using namespace plat;

void AUBufferList::Allocate(const AudioStreamBasicDescription& format, uint32_t frames)
{
    const uint32_t buffers = bufferCountOf(format);
    // Rounds the byte size up to whole 64-bit words: 20 bytes give (20 + 7) / 8 = 3 words.
    mList.assign((audioBufferListSize(buffers) + 7) / 8, 0);
    mAllocatedBuffers = buffers;
    mAllocatedFrames = frames;
    mAllocatedBytesPerBuffer = frames * format.mBytesPerFrame;
    // Each buffer starts on a 16-byte boundary.
    const size_t stride = (size_t(mAllocatedBytesPerBuffer) + 15) & ~size_t(15);
    // The 16 spare bytes leave room for PrepareBuffer to move the start up to a 16-byte boundary,
    // a shift of at most 15.
    mMemory.assign(stride * buffers + 16, 0);
    GetBufferListUnchecked().mNumberBuffers = buffers;
    mPtrState = kPtrsInvalid;
}

void AUBufferList::Deallocate()
{
    mList.clear();
    mMemory.clear();
    mAllocatedBuffers = mAllocatedFrames = mAllocatedBytesPerBuffer = 0;
    mPtrState = kPtrsInvalid;
}

AudioBufferList& AUBufferList::PrepareBuffer(const AudioStreamBasicDescription& format, uint32_t frames)
{
    if (frames > mAllocatedFrames || bufferCountOf(format) > mAllocatedBuffers) AURaiseStatus(-1);
    AudioBufferList& list = GetBufferListUnchecked();
    // The stride comes from the allocated size, not from `frames`, so a buffer starts at the same
    // place however few frames are asked for. With 1030 allocated bytes it is 1040.
    const size_t stride = (size_t(mAllocatedBytesPerBuffer) + 15) & ~size_t(15);
    uint8_t* base = mMemory.data();
    // An address 8 past a boundary moves up by 8. The outer % 16 turns the 16 of an aligned
    // address into 0.
    base += (16 - reinterpret_cast<uintptr_t>(base) % 16) % 16;
    list.mNumberBuffers = bufferCountOf(format);
    for (uint32_t i = 0; i < list.mNumberBuffers; ++i)
        list.mBuffers[i] = { channelsPerBufferOf(format), frames * format.mBytesPerFrame, base + stride * i };
    mPtrState = kPtrsToMyMemory;
    return list;
}

AudioBufferList& AUBufferList::PrepareNullBuffer(const AudioStreamBasicDescription& format, uint32_t frames)
{
    if (bufferCountOf(format) > mAllocatedBuffers) AURaiseStatus(-1);
    AudioBufferList& list = GetBufferListUnchecked();
    list.mNumberBuffers = bufferCountOf(format);
    for (uint32_t i = 0; i < list.mNumberBuffers; ++i)
        list.mBuffers[i] = { channelsPerBufferOf(format), frames * format.mBytesPerFrame, nullptr };
    // Null data counts as external, so GetBufferList accepts the list.
    mPtrState = kPtrsToExternalMemory;
    return list;
}

AudioBufferList& AUBufferList::SetBufferList(const AudioBufferList& other)
{
    if (other.mNumberBuffers > mAllocatedBuffers) AURaiseStatus(-1);
    AudioBufferList& list = GetBufferListUnchecked();
    list.mNumberBuffers = other.mNumberBuffers;
    // Copies descriptors, not samples: the other list's memory must outlive their use here.
    std::copy(other.mBuffers, other.mBuffers + other.mNumberBuffers, list.mBuffers);
    mPtrState = kPtrsToExternalMemory;
    return list;
}

void AUBufferList::SetBuffer(uint32_t index, const AudioBuffer& buffer)
{
    if (index >= mAllocatedBuffers) AURaiseStatus(-1);
    GetBufferListUnchecked().mBuffers[index] = buffer;
    // One buffer set is enough to make the whole list count as set.
    if (mPtrState == kPtrsInvalid) mPtrState = kPtrsToExternalMemory;
}

AudioBufferList& AUBufferList::GetBufferList() const
{
    if (mPtrState == kPtrsInvalid || mList.empty()) AURaiseStatus(-1);
    return GetBufferListUnchecked();
}
