// Facts about the running system that change what the core does, and the profiling stamps.
//
// The core asks release questions of the original platform ("is this Tiger or later?") and
// QuickTime questions. On Linux they are answered from the level of the original platform
// that our platform layer reproduces, one fixed number each (see docs/foundation-services.md and
// platform/foundation/PlatformLevel.h):
//   - the release level is AppKit 1038.36 (Mac OS X 10.6.8): every test up to Snow Leopard
//     answers YES, Lion and later NO, so the OpenGL back end (EGL on Linux) stays enabled;
//   - the QuickTime level is 7.7.9 (0x07798000), the media layer (GStreamer) standing in for
//     it, so capture is available.
// Real facts of the machine come from the kernel and the distribution: os-release for the
// system's name and version, uname for the kernel and machine, sysinfo for memory, sysconf
// and the affinity mask for processors.
//
// The shared instance and every cache are made once, safely from any thread.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class KXSystem : public plat::Object {
    QUOR_OBJECT(KXSystem, plat::Object)
public:
    static KXSystem* sharedSystem();

    // MARK: Release level
    // The AppKit version number the release tests compare (see above).
    static double appKitVersionNumber();
    // Replaces the level (tests); nullopt goes back to the fixed one.
    static void setAppKitVersionNumberOverride(std::optional<double> version);

    bool isJaguarOrGreater() const;
    bool isPantherOrGreater() const;
    bool isTigerOrGreater() const;
    bool isLeopardOrGreater() const;
    bool isSnowLeopardOrGreater() const;
    bool isLionOrGreater() const;
    bool isMountainLionOrGreater() const;

    // MARK: Media and drawing capabilities
    // The QuickTime level as Gestalt reported it: major version in the top byte, then the minor
    // and revision digits.
    int32_t quickTimeVersion() const;
    static void setQuickTimeVersionOverride(std::optional<int32_t> version);
    // QuickTime 7.2.1 or later, and the capture layer's GStreamer elements load.
    bool isQTKitCapturingAvailable() const;
    // NO when "KXOpenGLBackEndDisabled" is YES in the standard user defaults or in the domain
    // "com.velmora.deckcore", or on Lion or later. Read at every call.
    bool isOpenGLEnabled() const;
    // Whether effects render with hardware acceleration: YES while the core's bundle has no
    // "CoreImageAccelerated.qtz" resource (looked for again at every call); with the resource,
    // the installed probe's answer, cached (NO when there is no probe, since no renderer can be
    // made for it).
    bool isCoreImageAccelerated() const;
    // The probe renders the composition at `path` and answers its boolean output, or nothing
    // when it cannot.
    static void setCoreImageAccelerationProbe(std::function<std::optional<bool>(const std::string& path)> probe);
    bool isSandboxed() const { return false; }

    // MARK: Facts of the machine
    // PRETTY_NAME of os-release (else NAME, else the kernel's name).
    std::string operatingSystemName() const;
    // VERSION_ID of os-release (else the kernel release).
    std::string operatingSystemVersion() const;
    std::string kernelName() const; // uname: "Linux"
    std::string kernelRelease() const; // uname: "6.1.0-18-amd64"
    std::string machine() const; // uname: "x86_64"
    std::string hostName() const;
    uint64_t physicalMemory() const; // bytes of RAM
    int processorCount() const; // processors configured
    int activeProcessorCount() const; // processors this process may run on

    // For tests: reads os-release text.
    static std::string osReleaseValue(const std::string& text, const std::string& key);

private:
    KXSystem() = default;
};

// Profiling stamps, usable from any thread. A key is any value (compared by equality).
// Starts a stamp; NO (and the running stamp kept) when one runs under an equal key.
bool ProfileStartStamp(const plat::Value& key);
// Seconds since the stamp started (microsecond resolution), removing it; -1.0 when none runs.
double ProfileFinishStamp(const plat::Value& key);
// What a stamp adds to a 10 ms sleep: the measured time minus 0.01.
double ProfileStampAccuracy();
