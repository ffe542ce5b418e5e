// The small shared pieces of the recording half of the audio library: translation between
// stream descriptions and QuickTime's sound descriptions, sample-size arithmetic, canonical
// formats, unique file names for recordings, the one lock that serialises QuickTime sound work in
// the process, the byte-order atom list of sound descriptions and movie-exporter settings.
//
// Failures of the atom-container helpers raise CAException with the status (-114 for a missing
// atom, -50 for data of another size).
#pragma once

#include "deckcore/audio/AUQuickTimeTypes.h"
#include "platform/audio/AudioFormats.h"
#include "platform/media/effects/AtomContainer.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

using plat::AudioStreamBasicDescription;
using plat::OSStatus;
using plat::OSType;

namespace AU {

// Stream description to QuickTime's sound component description: 0, or -10868 for linear PCM of a
// bit depth and flags that have no QuickTime sample format.
OSStatus AudioStreamBasicDescriptionToSoundComponentData(
    const AudioStreamBasicDescription& in, SoundComponentData& out);
OSStatus SoundComponentDataToAudioStreamBasicDescription(
    const SoundComponentData& in, AudioStreamBasicDescription& out);
OSStatus SoundDescriptionToAudioStreamBasicDescription(const AUSoundDescription& in, AudioStreamBasicDescription& out);

uint32_t BitsPerChannel(const SoundComponentData& data);
uint32_t BitsPerChannel(const SoundDescription& desc);
uint32_t BytesPerSample(const SoundComponentData& data);
uint32_t BytesPerSample(const SoundDescription& desc);
uint32_t BytesPerFrame(const SoundComponentData& data);
uint32_t BytesPerFrame(const SoundDescription& desc);

bool StreamFormatIsCanonical(const AudioStreamBasicDescription& format);
void MakeCanonicalStreamFormat(uint32_t channels, AudioStreamBasicDescription& out);
void CastToCanonicalStreamFormat(AudioStreamBasicDescription& format);
void AccumulateSamples(float* destination, const float* source, uint32_t count);
uint64_t SampleTimeToBytes(double sampleTime, uint32_t bytesPerFrame);

} // namespace AU

// Every field equal, or 0 on either side.
bool operator==(const SoundComponentData& a, const SoundComponentData& b);

// A path that names no file yet: base plus extension, else base with " n" added (n counting on
// from a number the base ends with). Answers a new path (UTF-8).
std::string AUCreateUniqueFileName(const std::string& basePath, const std::string& extension);

class CAGuard;

// The process-wide lock "GlobalGuardForQuickTime" that serialises sound conversion and the
// movie exporters, made on first use (safely from any thread) and never destroyed. Lock answers 1
// when this call took the lock, 0 when the calling thread held it already; unlock only what you
// took. Try answers whether the calling thread holds the lock afterwards and sets `took` when
// this call took it.
CAGuard& AUGetGlobalQTGuard();
int AULockGlobalQTGuard();
void AUUnlockGlobalQTGuard();
bool AUTryLockGlobalQTGuard(bool& took);

// The 30-byte endian atom list: 'frma' with the format, 'enda' with the byte order, a terminator.
OSStatus CreateEndianAtomsList(OSType format, bool littleEndian, std::vector<uint8_t>& out);
// Walks an atom list: 'frma' gives the format, 'enda' the little-endian flag (either may be
// null). 1 at the terminating atom; 0 at an atom whose size is below 8 or that runs past the
// block (nothing is read past it).
int GetFormatAndEndianFromAtomsList(std::span<const uint8_t> block, OSType* format, bool* littleEndian);

// Movie-exporter settings: parameters are the child (ID 1) of a parent atom (ID 1) of the root.
void QT_AtomContainerGetParameter(
    const plat::AtomContainer& container, OSType parentType, OSType childType, std::vector<uint8_t>* data);
void QT_AtomContainerGetParameter(
    const plat::AtomContainer& container, OSType parentType, OSType childType, uint32_t size, void* destination);
void QT_AtomContainerSetParameter(
    plat::AtomContainer& container, OSType parentType, OSType childType, uint32_t size, const void* data);
void QT_MovieExporterSettingsGetSoundParameter(
    const plat::AtomContainer& settings, OSType childType, std::vector<uint8_t>* data);
void QT_MovieExporterSettingsGetSoundParameter(
    const plat::AtomContainer& settings, OSType childType, uint32_t size, void* destination);
void QT_MovieExporterSettingsSetSoundParameter(
    plat::AtomContainer& settings, OSType childType, uint32_t size, const void* data);
void QT_MovieExporterSettingsGetVideoParameter(
    const plat::AtomContainer& settings, OSType childType, std::vector<uint8_t>* data);
void QT_MovieExporterSettingsGetVideoParameter(
    const plat::AtomContainer& settings, OSType childType, uint32_t size, void* destination);
void QT_MovieExporterSettingsSetVideoParameter(
    plat::AtomContainer& settings, OSType childType, uint32_t size, const void* data);
bool QT_MovieExporterSettingsGetSoundEnabled(const plat::AtomContainer& settings);
bool QT_MovieExporterSettingsGetVideoEnabled(const plat::AtomContainer& settings);
