// Sound files written frame by frame, where the original handed samples to QuickTime's movie
// exporters. The frames come in one linear PCM format (interleaved, any sample format, rate and
// channel count) and are stored in another: the file type and the stored format together choose
// the file.
//
//   file type 'AIFF' or 'AIFC'   'twos' (big-endian integers, 8 to 32 bits): AIFF for 'AIFF',
//                                 AIFF-C for 'AIFC'; 'sowt', 'fl32', 'fl64', 'ima4': AIFF-C
//   'WAVE'                        integers (16, 24, 32 bits), 'fl32', 'fl64', 'ima4' (IMA ADPCM)
//   'flac'                        integers of 8, 16 or 24 bits
//   'OggS'                        Ogg Vorbis (any stored sample format; rate and channels count)
//   'MooV'                        a QuickTime movie with one sound track (GStreamer's qtmux):
//                                 'twos', 'sowt' (8 to 32 bits) stored as they are; 'aac '
//                                 through FFmpeg's encoder (gst-libav); no floats and no 'ima4'
//                                 (qtmux takes IMA ADPCM only in its WAV layout)
//
// The stored format's sample rate and channel count are the file's; frames of another rate or
// channel count are converted on the way (AudioFormatConverter, quality 127). Everything is
// written by libsndfile, movies by a GStreamer pipeline whose header the muxer writes when the
// writer closes; a stored format given as linear PCM ('lpcm') is read as the sample format its
// flags and bits describe ('twos', 'sowt', 'fl32', 'fl64').
//
// A writer is used by one thread at a time. No libsndfile or GStreamer header here.
#pragma once

#include "platform/audio/AudioFormats.h"

#include <cstdint>
#include <memory>
#include <string>

namespace plat {

inline constexpr OSType kSoundFileTypeAIFF = osType("AIFF");
inline constexpr OSType kSoundFileTypeAIFC = osType("AIFC");
inline constexpr OSType kSoundFileTypeWAVE = osType("WAVE");
inline constexpr OSType kSoundFileTypeFLAC = osType("flac");
inline constexpr OSType kSoundFileTypeOggVorbis = osType("OggS");
inline constexpr OSType kSoundFileTypeMovie = osType("MooV");

class SoundFileWriter {
public:
    // Whether frames can be stored so: the file type takes the stored format (its format code,
    // rate and channel count) and frames of `input` convert to it.
    static bool canWrite(
        OSType fileType, const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& stored);
    // Creates (or replaces) the file at `path` for frames of `input` to be stored in `stored`
    // within a file of `fileType`; null with the reason in `status`
    // (kAudioUnitErr_UnknownFileType for a file type or stored format that cannot be written,
    // kAudioUnitErr_FormatNotSupported for input that cannot be converted, an errno value when
    // the file cannot be made).
    static std::unique_ptr<SoundFileWriter> create(const std::string& path, OSType fileType,
        const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& stored,
        OSStatus* status = nullptr);
    // Finishes the file (as `close`) when that was not done.
    ~SoundFileWriter();

    const std::string& path() const;
    OSType fileType() const;
    const AudioStreamBasicDescription& inputFormat() const;
    const AudioStreamBasicDescription& storedFormat() const;

    // Appends `frames` frames of the input format (one interleaved buffer). Answers 0, or the
    // failure (an errno value such as ENOSPC when the disk is full; kAudioGeneralErr); after a
    // failure nothing more is written, and what was written before stays readable once closed.
    OSStatus write(const void* data, uint32_t frames);
    // Frames of the input format taken so far.
    uint64_t framesWritten() const;
    // Writes what conversion still holds and the final headers, and closes the file. Answers 0
    // or the first failure; a second call answers the same and does nothing.
    OSStatus close();

    struct Impl;

private:
    static std::unique_ptr<SoundFileWriter> createMovie(const std::string& path,
        const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& stored, OSStatus* status);
    explicit SoundFileWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace plat
