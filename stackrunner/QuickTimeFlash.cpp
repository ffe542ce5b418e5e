/*
 * Switches Flash on or off in QuickTime's stored preferences by adding or removing one 8-byte
 * entry. The preferences are reached through the installed `QFPreferenceService`, which has to be
 * set first: without it no info object is made and changes fail. A `QFInfo` carries the container
 * and the atoms found in it from `QFCreateInfoObject` to `QFRelease`, and
 * `QFEnableFlashInQuickTime` keeps those atoms current. `QFEnableFlashInQuickTimeForApplication`
 * is the startup path: it makes the change, restarts the process where the version needs it, and
 * hands out the info with which the entry can be removed at quit.
 */
#include "stackrunner/QuickTimeFlash.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

// 0 in either atom field means not found. `xmptAtom` is a child of `scmhAtom`, so it is reset when
// a new parent is made.
struct QFInfo {
    QFContainer container = 0;
    QFAtom scmhAtom = 0;
    QFAtom xmptAtom = 0;
    uint32_t version = 0;
};

namespace {

constexpr uint32_t PreferenceType = QFFourCharCode("scmh");
constexpr uint32_t EntryType = QFFourCharCode("xmpt");
constexpr uint32_t FlashCode = QFFourCharCode("flsh");
constexpr uint32_t ManufacturerCode = QFFourCharCode("appl");
// Versions up to this one store the entry's codes in little-endian order and need a restart to
// see it; above the first one the entry is supported at all.
constexpr uint32_t LastLittleEndianVersion = 0x0713FFFF;
// The two limits give three ranges: up to 0x07130000 unsupported, 0x07130001 to 0x0713FFFF
// little-endian with a restart, from 0x07140000 big-endian without one.
constexpr uint32_t LastUnsupportedVersion = 0x07130000;

QFPreferenceService*& installedService()
{
    static QFPreferenceService* service = nullptr;
    return service;
}

void setResult(int32_t* error, int32_t value)
{
    if (error) *error = value;
}

// The 8 bytes of the entry in the byte order of the running version.
void entryBytes(uint32_t version, uint8_t bytes[8])
{
    const uint32_t codes[2] = { FlashCode, ManufacturerCode };
    for (int i = 0; i < 2; ++i)
        for (int b = 0; b < 4; ++b) {
            // Low byte first up to `LastLittleEndianVersion`, high byte first above it: a code of
            // 0x11223344 becomes 44 33 22 11 or 11 22 33 44. Shifting makes the result independent
            // of the host's own byte order.
            const int shift = version <= LastLittleEndianVersion ? 8 * b : 8 * (3 - b);
            bytes[4 * i + b] = uint8_t(codes[i] >> shift);
        }
}

// Whether this process is the restart of a first one: the marker set for this very process (a
// marker inherited from elsewhere names another process). Both are read once and removed.
bool isRestartedProcess()
{
    const char* marker = std::getenv(QFRestartVariable);
    const char* process = std::getenv(QFRestartProcessVariable);
    const bool restarted
        = marker && std::strcmp(marker, "ON") == 0 && process && std::to_string(getpid()) == std::string(process);
    // Only after the comparison, since removing a variable can invalidate the pointer `getenv`
    // gave. The removal also keeps the marker from child processes.
    unsetenv(QFRestartVariable);
    unsetenv(QFRestartProcessVariable);
    return restarted;
}

} // namespace

void QFSetPreferenceService(QFPreferenceService* service) { installedService() = service; }

QFPreferenceService* QFGetPreferenceService() { return installedService(); }

QFInfo* QFCreateInfoObject()
{
    QFPreferenceService* service = installedService();
    if (!service) return nullptr;
    uint32_t version = 0;
    if (!service->quickTimeVersion(&version)) return nullptr;
    QFContainer container = 0;
    if (!service->getPreference(PreferenceType, &container) || !container) return nullptr;
    auto* info = new (std::nothrow) QFInfo;
    if (!info) return nullptr;
    info->container = container;
    info->version = version;
    // A missing atom is no failure here: its field stays 0, and `QFEnableFlashInQuickTime` creates
    // the atom when it is needed.
    info->scmhAtom = service->findChildByID(container, 0, PreferenceType, 1);
    if (info->scmhAtom) info->xmptAtom = service->findChildByIndex(container, info->scmhAtom, EntryType, 1);
    return info;
}

void QFRelease(QFInfo* info) { delete info; }

uint32_t QFGetQuickTimeVersion(QFInfo* info, size_t* size, char* text)
{
    if (!info) return 0;
    // Three ways to call: no `size` returns the version number, `size` without `text` stores the
    // room needed and returns 0, and both together write the text and return the number.
    if (!size) return info->version;
    if (!text) {
        *size = QFQuickTimeVersionTextSize;
        return 0;
    }
    // Written within the size the caller gave: a text that does not fit is not written at all.
    const uint32_t v = info->version;
    char written[32];
    const int length
        = std::snprintf(written, sizeof written, "%X.%X.%X.%X", v >> 24, (v >> 20) & 0xF, (v >> 16) & 0xF, v & 0xFFFF);
    // 0x07138000 is written as "7.1.3.8000". The strict comparison keeps room for the terminating
    // NUL, so these ten characters need a `*size` of at least 11.
    if (length > 0 && size_t(length) < *size) std::memcpy(text, written, size_t(length) + 1);
    return v;
}

void QFGetObjectData(QFInfo* info, size_t* size, void* buffer)
{
    QFPreferenceService* service = installedService();
    if (!service || !info || !info->container || !info->xmptAtom || !size) return;
    // The data pointer is used only while the container is locked, so the copy is done before the
    // unlock.
    if (service->lockContainer(info->container) != QFNoError) return;
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (service->atomData(info->container, info->xmptAtom, &data, &length) == QFNoError) {
        // Without a buffer only the length is reported; when the buffer is too small, neither it
        // nor `*size` is changed.
        if (!buffer) {
            *size = length;
        } else if (length > 0 && length <= *size) {
            *size = length;
            std::memcpy(buffer, data, length);
        }
    }
    service->unlockContainer(info->container);
}

bool QFGetIsFlashEnabled(QFInfo* info, bool* supported)
{
    if (info && supported) *supported = info->version > LastUnsupportedVersion;
    QFPreferenceService* service = installedService();
    if (!service || !info || !info->container || !info->xmptAtom) return false;
    // On these versions the entry's bytes are not compared, so the answer means nothing without
    // `supported`, which both callers here test before they use it.
    if (info->version <= LastUnsupportedVersion) return true;
    bool present = false;
    if (service->lockContainer(info->container) == QFNoError) {
        const uint8_t* data = nullptr;
        size_t length = 0;
        uint8_t entry[8];
        entryBytes(info->version, entry);
        // Data shorter than 8 bytes is no match; of longer data only the first 8 bytes count.
        if (service->atomData(info->container, info->xmptAtom, &data, &length) == QFNoError && length >= 8
            && std::memcmp(data, entry, 8) == 0)
            present = true;
        service->unlockContainer(info->container);
    }
    return present;
}

// Answers true only when the preference was changed and written. A change that was not needed
// gives false with `QFNoError`, so `error` tells it from a failure.
bool QFEnableFlashInQuickTime(QFInfo* info, bool enable, int32_t* error)
{
    QFPreferenceService* service = installedService();
    if (!service || !info || !info->container) {
        setResult(error, QFParameterError);
        return false;
    }
    bool supported = false;
    const bool present = QFGetIsFlashEnabled(info, &supported);
    if (!supported) {
        setResult(error, QFUnsupportedError);
        return false;
    }
    if (present && !enable) {
        if (!info->scmhAtom) {
            setResult(error, QFNoError);
            return false;
        }
        if (int32_t failed = service->removeAtom(info->container, info->xmptAtom); failed != QFNoError) {
            setResult(error, failed);
            return false;
        }
        // Cleared before the write, so that the info matches the container even if storing it
        // fails.
        info->xmptAtom = 0;
        const int32_t written = service->setPreference(PreferenceType, info->container);
        setResult(error, written);
        return written == QFNoError;
    }
    if (present || !enable) {
        setResult(error, QFNoError);
        return false;
    }
    uint8_t entry[8];
    entryBytes(info->version, entry);
    if (!info->scmhAtom) {
        QFAtom made = 0;
        if (int32_t failed = service->insertChild(info->container, 0, PreferenceType, 1, 1, nullptr, 0, &made);
            failed != QFNoError) {
            setResult(error, failed);
            return false;
        }
        info->scmhAtom = made;
        info->xmptAtom = 0;
    }
    if (info->xmptAtom) {
        // An entry whose data is not Flash's is replaced.
        if (int32_t failed = service->removeAtom(info->container, info->xmptAtom); failed != QFNoError) {
            setResult(error, failed);
            return false;
        }
        info->xmptAtom = 0;
    }
    QFAtom made = 0;
    if (int32_t failed = service->insertChild(info->container, info->scmhAtom, EntryType, 1, 1, entry, 8, &made);
        failed != QFNoError) {
        setResult(error, failed);
        return false;
    }
    info->xmptAtom = made;
    const int32_t written = service->setPreference(PreferenceType, info->container);
    setResult(error, written);
    return written == QFNoError;
}

bool QFEnableFlashInQuickTimeForApplication(int argc, char** argv, bool enable, QFInfo** handle, int32_t* error)
{
    const bool restarted = isRestartedProcess();
    QFPreferenceService* service = installedService();
    if (service) service->enterMovies();
    QFInfo* info = QFCreateInfoObject();
    int32_t result = QFNoError;
    bool answer = false;
    if (!info) {
        result = QFUnsupportedError;
    } else if (restarted) {
        // The first process wrote the preference: this one only removes the entry at quit.
        answer = true;
    } else {
        bool supported = false;
        const bool present = QFGetIsFlashEnabled(info, &supported);
        if (!supported) result = QFUnsupportedError;
        // Skipped when the entry is already as asked. `answer` then stays false and no handle goes
        // out, so an entry this process did not add is not removed by it at quit.
        if (supported && present != enable && QFEnableFlashInQuickTime(info, enable, &result)) {
            answer = true;
            if (enable && info->version <= LastLittleEndianVersion) {
                // This QuickTime reads the preference once per process: start again. The marker
                // names the process it is for, which exec keeps.
                std::vector<char*> arguments(argv, argv + argc);
                // exec expects the argument list to end with a null pointer, which the copy of
                // `argc` entries leaves out.
                arguments.push_back(nullptr);
                setenv(QFRestartVariable, "ON", 1);
                setenv(QFRestartProcessVariable, std::to_string(getpid()).c_str(), 1);
                // Runs the same program with the same arguments in place of this one, and comes
                // back only on failure.
                service->execute("/proc/self/exe", arguments.data());
                // The restart failed: this process goes on, and removes the entry at quit.
                unsetenv(QFRestartVariable);
                unsetenv(QFRestartProcessVariable);
            }
        }
    }
    if (service) service->exitMovies();
    // `*handle` is set only together with a true answer, and the caller then owns the info.
    // Otherwise it is released here; a null info does no harm, as deleting null does nothing.
    if (answer && handle) {
        *handle = info;
    } else {
        QFRelease(info);
    }
    setResult(error, result);
    return answer;
}
