/*
 * Answers questions about the platform level, the drawing and capture abilities and the machine,
 * and times spans with a process-wide table of stamps. The release tests share one floored AppKit
 * level, and the capture test uses the QuickTime level; both levels are constants unless an
 * override is set. One mutex guards the overrides and the acceleration probe, while the probe's
 * cached answer sits in an atomic. Machine facts come from os-release and system calls, with
 * fallbacks when a source fails. A stamp has to be started before it can be finished under an
 * equal key.
 */
#include "deckcore/util/system/KXSystem.h"

#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PlatformLevel.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/Capture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sched.h>
#include <sstream>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

QUOR_DEFINE_CLASS(KXSystem, "KXSystem", [](plat::Class& c) {
    // Making the class by name answers the one instance, as allocation did.
    c.setFactory([]() -> plat::Object* {
        // The extra retain gives the caller a reference of its own, so releasing it does not use
        // up the one the static pointer relies on.
        KXSystem* shared = KXSystem::sharedSystem();
        shared->retain();
        return shared;
    });
})

namespace {

// The platform level the port reproduces (Mac OS X 10.6.8's AppKit), shared with Basekit's gates.
constexpr double kPlatformAppKitVersion = plat::kPlatformAppKitVersionNumber;
// QuickTime 7.7.9.
constexpr int32_t kPlatformQuickTimeVersion = 0x07798000;

// Not recursive: code that holds it must not call the version getters or the override setters,
// which lock it themselves.
std::mutex& overridesMutex()
{
    static std::mutex m;
    return m;
}
std::optional<double>& appKitOverride()
{
    static std::optional<double> v;
    return v;
}
std::optional<int32_t>& quickTimeOverride()
{
    static std::optional<int32_t> v;
    return v;
}
std::function<std::optional<bool>(const std::string&)>& accelerationProbe()
{
    static std::function<std::optional<bool>(const std::string&)> probe;
    return probe;
}

// Core Image acceleration: -1 not yet known, 0 no, 1 yes.
std::atomic<int> acceleration { -1 };

// Dropping the fraction matters for the Lion test: 1038.36 becomes 1038, which is not above 1038,
// whereas the unfloored number would pass as Lion.
int releaseLevel() { return int(std::floor(KXSystem::appKitVersionNumber())); }

// Reads a preference that may be stored as a number or as text. "YES", "true" and "1" are true;
// "no" is false because atof finds no number in it and gives 0. A value of another kind, null
// included, is false.
bool appBoolean(const plat::Value& value)
{
    if (value.isNumber()) return value.asDouble() != 0;
    if (value.isString()) {
        std::string s = value.asString();
        for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        return s == "yes" || s == "true" || std::atof(s.c_str()) != 0;
    }
    return false;
}

std::string readOsRelease()
{
    // The first file that opens wins, even if it lacks the wanted key; the second is read only
    // when the first cannot be opened. With neither, the text is empty and the callers fall back
    // to uname.
    for (const char* path : { "/etc/os-release", "/usr/lib/os-release" }) {
        std::ifstream in(path);
        if (!in) continue;
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    return {};
}

struct utsname unameOnce()
{
    static const struct utsname names = [] {
        // Zeroed first, so a failed uname leaves empty strings rather than stray bytes.
        struct utsname u { };
        ::uname(&u);
        return u;
    }();
    return names;
}

} // namespace

// The instance is never deleted, so the pointer stays valid even while other statics are being
// destroyed at exit.
KXSystem* KXSystem::sharedSystem()
{
    // Made once; a function-local static is safe against a first use from two threads.
    static KXSystem* shared = new KXSystem();
    return shared;
}

double KXSystem::appKitVersionNumber()
{
    std::lock_guard lock(overridesMutex());
    return appKitOverride().value_or(kPlatformAppKitVersion);
}

void KXSystem::setAppKitVersionNumberOverride(std::optional<double> version)
{
    std::lock_guard lock(overridesMutex());
    appKitOverride() = version;
}

bool KXSystem::isJaguarOrGreater() const { return releaseLevel() > 620; }
bool KXSystem::isPantherOrGreater() const { return releaseLevel() > 663.6; }
bool KXSystem::isTigerOrGreater() const { return releaseLevel() > 743.24; }
bool KXSystem::isLeopardOrGreater() const { return releaseLevel() > 824; }
// Uses >= because 1038 is itself the Snow Leopard level: the default passes here and fails the
// next test.
bool KXSystem::isSnowLeopardOrGreater() const { return releaseLevel() >= 1038; }
bool KXSystem::isLionOrGreater() const { return releaseLevel() > 1038; }
bool KXSystem::isMountainLionOrGreater() const { return releaseLevel() > 1162; }

int32_t KXSystem::quickTimeVersion() const
{
    std::lock_guard lock(overridesMutex());
    return quickTimeOverride().value_or(kPlatformQuickTimeVersion);
}

void KXSystem::setQuickTimeVersionOverride(std::optional<int32_t> version)
{
    std::lock_guard lock(overridesMutex());
    quickTimeOverride() = version;
}

bool KXSystem::isQTKitCapturingAvailable() const
{
    // The major and minor digits sit above the low 16 bits, so 0x0720FFFF is the top of 7.2.0 and
    // 0x07210000 is the first level to pass. The capture elements are only looked for once the
    // level is high enough.
    return quickTimeVersion() > 0x0720FFFF && plat::captureElementsAvailable();
}

bool KXSystem::isOpenGLEnabled() const
{
    plat::UserDefaults* defaults = plat::UserDefaults::standardUserDefaults();
    if (defaults->boolForKey("KXOpenGLBackEndDisabled")) return false;
    plat::Value deckcoreDomain = defaults->persistentDomainForName("com.velmora.deckcore");
    if (appBoolean(deckcoreDomain["KXOpenGLBackEndDisabled"])) return false;
    return !isLionOrGreater();
}

bool KXSystem::isCoreImageAccelerated() const
{
    int known = acceleration.load(std::memory_order_acquire);
    // Only an answer from the probe is cached. The missing-resource case below returns without
    // storing, so a resource that appears later is still noticed.
    if (known >= 0) return known == 1;
    std::string composition = DeckcoreID::bundle()->pathForResource("CoreImageAccelerated", "qtz");
    if (composition.empty()) return true;
    std::function<std::optional<bool>(const std::string&)> probe;
    {
        std::lock_guard lock(overridesMutex());
        // Copied out so the probe runs without the lock; a probe that asks for a version number
        // would otherwise deadlock.
        probe = accelerationProbe();
    }
    std::optional<bool> answer = probe ? probe(composition) : std::nullopt;
    // No probe, or a probe without an answer, is cached as 0 too, and stays so until a probe is
    // installed.
    int value = answer.value_or(false) ? 1 : 0;
    int expected = -1;
    // Threads that arrive together may each run the probe, but only the first result replaces -1.
    // The others read that stored result back, so they agree with it.
    acceleration.compare_exchange_strong(expected, value, std::memory_order_acq_rel);
    return acceleration.load(std::memory_order_acquire) == 1;
}

void KXSystem::setCoreImageAccelerationProbe(std::function<std::optional<bool>(const std::string& path)> probe)
{
    std::lock_guard lock(overridesMutex());
    accelerationProbe() = std::move(probe);
    // The cached answer came from the previous probe, so it is forgotten and the next query asks
    // the new one.
    acceleration.store(-1, std::memory_order_release);
}

std::string KXSystem::osReleaseValue(const std::string& text, const std::string& key)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The match starts at the line's first character and includes the equals sign, so "NAME"
        // does not match a PRETTY_NAME line and "VERSION" does not match VERSION_ID. The first
        // matching line decides.
        if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
        std::string value = line.substr(key.size() + 1);
        // The size test keeps a lone quote character from counting as both the opening and the
        // closing quote.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // Shell quoting of os-release: backslash escapes inside double quotes.
        std::string out;
        for (size_t i = 0; i < value.size(); ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) ++i;
            out += value[i];
        }
        return out;
    }
    return {};
}

std::string KXSystem::operatingSystemName() const
{
    // Worked out on the first call and kept for the life of the process, so a later change to
    // os-release is not seen.
    static const std::string name = [this] {
        std::string text = readOsRelease();
        std::string pretty = osReleaseValue(text, "PRETTY_NAME");
        if (pretty.empty()) pretty = osReleaseValue(text, "NAME");
        return pretty.empty() ? kernelName() : pretty;
    }();
    return name;
}

std::string KXSystem::operatingSystemVersion() const
{
    static const std::string version = [this] {
        std::string id = osReleaseValue(readOsRelease(), "VERSION_ID");
        return id.empty() ? kernelRelease() : id;
    }();
    return version;
}

std::string KXSystem::kernelName() const { return unameOnce().sysname; }
std::string KXSystem::kernelRelease() const { return unameOnce().release; }
std::string KXSystem::machine() const { return unameOnce().machine; }

std::string KXSystem::hostName() const
{
    char name[256] = {};
    // One byte less than the buffer is offered, so the zeroed last byte still ends the string if a
    // long name is cut.
    if (::gethostname(name, sizeof name - 1) != 0) return unameOnce().nodename;
    return name;
}

uint64_t KXSystem::physicalMemory() const
{
    struct sysinfo info { };
    if (::sysinfo(&info) != 0) return 0;
    // The kernel counts memory in units of mem_unit bytes. Both factors are widened before
    // multiplying, so the product does not overflow where unsigned long has 32 bits.
    return uint64_t(info.totalram) * uint64_t(info.mem_unit ? info.mem_unit : 1);
}

int KXSystem::processorCount() const
{
    long n = ::sysconf(_SC_NPROCESSORS_CONF);
    return n > 0 ? int(n) : 1;
}

int KXSystem::activeProcessorCount() const
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask reflects limits set on this process: on 8 processors with a mask of 2, the
    // answer is 2. The call fails if the kernel's mask does not fit the set, and the online count
    // then serves.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? int(online) : 1;
}

// MARK: - Profiling stamps

namespace {

struct ValueHash {
    size_t operator()(const plat::Value& v) const { return v.hash(); }
};

struct Stamps {
    std::mutex mutex;
    // Lookup uses both the hash and equality of a value, so equal keys must hash alike or a finish
    // would miss its start.
    std::unordered_map<plat::Value, std::chrono::steady_clock::time_point, ValueHash> running;
    Stamps() { running.reserve(64); }
};

// Made on first use from whichever thread comes first, exactly once.
Stamps& stamps()
{
    static Stamps* s = new Stamps();
    return *s;
}

} // namespace

bool ProfileStartStamp(const plat::Value& key)
{
    Stamps& s = stamps();
    std::lock_guard lock(s.mutex);
    // One lookup both tests for a running stamp and makes room for a new one; the placeholder time
    // is overwritten before the lock is released.
    auto [entry, inserted] = s.running.try_emplace(key);
    if (!inserted) return false;
    // Taken last, so that the bookkeeping above is not counted.
    entry->second = std::chrono::steady_clock::now();
    return true;
}

double ProfileFinishStamp(const plat::Value& key)
{
    auto now = std::chrono::steady_clock::now(); // first, so that locking is not counted
    Stamps& s = stamps();
    std::lock_guard lock(s.mutex);
    auto found = s.running.find(key);
    if (found == s.running.end()) return -1.0;
    auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - found->second);
    s.running.erase(found);
    // Whole microseconds, with the rest cut off: 1234567 becomes 1.234567. A very short span gives
    // 0, which stays distinct from the -1.0 for a missing stamp.
    return double(elapsed.count()) * 0.000001;
}

double ProfileStampAccuracy()
{
    plat::Value key("Calculating accuracy...");
    ProfileStartStamp(key);
    std::this_thread::sleep_for(std::chrono::microseconds(10000));
    // A sleep measured as 10080 microseconds gives 0.01008 - 0.01 = 0.00008, which includes the
    // sleep's own overshoot.
    return ProfileFinishStamp(key) - 0.01;
}
