// A sound output that keeps what it is given: the GStreamer element "quorcapturesink", which
// takes 16-bit mono samples at 22,050 Hz (the pipeline converts to that) and appends them to a
// buffer the test reads. Tests name it as the default sound output (plat::Movie::setDefaultAudioSink,
// which speech follows too). It does not wait for the clock unless asked, so sounds end as fast as
// they decode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

inline constexpr const char* kCapturingAudioSink = "quorcapturesink";

// Registers the element (once per process; GStreamer must be startable).
void registerCapturingAudioSink();
// What the capture sinks were given since the last clear, in order.
std::vector<int16_t> capturedSamples();
// The number of streams that ended (end of stream reached a capture sink) since the last clear.
int capturedStreamEnds();
void clearCapturedSamples();
// Whether new capture sinks keep to the clock (real time); off by default.
void setCapturingAudioSinkRealTime(bool realTime);

// Sets the default sound output to the capture sink for its life and puts the previous one back.
class ScopedCapturingAudioSink {
public:
    ScopedCapturingAudioSink();
    ~ScopedCapturingAudioSink();
    ScopedCapturingAudioSink(const ScopedCapturingAudioSink&) = delete;
    ScopedCapturingAudioSink& operator=(const ScopedCapturingAudioSink&) = delete;

private:
    std::string previous_;
};

} // namespace testsupport
