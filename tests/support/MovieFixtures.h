// Test movies and sounds, made at test time by GStreamer pipelines (test patterns and tones
// through the system's encoders and muxers), so that no binary movie lives in the repository.
//
// The write* makers write into a given folder and answer the file's path (empty, with the
// reason in `failure`, when GStreamer could not make it). The short names without "write" make
// each file once per process, in a temporary folder removed at exit, and answer the same path
// to every later caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

enum class MovieCodec {
    PNG, // QuickTime (.mov, qtmux); the sound as 16-bit PCM
    MotionJPEG, // QuickTime (.mov, qtmux); the sound as 16-bit PCM
    // MPEG-4 (.mp4, mp4mux, avenc_mpeg4); pictures only: muxed beside a sound track, FFmpeg's
    // MPEG-4 encoder makes a video track that GStreamer's demuxer no longer finds playable. Its
    // frames come out stamped 1/90 s apart whatever the frame rate.
    MPEG4Part2,
    H264, // MPEG-4 (.mp4, mp4mux, x264enc); the sound as AAC
};

struct MovieSpec {
    int width = 160;
    int height = 120;
    double seconds = 1;
    int framesPerSecond = 10;
    MovieCodec codec = MovieCodec::PNG;
    bool tone = false; // a 440 Hz tone as long as the pictures
    // A ball on a transparent background (PNG only: the one codec here that keeps alpha).
    bool alpha = false;
};

enum class SoundFormat { WAV, M4A };

// The headline movie: 640 × 480 QuickTime, four PNG frames of 1 s each (videotestsrc patterns
// 0 to 3: colour bars, snow, black, white) and a 4-s tone.
inline constexpr int kHeadlineWidth = 640;
inline constexpr int kHeadlineHeight = 480;
inline constexpr int kHeadlineFrames = 4;

// Other sizes and longer frames keep the four patterns and the tone (as long as the pictures).
std::string writeHeadlineMovie(const std::filesystem::path& folder, std::string* failure = nullptr,
    int width = kHeadlineWidth, int height = kHeadlineHeight, int secondsPerFrame = 1);
// The pictures are videotestsrc's moving ball, so that every frame differs from the one before.
std::string writeMovie(const std::filesystem::path& folder, const MovieSpec& spec, std::string* failure = nullptr);
// A 440 Hz tone alone.
std::string writeSound(
    const std::filesystem::path& folder, SoundFormat format, double seconds, std::string* failure = nullptr);

// Made once per process.
const std::string& headlineMovie();
std::string movie(const MovieSpec& spec);
std::string sound(SoundFormat format, double seconds = 1);

// A videotestsrc pattern as it draws it, BGRA, rows of width × 4 bytes: what the headline
// movie's frame `pattern` must decode to.
std::vector<uint8_t> patternPixels(int pattern, int width, int height);

} // namespace testsupport
