// Conversion between two stream formats, pulled by its consumer: the consumer asks for output
// frames and the converter asks its input procedure for as much input as that needs.
//
// Linear PCM to linear PCM (sample format, byte order, interleaving, channel count, sample rate)
// runs through GStreamer's audio converter; the resampler is its Kaiser-windowed sinc at the
// quality given (127, the highest, maps to its highest). IMA 4:1 ('ima4') to and from linear PCM
// runs through FFmpeg's codec (libavcodec's adpcm_ima_qt decoder and encoder) with the PCM
// side converted as above. Any other pair is refused.
//
// A converter is used by one thread at a time. No GStreamer header here.
#pragma once

#include "platform/audio/AudioFormats.h"

#include <functional>
#include <memory>

namespace plat {

class AudioFormatConverter {
public:
    static constexpr uint32_t kMaxQuality = 127;

    // Supplies input. Asked for up to `frames` frames (packets for compressed input), it points
    // the buffers of `data` (as many as the input format has) at input that stays valid until its
    // next call, sets `frames` to what it gave and answers 0; at the end of the input it gives 0
    // frames and answers kEndOfDataErr; 0 frames answered with 0 only means "nothing more for
    // now" (the fill stops short and the input goes on later). `packets`, when not null, may be set to the packet
    // descriptions of compressed input. Any other answer ends the fill with that status.
    using InputProc
        = std::function<OSStatus(uint32_t& frames, AudioBufferList& data, AudioStreamPacketDescription** packets)>;

    // Whether the pair can be converted.
    static bool canConvert(const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output);
    // A converter for the pair, or null (with the reason in `status`: kAudioUnitErr_FormatNotSupported
    // for a pair no engine takes, kNothingErr when the codec is missing).
    static std::unique_ptr<AudioFormatConverter> create(const AudioStreamBasicDescription& input,
        const AudioStreamBasicDescription& output, uint32_t quality = kMaxQuality, OSStatus* status = nullptr);
    ~AudioFormatConverter();

    const AudioStreamBasicDescription& inputFormat() const;
    const AudioStreamBasicDescription& outputFormat() const;

    // The resampler's quality, 0 to 127. Setting it takes effect at once (the converter is remade
    // when it differs, as a reset would).
    uint32_t quality() const;
    void setQuality(uint32_t quality);

    // Fills `output` (its buffers with data and their byte sizes as capacities) with up to
    // `frames` output frames; `frames` becomes what was delivered and each buffer's size follows.
    // Fewer come only at the end of the input (what the resampler still holds is delivered then).
    // Answers 0, or the input procedure's failure (frames delivered before it stand).
    OSStatus fill(uint32_t& frames, AudioBufferList& output, const InputProc& input);

    // Converts one block outright (interleaved formats of equal rates, or any pair through the
    // fill machinery with this block as the whole input): `outputBytes` in is the room, out what
    // was written.
    OSStatus convertBuffer(const void* input, uint32_t inputBytes, void* output, uint32_t& outputBytes);

    // Frames of input the next `outputFrames` need, and the reverse (estimates for buffer sizes).
    uint32_t inputFramesForOutput(uint32_t outputFrames) const;
    uint32_t outputFramesForInput(uint32_t inputFrames) const;
    // Frames the resampler's filter holds back: the output lags its input by this many frames.
    uint32_t latencyFrames() const;
    // The sizes in bytes below which a fill cannot make progress (one input frame or packet, one
    // output frame or packet).
    uint32_t minimumInputBufferSize() const;
    uint32_t minimumOutputBufferSize() const;

    // Forgets every frame held (resampler history, partial packets, pending output).
    void reset();

    struct Impl;

private:
    explicit AudioFormatConverter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace plat
