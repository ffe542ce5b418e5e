/*
 * Works on buffer lists that callers own: copies descriptors or samples, checks and completes
 * descriptors, writes silence and trims bytes. Nothing here allocates or frees memory, and no
 * state is kept between calls. Sizes are in bytes per buffer, and buffers without data are skipped
 * or reported, never written to.
 */
#include "deckcore/audio/AUBufferListUtils.h"

#include "deckcore/audio/AUFormatErrors.h"

#include <algorithm>
#include <cstring>

using namespace plat;

void AUBufferListUtils::CopyList(AudioBufferList& destination, const AudioBufferList& source)
{
    destination.mNumberBuffers = std::min(destination.mNumberBuffers, source.mNumberBuffers);
    std::copy(source.mBuffers, source.mBuffers + destination.mNumberBuffers, destination.mBuffers);
}

void AUBufferListUtils::CopyContents(AudioBufferList& destination, const AudioBufferList& source)
{
    // The destination's count and byte sizes stay as they are. Copying 1024 bytes into a buffer of
    // 4096 leaves its other 3072 untouched.
    const uint32_t n = std::min(destination.mNumberBuffers, source.mNumberBuffers);
    for (uint32_t i = 0; i < n; ++i) {
        AudioBuffer& d = destination.mBuffers[i];
        const AudioBuffer& s = source.mBuffers[i];
        if (d.mData && s.mData && d.mData != s.mData)
            std::memmove(d.mData, s.mData, std::min(d.mDataByteSize, s.mDataByteSize));
    }
}

bool AUBufferListUtils::BufferIsValid(const AudioBufferList* list)
{
    if (!list) AURaiseStatus(kNothingErr);
    for (uint32_t i = 0; i < list->mNumberBuffers; ++i)
        if (!list->mBuffers[i].mData || !list->mBuffers[i].mDataByteSize) return false;
    return true;
}

bool AUBufferListUtils::IsAligned(const AudioBufferList& list)
{
    // A null pointer passes, since 0 % 16 is 0; an address ending in 8 hex fails.
    for (uint32_t i = 0; i < list.mNumberBuffers; ++i)
        if (reinterpret_cast<uintptr_t>(list.mBuffers[i].mData) % 16) return false;
    return true;
}

bool AUBufferListUtils::FixChannelCount(AudioBufferList& list, const AudioStreamBasicDescription& format)
{
    for (uint32_t i = 0; i < list.mNumberBuffers; ++i) {
        AudioBuffer& b = list.mBuffers[i];
        if (b.mNumberChannels) continue;
        if (!b.mData || !b.mDataByteSize) return false;
        // Shares the format's channels evenly: 2 channels over 2 buffers give 1 each, over 1
        // buffer 2. Counts already set are kept, and an early false leaves the buffers before it
        // filled in.
        b.mNumberChannels = format.mChannelsPerFrame / list.mNumberBuffers;
    }
    return true;
}

uint8_t AUBufferListUtils::SilenceByte(const AudioStreamBasicDescription& format)
{
    return (format.mFormatFlags & (AudioFormatFlagIsFloat | AudioFormatFlagIsSignedInteger)) ? 0 : 0x80;
}

void AUBufferListUtils::SilenceBuffer(AudioBufferList& list, const AudioStreamBasicDescription& format)
{
    const uint8_t silence = SilenceByte(format);
    for (uint32_t i = 0; i < list.mNumberBuffers; ++i)
        if (list.mBuffers[i].mData && list.mBuffers[i].mDataByteSize)
            std::memset(list.mBuffers[i].mData, silence, list.mBuffers[i].mDataByteSize);
}

void AUBufferListUtils::SilenceBuffer(AudioBufferList& list, const AudioStreamBasicDescription& format, uint32_t frames)
{
    if (!frames) return;
    const uint8_t silence = SilenceByte(format);
    // Multiplied in 64 bits so that a large frame count cannot wrap before it is limited to the
    // buffer. 512 frames of 4 bytes ask for 2048, of which a 1024-byte buffer gets 1024.
    const uint64_t bytes = uint64_t(frames) * format.mBytesPerFrame;
    for (uint32_t i = 0; i < list.mNumberBuffers; ++i)
        if (list.mBuffers[i].mData)
            std::memset(
                list.mBuffers[i].mData, silence, size_t(std::min<uint64_t>(bytes, list.mBuffers[i].mDataByteSize)));
}

void AUBufferListUtils::CutBuffer(AudioBufferList& list, uint32_t head, uint32_t tail)
{
    for (uint32_t i = 0; i < list.mNumberBuffers; ++i) {
        AudioBuffer& b = list.mBuffers[i];
        if (!b.mData || !b.mDataByteSize) continue;
        // More than the buffer holds leaves it empty rather than reading outside it.
        const uint64_t cut = uint64_t(head) + tail;
        if (cut >= b.mDataByteSize) {
            b.mDataByteSize = 0;
            continue;
        }
        // The size shrinks first because the move uses it as its length; the old size would read
        // `head` bytes past the end. With 100 bytes, head 10 and tail 20, bytes 10 to 79 move to
        // the front and the size becomes 70. mData itself keeps its address.
        b.mDataByteSize -= uint32_t(cut);
        std::memmove(b.mData, static_cast<uint8_t*>(b.mData) + head, b.mDataByteSize);
    }
}
