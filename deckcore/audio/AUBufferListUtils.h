// Operations on buffer lists (a buffer is its channel count, its byte size and its data).
#pragma once

#include "platform/audio/AudioFormats.h"

#include <cstdint>

using plat::AudioBufferList;
using plat::AudioStreamBasicDescription;

class AUBufferListUtils {
public:
    // Descriptors only: the destination's count becomes the smaller count.
    static void CopyList(AudioBufferList& destination, const AudioBufferList& source);
    // Data of each buffer pair (both set, different): the smaller size is copied.
    static void CopyContents(AudioBufferList& destination, const AudioBufferList& source);
    // Every buffer has data and a size (a list without buffers is valid); no list raises -114.
    static bool BufferIsValid(const AudioBufferList* list);
    static bool IsAligned(const AudioBufferList& list);
    static bool FixChannelCount(AudioBufferList& list, const AudioStreamBasicDescription& format);
    static void SilenceBuffer(AudioBufferList& list, const AudioStreamBasicDescription& format);
    static void SilenceBuffer(AudioBufferList& list, const AudioStreamBasicDescription& format, uint32_t frames);
    // Drops `head` bytes from the front and `tail` from the end of each buffer with data.
    static void CutBuffer(AudioBufferList& list, uint32_t head, uint32_t tail);
    // 0x80 for unsigned samples, else 0.
    static uint8_t SilenceByte(const AudioStreamBasicDescription& format);
};
