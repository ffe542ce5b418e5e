/*
 * Translates sample formats between stream descriptions and the QuickTime sound structures, and
 * reads and writes the atoms that carry byte order and exporter settings. The two component-data
 * translations lean on the format code for the sample width, which bitsOf and bytesOf turn back
 * into bits and bytes. The sound and video parameter accessors go through two generic getters and
 * one setter, which raise a CAException on failure, whereas the translations answer a status. The
 * only state kept here is the process-wide QuickTime lock.
 */
#include "deckcore/audio/AUFormatUtilities.h"

#include "deckcore/audio/AUFormatErrors.h"
#include "deckcore/audio/CAGuard.h"
#include "deckcore/audio/NSString+VLMAudioFoundationEXUniqueFilename.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace plat;

namespace AU {

OSStatus AudioStreamBasicDescriptionToSoundComponentData(const AudioStreamBasicDescription& in, SoundComponentData& out)
{
    out = SoundComponentData {};
    out.numChannels = int16_t(in.mChannelsPerFrame);
    out.sampleSize = int16_t(in.mBitsPerChannel);
    // The integer part of the rate, cut to 32 bits, shifted into the upper half (16.16).
    const double whole = std::trunc(in.mSampleRate);
    // Clamped before the cast, since converting an out-of-range double to an integer is undefined.
    // A negative, zero or NaN rate fails the first comparison and gives 0. The upper half has room
    // for rates up to 65535.
    const uint64_t rate = whole > 0 ? (whole >= 4294967295.0 ? 4294967295u : uint64_t(whole)) : 0;
    out.sampleRate = uint32_t(rate << 16);
    // Anything but linear PCM passes through with its format ID and flags as they are; the default
    // case of the reverse translation puts both back.
    if (in.mFormatID != AudioFormatLinearPCM) {
        out.format = in.mFormatID;
        out.flags = int32_t(in.mFormatFlags);
        return kAudioNoErr;
    }
    const uint32_t flags = in.mFormatFlags;
    const bool isSigned = flags & AudioFormatFlagIsSignedInteger;
    const bool isFloat = flags & AudioFormatFlagIsFloat;
    const bool bigEndian = flags & AudioFormatFlagIsBigEndian;
    const uint32_t bits = in.mBitsPerChannel;
    switch (bits) {
    case 24:
        // sampleSize is a nominal 16 here and for the wide formats below, because the format code
        // alone fixes their width: BitsPerChannel answers 24 for kSoundInt24 whatever sampleSize
        // says.
        if (isSigned) {
            out.format = kSoundInt24;
            out.sampleSize = 16;
        }
        return kAudioNoErr;
    case 32:
        if (isSigned) {
            out.format = bigEndian ? kSoundInt32 : kSoundInt32LittleEndian;
            out.sampleSize = 16;
        } else if (isFloat) {
            out.format = kSoundFloat32;
            out.sampleSize = 16;
        }
        return kAudioNoErr;
    case 64:
        if (isFloat) {
            out.format = kSoundFloat64;
            out.sampleSize = 16;
        }
        return kAudioNoErr;
    case 8:
        if (isSigned)
            out.format = bigEndian ? kSoundTwosComplement : kSoundLittleEndian;
        else if (bigEndian)
            out.format = kSoundOffsetBinary;
        else if (!flags)
            out.format = kSoundNotCompressed;
        out.sampleSize = int16_t(std::min<uint32_t>(bits, 16));
        return kAudioNoErr;
    case 16:
        out.format = isSigned ? (bigEndian ? kSoundTwosComplement : kSoundLittleEndian) : kSoundNotCompressed;
        out.sampleSize = 16;
        return kAudioNoErr;
    default:
        // Other depths are matched on the whole flag word; the three values in each group differ
        // only by an added 8 or 16. A 20-bit sample with flags 12 becomes kSoundLittleEndian with
        // its sampleSize capped to 16, while flags 7 match no case and are refused.
        switch (flags) {
        case 0:
        case 8:
        case 16:
            out.format = kSoundInt32LittleEndian;
            break;
        case 2:
        case 10:
        case 18:
            out.format = kSoundInt32;
            break;
        case 3:
        case 11:
        case 19:
            out.format = kSoundFloat32;
            out.sampleSize = 16;
            return kAudioNoErr;
        case 4:
        case 12:
        case 20:
            out.format = kSoundLittleEndian;
            break;
        case 6:
        case 14:
        case 22:
            out.format = kSoundTwosComplement;
            break;
        default:
            return kAudioUnitErr_FormatNotSupported;
        }
        out.sampleSize = int16_t(std::min<uint32_t>(bits, 16));
        return kAudioNoErr;
    }
}

// The format code picks the flags here and, through BytesPerFrame and BitsPerChannel, the sizes.
// Stereo kSoundInt24 gives flags 6, 24 bits and 2 * 3 = 6 bytes per frame.
OSStatus SoundComponentDataToAudioStreamBasicDescription(const SoundComponentData& in, AudioStreamBasicDescription& out)
{
    out = AudioStreamBasicDescription {};
    // Only the integer half of the 16.16 rate is read, so 0xBB800000 gives 48000 and a fraction is
    // dropped.
    out.mSampleRate = double(in.sampleRate >> 16);
    out.mFormatID = AudioFormatLinearPCM;
    switch (in.format) {
    case kSoundInt24:
    case kSoundInt32:
    case kSoundTwosComplement:
        out.mFormatFlags = 6;
        break;
    case kSoundNotCompressed:
        out.mFormatFlags = 0;
        break;
    case kSoundInt32LittleEndian:
    case kSoundLittleEndian:
        out.mFormatFlags = 4;
        break;
    case kSoundFloat32:
    case kSoundFloat64:
        out.mFormatFlags = 3;
        break;
    case kSoundOffsetBinary:
        out.mFormatFlags = 2;
        break;
    // A code that is none of the sample formats above is taken as a format ID of its own, with the
    // flags stored beside it.
    default:
        out.mFormatID = in.format;
        out.mFormatFlags = uint32_t(in.flags);
    }
    out.mBytesPerFrame = BytesPerFrame(in);
    out.mChannelsPerFrame = uint32_t(in.numChannels);
    out.mBitsPerChannel = BitsPerChannel(in);
    out.mFramesPerPacket = 1;
    out.mBytesPerPacket = out.mBytesPerFrame;
    return kAudioNoErr;
}

// Prefers the version 2 fields and otherwise assumes 32-bit samples and one frame per packet. A
// version 1 description supplies just its format and channel count: 2 channels yield 8 bytes per
// packet and per frame, and a rate of 0.
OSStatus SoundDescriptionToAudioStreamBasicDescription(const AUSoundDescription& in, AudioStreamBasicDescription& out)
{
    out = AudioStreamBasicDescription {};
    const SoundDescriptionV2* v2 = in.v2();
    const SoundDescription* v0 = in.v0();
    out.mSampleRate = v2 ? v2->audioSampleRate : 0;
    // v0() answers null for a version 2 description, so v2 has to be tested before v0 is
    // dereferenced.
    out.mFormatID = in.version() >= 1 ? (v2 ? v2->dataFormat : v0->dataFormat) : 0;
    out.mFormatFlags = v2 ? v2->formatSpecificFlags : 0;
    out.mBitsPerChannel = v2 && v2->constBitsPerChannel ? v2->constBitsPerChannel : 32;
    out.mChannelsPerFrame = v2 ? v2->numAudioChannels : in.version() == 1 ? uint32_t(v0->numChannels) : 0;
    out.mFramesPerPacket = v2 && v2->constLPCMFramesPerAudioPacket ? v2->constLPCMFramesPerAudioPacket : 1;
    // Without a constant packet size, samples count as 4 bytes: a non-interleaved packet holds one
    // channel's sample, an interleaved one a sample for each channel.
    const bool constBytes = v2 && v2->constBytesPerAudioPacket;
    if (constBytes)
        out.mBytesPerPacket = v2->constBytesPerAudioPacket;
    else
        out.mBytesPerPacket = (out.mFormatFlags & AudioFormatFlagIsNonInterleaved) ? 4 : 4 * out.mChannelsPerFrame;
    // The divisor cannot be 0, since a missing frame count became 1 above. 16 bytes in 2 frames
    // give 8 bytes per frame.
    out.mBytesPerFrame = constBytes ? out.mBytesPerPacket / out.mFramesPerPacket : out.mBytesPerPacket;
    return kAudioNoErr;
}

namespace {
// Formats with a width of their own ignore sampleSize. The cast through uint16_t stops a negative
// size from being sign-extended into a huge 32-bit number.
template <class T> uint32_t bitsOf(OSType format, T sampleSize)
{
    switch (format) {
    case kSoundFloat64:
        return 64;
    case kSoundInt24:
        return 24;
    case kSoundInt32:
    case kSoundInt32LittleEndian:
    case kSoundFloat32:
        return 32;
    default:
        return uint32_t(uint16_t(sampleSize));
    }
}
// Has to name the same formats as bitsOf, or bits and bytes would disagree. The division rounds
// down: 16 bits give 2 bytes, 12 bits give 1.
template <class T> uint32_t bytesOf(OSType format, T sampleSize)
{
    switch (format) {
    case kSoundFloat64:
        return 8;
    case kSoundInt24:
        return 3;
    case kSoundInt32:
    case kSoundInt32LittleEndian:
    case kSoundFloat32:
        return 4;
    default:
        return uint32_t(uint16_t(sampleSize)) / 8;
    }
}
} // namespace

uint32_t BitsPerChannel(const SoundComponentData& d) { return bitsOf(d.format, d.sampleSize); }
uint32_t BitsPerChannel(const SoundDescription& d) { return bitsOf(d.dataFormat, d.sampleSize); }
uint32_t BytesPerSample(const SoundComponentData& d) { return bytesOf(d.format, d.sampleSize); }
uint32_t BytesPerSample(const SoundDescription& d) { return bytesOf(d.dataFormat, d.sampleSize); }
uint32_t BytesPerFrame(const SoundComponentData& d) { return uint32_t(uint16_t(d.numChannels)) * BytesPerSample(d); }
uint32_t BytesPerFrame(const SoundDescription& d) { return uint32_t(uint16_t(d.numChannels)) * BytesPerSample(d); }

// Accepts little-endian 32-bit float PCM with one frame per packet. For two channels the frame
// must be 4 bytes when non-interleaved and 8 when interleaved. The sample rate and the packed flag
// are not looked at.
bool StreamFormatIsCanonical(const AudioStreamBasicDescription& f)
{
    if (f.mFormatID != AudioFormatLinearPCM || f.mFramesPerPacket != 1 || f.mBytesPerPacket != f.mBytesPerFrame
        || !(f.mFormatFlags & AudioFormatFlagIsFloat) || (f.mFormatFlags & AudioFormatFlagIsBigEndian)
        || f.mBitsPerChannel != 32)
        return false;
    if (f.mFormatFlags & AudioFormatFlagIsNonInterleaved) return f.mBytesPerFrame == 4;
    return f.mBytesPerFrame == 4 * f.mChannelsPerFrame;
}

void MakeCanonicalStreamFormat(uint32_t channels, AudioStreamBasicDescription& out)
{
    out = AudioStreamBasicDescription {};
    out.mFormatID = AudioFormatLinearPCM;
    out.mFormatFlags = AudioFormatFlagIsFloat | AudioFormatFlagIsPacked;
    out.mBytesPerPacket = out.mBytesPerFrame = 4 * channels;
    out.mFramesPerPacket = 1;
    out.mChannelsPerFrame = channels;
    out.mBitsPerChannel = 32;
}

void CastToCanonicalStreamFormat(AudioStreamBasicDescription& f)
{
    // Saved first because MakeCanonicalStreamFormat resets the whole structure; the channel count
    // survives because it is passed by value.
    const double rate = f.mSampleRate;
    MakeCanonicalStreamFormat(f.mChannelsPerFrame, f);
    f.mSampleRate = rate;
}

// Mixes in place without clipping, so sums may go beyond 1.0.
void AccumulateSamples(float* destination, const float* source, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) destination[i] += source[i];
}

uint64_t SampleTimeToBytes(double sampleTime, uint32_t bytesPerFrame)
{
    // The fraction is dropped before multiplying, so the offset falls on a frame boundary: 10.9 at
    // 8 bytes per frame gives 80. The product is taken in 64 bits so that long recordings do not
    // overflow.
    return uint64_t(bytesPerFrame) * uint64_t(int64_t(sampleTime));
}

} // namespace AU

bool operator==(const SoundComponentData& a, const SoundComponentData& b)
{
    // Because 0 matches anything, this equality is not transitive: sample sizes 8 and 16 both
    // equal 0 but not each other. Searches and containers that rely on true equality cannot use
    // it.
    auto same = [](auto x, auto y) { return x == y || !x || !y; };
    return same(a.flags, b.flags) && same(a.format, b.format) && same(a.numChannels, b.numChannels)
        && same(a.sampleSize, b.sampleSize) && same(a.sampleRate, b.sampleRate) && same(a.sampleCount, b.sampleCount)
        && same(a.buffer, b.buffer) && same(a.reserved, b.reserved);
}

std::string AUCreateUniqueFileName(const std::string& basePath, const std::string& extension)
{
    return audioCreateUniqueFilenameExtension(basePath, extension);
}

CAGuard& AUGetGlobalQTGuard()
{
    // Held by pointer so that no destructor runs at exit, and code running late in shutdown can
    // still take the lock.
    static CAGuard* guard = new CAGuard("GlobalGuardForQuickTime");
    return *guard;
}

int AULockGlobalQTGuard() { return AUGetGlobalQTGuard().Lock() ? 1 : 0; }

void AUUnlockGlobalQTGuard() { AUGetGlobalQTGuard().Unlock(); }

bool AUTryLockGlobalQTGuard(bool& took) { return AUGetGlobalQTGuard().Try(took); }

OSStatus CreateEndianAtomsList(OSType format, bool littleEndian, std::vector<uint8_t>& out)
{
    out.clear();
    // Appends the low bytes of v, highest first: put(10, 4) adds 0, 0, 0, 10.
    auto put = [&](uint32_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
    };
    // Each size counts its own 8-byte header: 8 + 4 for the format, 8 + 2 for the flag and a bare
    // 8 for the terminator.
    put(12, 4);
    put(osType("frma"), 4);
    put(format, 4);
    put(10, 4);
    put(osType("enda"), 4);
    put(littleEndian ? 1 : 0, 2);
    put(8, 4);
    put(0, 4);
    return kAudioNoErr;
}

int GetFormatAndEndianFromAtomsList(std::span<const uint8_t> block, OSType* format, bool* littleEndian)
{
    auto read32 = [&](size_t at) {
        return uint32_t(block[at]) << 24 | uint32_t(block[at + 1]) << 16 | uint32_t(block[at + 2]) << 8 | block[at + 3];
    };
    size_t at = 0;
    // A list from CreateEndianAtomsList is visited at 0, 12 and 22, where type 0 ends the walk.
    // Running out of bytes before a terminator answers 0, and the outputs may have been set by
    // then.
    while (at + 8 <= block.size()) {
        const uint32_t size = read32(at);
        const uint32_t type = read32(at + 4);
        // A size of 0 would keep the walk in place forever. Comparing with the bytes left avoids
        // an overflowing sum, and the loop condition keeps the subtraction from wrapping.
        if (size < 8 || size > block.size() - at) return 0;
        if (type == 0) return 1;
        if (type == osType("frma") && size >= 12) {
            if (format) *format = read32(at + 8);
        } else if (type == osType("enda") && size >= 10) {
            // Byte 9 is the low half of the two-byte flag that follows the header; a size of at
            // least 10 guarantees it is there.
            if (littleEndian) *littleEndian = block[at + 9] != 0;
        }
        at += size;
    }
    return 0;
}

namespace {

// A missing parent and a missing child raise the same status, so the getters need no test for 0.
AtomContainer::Atom parameterAtom(const AtomContainer& c, OSType parent, OSType child)
{
    const AtomContainer::Atom p = c.findChild(AtomContainer::kContainer, parent, 1);
    const AtomContainer::Atom a = p ? c.findChild(p, child, 1) : 0;
    if (!a) AURaiseStatus(kNothingErr);
    return a;
}

} // namespace

void QT_AtomContainerGetParameter(const AtomContainer& c, OSType parent, OSType child, std::vector<uint8_t>* data)
{
    const auto bytes = c.childData(parameterAtom(c, parent, child));
    // With null data the call only tests that the atom exists, raising if it does not.
    if (data) data->assign(bytes.begin(), bytes.end());
}

void QT_AtomContainerGetParameter(const AtomContainer& c, OSType parent, OSType child, uint32_t size, void* destination)
{
    const auto bytes = c.childData(parameterAtom(c, parent, child));
    // Checked before copying, so a mismatch leaves the destination untouched.
    if (bytes.size() != size) AURaiseStatus(kParamErr);
    if (destination && size) std::memcpy(destination, bytes.data(), size);
}

void QT_AtomContainerSetParameter(AtomContainer& c, OSType parent, OSType child, uint32_t size, const void* data)
{
    AtomContainer::Atom p = c.findChild(AtomContainer::kContainer, parent, 1);
    if (!p) p = c.insertChild(AtomContainer::kContainer, parent, 1, {});
    if (!p) AURaiseStatus(kParamErr);
    // The old child goes first so that the new one can take ID 1.
    c.removeChild(p, child, 1);
    // Looked up again so that the insertion does not rely on a handle obtained before the removal.
    p = c.findChild(AtomContainer::kContainer, parent, 1);
    const auto* bytes = static_cast<const uint8_t*>(data);
    // Null data stores an empty child, whatever size says.
    if (!c.insertChild(p, child, 1, std::span<const uint8_t>(bytes, bytes ? size : 0))) AURaiseStatus(kParamErr);
}

void QT_MovieExporterSettingsGetSoundParameter(const AtomContainer& s, OSType child, std::vector<uint8_t>* data)
{
    QT_AtomContainerGetParameter(s, osType("soun"), child, data);
}
void QT_MovieExporterSettingsGetSoundParameter(const AtomContainer& s, OSType child, uint32_t size, void* destination)
{
    QT_AtomContainerGetParameter(s, osType("soun"), child, size, destination);
}
void QT_MovieExporterSettingsSetSoundParameter(AtomContainer& s, OSType child, uint32_t size, const void* data)
{
    QT_AtomContainerSetParameter(s, osType("soun"), child, size, data);
}
void QT_MovieExporterSettingsGetVideoParameter(const AtomContainer& s, OSType child, std::vector<uint8_t>* data)
{
    QT_AtomContainerGetParameter(s, osType("vide"), child, data);
}
void QT_MovieExporterSettingsGetVideoParameter(const AtomContainer& s, OSType child, uint32_t size, void* destination)
{
    QT_AtomContainerGetParameter(s, osType("vide"), child, size, destination);
}
void QT_MovieExporterSettingsSetVideoParameter(AtomContainer& s, OSType child, uint32_t size, const void* data)
{
    QT_AtomContainerSetParameter(s, osType("vide"), child, size, data);
}

namespace {
// The flag byte is read only when the asked-for atom is there and the other is not. With 'enso'
// alone holding 1, sound is enabled and video is not; with neither atom, both are enabled.
bool enabled(const AtomContainer& s, OSType mine, OSType other)
{
    const AtomContainer::Atom a = s.findChild(AtomContainer::kContainer, mine, 1);
    const AtomContainer::Atom b = s.findChild(AtomContainer::kContainer, other, 1);
    if (bool(a) == bool(b)) return true;
    if (!a) return false;
    const auto bytes = s.childData(a);
    if (bytes.empty()) AURaiseStatus(kParamErr);
    return bytes[0] != 0;
}
} // namespace

bool QT_MovieExporterSettingsGetSoundEnabled(const AtomContainer& s)
{
    return enabled(s, osType("enso"), osType("envi"));
}
bool QT_MovieExporterSettingsGetVideoEnabled(const AtomContainer& s)
{
    return enabled(s, osType("envi"), osType("enso"));
}

int AUSoundDescription::version() const
{
    if (v2()) return 2;
    if (v1()) return 1;
    return 0;
}

// A version 1 description embeds the basic one, so either yields a pointer into desc_, valid only
// while that alternative is held.
const SoundDescription* AUSoundDescription::v0() const
{
    if (const auto* d = std::get_if<SoundDescription>(&desc_)) return d;
    if (const auto* d = std::get_if<SoundDescriptionV1>(&desc_)) return &d->desc;
    return nullptr;
}
