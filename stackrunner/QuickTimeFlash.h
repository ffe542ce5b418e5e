// Flash playback in QuickTime for the time the player runs: an entry ('flsh', 'appl') added to
// QuickTime's preference 'scmh' at start-up and removed at quit, leaving the user's preference as
// it was found. The functions work over a preference service (the version, the preference's atom
// container, and the start of a fresh process); Linux has no QuickTime, so the default service
// is absent and every function fails as on a system without the preference (-18, no handle, no
// restart). Tests install a service of their own.
//
// Results are QuickTime error numbers: 0 success, -50 no info object or container, -18 not
// supported (or no info object could be made), else the service's own number.
//
// Main thread only, before the run loop starts and at termination.
#pragma once

#include <cstddef>
#include <cstdint>

// An atom of a container (0: none) and a container (0: none), as the service names them.
using QFAtom = int32_t;
using QFContainer = uint64_t;

inline constexpr uint32_t QFFourCharCode(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8
        | uint32_t(uint8_t(code[3]));
}

class QFPreferenceService {
public:
    virtual ~QFPreferenceService() = default;
    // Gestalt 'qtim': false when it fails.
    virtual bool quickTimeVersion(uint32_t* version) = 0;
    virtual void enterMovies() { }
    virtual void exitMovies() { }
    // The preference of `type` as a container; false (or a 0 container) when there is none.
    virtual bool getPreference(uint32_t type, QFContainer* container) = 0;
    virtual int32_t setPreference(uint32_t type, QFContainer container) = 0;
    // Child atoms (parent 0: the container's top level). `index` counts from 1; `id` 0 any.
    virtual QFAtom findChildByIndex(QFContainer container, QFAtom parent, uint32_t type, int16_t index) = 0;
    virtual QFAtom findChildByID(QFContainer container, QFAtom parent, uint32_t type, int32_t id) = 0;
    virtual int32_t insertChild(QFContainer container, QFAtom parent, uint32_t type, int32_t id, int16_t index,
        const void* data, size_t size, QFAtom* made)
        = 0;
    virtual int32_t removeAtom(QFContainer container, QFAtom atom) = 0;
    virtual int32_t lockContainer(QFContainer container) = 0;
    virtual int32_t unlockContainer(QFContainer container) = 0;
    // The atom's data while the container is locked: its bytes and length.
    virtual int32_t atomData(QFContainer container, QFAtom atom, const uint8_t** data, size_t* size) = 0;
    // Replaces the process with the program at `path` (argv ends with null); returns only on failure.
    virtual void execute(const char* path, char* const argv[]) = 0;
};

// The service the functions use; null (the default) is the absent one.
void QFSetPreferenceService(QFPreferenceService* service);
QFPreferenceService* QFGetPreferenceService();

struct QFInfo;

inline constexpr int32_t QFNoError = 0;
inline constexpr int32_t QFParameterError = -50;
inline constexpr int32_t QFUnsupportedError = -18;
// The room the version text needs, terminator included ("FF.F.F.FFFF").
inline constexpr size_t QFQuickTimeVersionTextSize = 12;

// The marker of the process the first one restarted, and the number of the process it is for.
inline constexpr const char* QFRestartVariable = "QTF_QTPATCH_RESTART";
inline constexpr const char* QFRestartProcessVariable = "QTF_QTPATCH_RESTART_PID";

// A new info object, or null when the version or the preference 'scmh' cannot be read.
QFInfo* QFCreateInfoObject();
void QFRelease(QFInfo* info);
// No info: 0. No size: the version. A size but no text: the room the text needs, 0 answered.
// Both: the text written within the given size (nothing when it is too small); the version.
uint32_t QFGetQuickTimeVersion(QFInfo* info, size_t* size, char* text);
// The entry's data: its length without a buffer; with one, copied when it fits.
void QFGetObjectData(QFInfo* info, size_t* size, void* buffer);
bool QFGetIsFlashEnabled(QFInfo* info, bool* supported);
bool QFEnableFlashInQuickTime(QFInfo* info, bool enable, int32_t* error);
// The start-up task: on YES the info object goes out through `handle` (freed without one).
bool QFEnableFlashInQuickTimeForApplication(int argc, char** argv, bool enable, QFInfo** handle, int32_t* error);
