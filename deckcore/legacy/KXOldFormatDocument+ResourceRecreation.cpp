// Resources: where action and link records lie, font names, icons, sounds (written again as WAVE
// files), MIDI sounds and cursors, kept for the handlers that name them by ID.
#include "deckcore/legacy/KXOldFormatDebug.h"
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "platform/legacy/KXOldFormatGraphicsImport.h"
#include "platform/legacy/LegacyPNG.h"

#include <cstring>

namespace {

constexpr uint32_t kActionTag = 0x4163746E; // 'Actn'
constexpr uint32_t kLinkTag = 0x486C6E6B; // 'Hlnk'

// The bytes are joined by shifts, so neither the byte order of the machine nor the alignment of
// the pointer matters: 01 02 gives 258. The caller must have checked that two bytes are there.
uint16_t big16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
// Each high byte is widened before its shift, because a first byte of 0x80 or more shifted by 24
// would not fit a signed int.
uint32_t big32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The value is copied as it lies in memory after longSwapped, so the byte order written to the
// file rests on that function.
void putLittle32(std::vector<uint8_t>& out, uint32_t value)
{
    const uint32_t little = KXOldFormatDocument::longSwapped(value);
    uint8_t bytes[4];
    std::memcpy(bytes, &little, 4);
    out.insert(out.end(), bytes, bytes + 4);
}

// shortSwapped works on signed values; the casts there and back leave the sixteen bits unchanged.
void putLittle16(std::vector<uint8_t>& out, uint16_t value)
{
    const uint16_t little = uint16_t(KXOldFormatDocument::shortSwapped(int16_t(value)));
    uint8_t bytes[2];
    std::memcpy(bytes, &little, 2);
    out.insert(out.end(), bytes, bytes + 2);
}

// The array type admits only literals of four characters, and the closing zero is not written.
void putTag(std::vector<uint8_t>& out, const char (&tag)[5]) { out.insert(out.end(), tag, tag + 4); }

// Text is used as it is, raw bytes go through the import encoding, and a name that is missing or
// cannot be converted becomes the empty string.
std::string blobName(const KXOldFormatParser& parser)
{
    const plat::Value& name = parser.valuesBufferObjectForKey("blobHeader.type.name");
    if (name.isString()) return name.asString();
    if (name.isData()) return KXOldFormatDocument::stringForImportedData(name.asData()).value_or(std::string());
    return {};
}

} // namespace

plat::Data KXOldFormatDocument::waveDataForSound(
    const plat::Data& samples, int64_t modInit, int64_t channels, uint32_t sampleRate16_16, int64_t sampleSize)
{
    // A compressed sound (or none) is two silent bytes.
    static const uint8_t kSilence[2] = { 0, 0 };
    // One set bit among the three of the mask is enough: 0x0380 counts as compressed, 0x0080 does
    // not.
    const bool compressed = (modInit & 0x700) != 0;
    const uint8_t* bytes = compressed || samples.empty() ? kSilence : samples.bytes();
    const size_t count = compressed || samples.empty() ? sizeof kSilence : samples.size();
    // A channel count other than 1 or 2 is written as mono.
    const uint16_t channelCount = channels == 1 || channels == 2 ? uint16_t(channels) : 1;
    // The rate is a 16.16 fixed-point number whose upper half holds whole hertz: 0x56220000 gives
    // 22050. A whole part of zero falls back to 44100.
    const uint32_t rate = (sampleRate16_16 >> 16) ? (sampleRate16_16 >> 16) : 44100;
    const uint16_t bits = uint16_t(sampleSize);
    // The bytes of one sample across all channels: 16 bits in stereo give 4, 8 bits in mono give
    // 1.
    const uint16_t blockAlign = uint16_t(bits / 8 * channelCount);

    std::vector<uint8_t> out;
    out.reserve(44 + count);
    putTag(out, "RIFF");
    // RIFF counts what follows its tag and this size field, which is the 44 header bytes less 8,
    // plus the samples. Two silent bytes give 38.
    putLittle32(out, uint32_t(count + 36));
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    // The format chunk is 16 bytes long, the sum of the six fields that follow: 2 + 2 + 4 + 4 + 2
    // + 2.
    putLittle32(out, 16);
    // Format 1 is plain PCM.
    putLittle16(out, 1);
    putLittle16(out, channelCount);
    putLittle32(out, rate);
    // Bytes per second: 22050 samples of 4 bytes give 88200.
    putLittle32(out, rate * blockAlign);
    putLittle16(out, blockAlign);
    putLittle16(out, bits);
    putTag(out, "data");
    putLittle32(out, uint32_t(count));
    out.insert(out.end(), bytes, bytes + count);
    return plat::Data(std::move(out));
}

// Kind 1 is a single picture that starts at byte 28. Kind 2 is an animation with tables from byte
// 64 and its pictures behind them. Another kind, or a body too short for its kind, gives null.
plat::Ref<KXCursor> KXOldFormatDocument::cursorForBlobBody(
    const plat::Data& body, plat::KXOldFormatGraphicsImport& pictures)
{
    constexpr size_t kImageStart = 28, kTableStart = 64;
    // This check also covers the kind and the hot spot, which are read from the first ten bytes.
    if (body.size() < kImageStart) return nullptr;
    const uint8_t* p = body.bytes();
    const uint16_t kind = big16(p);
    const plat::Point hotSpot(big16(p + 6), big16(p + 8));
    if (kind == 1) {
        plat::Ref<plat::PlatformImage> image
            = pictures.imageFromIconData(plat::Data(p + kImageStart, body.size() - kImageStart));
        return image ? KXCursor::initWithImageHotSpot(image.get(), hotSpot) : nullptr;
    }
    if (kind != 2 || body.size() < kTableStart) return nullptr;
    // The three tables (delays, positions, sizes) must lie inside the body, and so must every
    // frame; a frame goes at a position no further than the frames already placed.
    const size_t frameCount = big32(p + 32);
    // Each frame takes 12 bytes, one 4-byte entry in each table. Dividing the room instead of
    // multiplying the count keeps a huge count from overflowing: a body of 100 bytes admits at
    // most 3 frames.
    if (frameCount > (body.size() - kTableStart) / 12) return nullptr;
    std::vector<plat::Ref<plat::PlatformImage>> frames;
    std::vector<double> delays;
    // With 2 frames the pictures start at 64 + 24 = 88. The check above keeps this within the
    // body, so the subtraction in the loop cannot wrap.
    size_t at = kTableStart + 12 * frameCount;
    for (size_t i = 0; i < frameCount; ++i) {
        // The tables lie one behind the other. For 2 frames the delays are at 64 and 68, the
        // positions at 72 and 76, and the sizes at 80 and 84.
        const uint32_t ticks = big32(p + kTableStart + 4 * i);
        const uint32_t position = big32(p + kTableStart + 4 * (frameCount + i));
        const uint32_t size = big32(p + kTableStart + 4 * (2 * frameCount + i));
        // A frame that runs past the end stops the reading, and the frames placed so far are kept.
        if (size > body.size() - at) break;
        plat::Ref<plat::PlatformImage> image = pictures.imageFromIconData(plat::Data(p + at, size));
        // Advanced before the picture is checked, so that one that cannot be read does not shift
        // the start of the next.
        at += size;
        if (!image) continue;
        // Positions 2, 0, 1 for frames A, B, C put A at 0 for want of others, B before it and C
        // between them, which gives B, C, A.
        const size_t index = std::min<size_t>(position, frames.size());
        frames.insert(frames.begin() + ptrdiff_t(index), image);
        // Delays are counted in sixtieths of a second, so 30 becomes 0.5. They go in at the index
        // of their frame to keep both lists parallel.
        delays.insert(delays.begin() + ptrdiff_t(index), double(ticks) / 60.0);
    }
    return KXCursor::cursorWithFramesChangeDelaysHotSpot(frames, delays, hotSpot);
}

// The ID of the resource is not used yet, so the offset waits under a temporary key until
// processBy_blobHeader_id files it. The type field must therefore be handled before the ID.
void KXOldFormatDocument::processBy_blobHeader_typeLong(const KXOldFormatHandlerCall& call)
{
    const uint32_t tag = uint32_t(call.value.asInt());
    const plat::Value& offset = call.parameters["offsetParameter"];
    if (tag == kActionTag) call.parser.setValuesBufferObject(offset, "~ActionOffset");
    if (tag == kLinkTag) call.parser.setValuesBufferObject(offset, "~HyperlinkOffset");
}

void KXOldFormatDocument::processBy_blobHeader_id(const KXOldFormatHandlerCall& call)
{
    const uint32_t tag = uint32_t(call.parser.valuesBufferObjectForKey("blobHeader.type.typeLong").asInt());
    // The ID is written as a signed number, the spelling that post-correction uses when it looks
    // up the offset of an action.
    const std::string id = std::to_string(int32_t(call.value.asInt()));
    if (tag == kActionTag)
        call.parser.setValuesBufferObject(
            call.parser.valuesBufferObjectForKey("~ActionOffset"), "~actionOffsetByID_" + id);
    if (tag == kLinkTag)
        call.parser.setValuesBufferObject(
            call.parser.valuesBufferObjectForKey("~HyperlinkOffset"), "~hyperlinkOffsetByID_" + id);
}

void KXOldFormatDocument::processBy_oneFont_ID(const KXOldFormatHandlerCall& call)
{
    const plat::Value& name = call.parser.valuesBufferObjectForKey("oneFont.type.fontName");
    // Font IDs are unsigned in the key, so a value read as -1 is filed under 65535.
    call.parser.setValuesBufferObject(name, "~fontByID_" + std::to_string(uint16_t(call.value.asInt())));
}

void KXOldFormatDocument::processBy_blobBody_icon(const KXOldFormatHandlerCall& call)
{
    if (!call.value.isData() || !graphicsImport()) return;
    const int id = call.parser.intForKey("blobHeader.type.id");
    plat::Ref<plat::PlatformImage> image = graphicsImport()->imageFromIconData(call.value.asData());
    // Entered only when the picture could be read, so a failed icon leaves its key untouched.
    if (image) call.parser.setValuesBufferObject(plat::Value(image), "IconID_" + std::to_string(id));
    if (debugFlag()) {
        // The picture as PNG (this system writes no TIFF) and the body as it stood.
        const std::string name = "icon" + std::to_string(id) + ".tiff";
        if (std::optional<plat::Data> png = image ? plat::legacyPNGData(*image) : std::nullopt)
            if (auto folder = KXOldFormatDebugFolder("/tmp/ico")) KXOldFormatWriteDebugFile(*folder, name, *png);
        if (auto folder = KXOldFormatDebugFolder("/tmp/dat"))
            KXOldFormatWriteDebugFile(*folder, name, call.value.asData());
    }
}

void KXOldFormatDocument::processBy_blobBody_buttonItemSoundData(const KXOldFormatHandlerCall& call)
{
    const KXOldFormatParser& parser = call.parser;
    // A body that is no data counts as empty, so the sound is still entered under its ID, as
    // silence.
    const plat::Data samples = call.value.isData() ? call.value.asData() : plat::Data();
    // The rate needs all 32 bits: 44100 Hz is 0xAC440000, which is too large for a signed 32-bit
    // number, hence the cast to uint32_t.
    const plat::Data wave = waveDataForSound(samples, parser.intForKey("buttonSoundHeader1.type.modInit"),
        parser.intForKey("buttonSoundHeaderLastPart.type.numChannels"),
        uint32_t(parser.valuesBufferObjectForKey("buttonSoundHeaderLastPart.type.sampleRate").asInt()),
        parser.intForKey("buttonSoundHeaderLastPart.type.sampleSize"));
    const int id = parser.intForKey("blobHeader.type.id");
    addSoundMedia(id, blobName(parser), wave, "wav");
    if (debugFlag())
        if (auto folder = KXOldFormatDebugFolder("/tmp/stk"))
            KXOldFormatWriteDebugFile(*folder, std::to_string(id) + "-" + blobName(parser) + ".wav", wave);
}

void KXOldFormatDocument::processBy_blobBody_midi(const KXOldFormatHandlerCall& call)
{
    // Unlike a sampled sound, a MIDI body that is no data leaves no entry. Otherwise its bytes are
    // handed on as they stand.
    if (!call.value.isData()) return;
    const int id = call.parser.intForKey("blobHeader.type.id");
    addSoundMedia(id, blobName(call.parser), call.value.asData(), "mid");
    if (debugFlag())
        if (auto folder = KXOldFormatDebugFolder("/tmp/stk"))
            KXOldFormatWriteDebugFile(
                *folder, std::to_string(id) + "-" + blobName(call.parser) + ".mid", call.value.asData());
}

void KXOldFormatDocument::processBy_blobBody_cursor(const KXOldFormatHandlerCall& call)
{
    if (!call.value.isData() || !graphicsImport()) return;
    const int id = call.parser.intForKey("blobHeader.type.id");
    plat::Ref<KXCursor> cursor = cursorForBlobBody(call.value.asData(), *graphicsImport());
    // A cursor that could not be made is entered as an empty value, unlike an icon, which is then
    // left out.
    call.parser.setValuesBufferObject(cursor ? plat::Value(cursor) : plat::Value(), "CursorID_" + std::to_string(id));
}

// Sounds are kept in the user info of the stack and not in the parser's buffer, reachable by ID
// and by name. Two sounds of the same name share the by-name key, but their ID keys stay apart.
void KXOldFormatDocument::addSoundMedia(int id, const std::string& name, const plat::Data& bytes, const char* type)
{
    plat::Ref<KXNewMedia> media = KXNewMedia::initWithDataNameType(bytes, name, type);
    auto* info = dynamic_cast<KXImportUserInfoContainer*>(stack());
    if (!media || !info) return;
    const std::string number = std::to_string(id);
    info->setUserInfoForKey(plat::Value(name), "~soundNameByID_" + number);
    info->setUserInfoForKey(plat::Value(media), "~soundByID_" + number);
    info->setUserInfoForKey(plat::Value(media), "~soundByName_" + name);
}

// Pairs each handler name with its method. A new resource handler needs an entry here to be
// reached through this list, with the name spelled as the parser asks for it.
KXOldFormatDocument::HandlerList KXOldFormatDocument::resourceHandlers()
{
    using D = KXOldFormatDocument;
    return {
        { "processBy_blobHeader_typeLong_WithParser:value:parameters:", &D::processBy_blobHeader_typeLong },
        { "processBy_blobHeader_id_WithParser:value:parameters:", &D::processBy_blobHeader_id },
        { "processBy_oneFont_ID_WithParser:value:parameters:", &D::processBy_oneFont_ID },
        { "processBy_blobBody_icon_WithParser:value:parameters:", &D::processBy_blobBody_icon },
        { "processBy_blobBody_buttonItemSoundData_WithParser:value:parameters:",
            &D::processBy_blobBody_buttonItemSoundData },
        { "processBy_blobBody_midi_WithParser:value:parameters:", &D::processBy_blobBody_midi },
        { "processBy_blobBody_cursor_WithParser:value:parameters:", &D::processBy_blobBody_cursor },
    };
}
