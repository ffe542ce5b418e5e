// Resource blocks ("blobs"): a 68-byte header, then a body chosen by the header's tag.
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/legacy/KXOldFormatText.h"

#include <cstdio>

namespace {

// Packs four characters with the first in the highest byte, the order of a big-endian tag: "Icon"
// becomes 0x49636F6E. The array length of 5 is four characters and the terminator, so a literal of
// another length does not compile. Being constexpr, the result can serve as a case label.
constexpr uint32_t fourCC(const char (&c)[5])
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 | uint8_t(c[3]);
}

uint16_t big16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
// The bytes are widened before the shift, as a first byte of 0x80 or more shifted by 24 would not
// fit a signed int.
uint32_t big32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The length of a QuickTime effect block's head, which holds the effect number at 4 and the
// length of the effect data at 108.
constexpr int64_t kEffectHeadLength = 112;

} // namespace

// Derives the number of font entries from the header's "next" length, so the blob header and the
// entry size must be known before this field is reached. The division rounds down: 100 bytes with
// entries of 8 give 12. The count takes no room in the file, hence the size of 0.
plat::Value KXOldFormatParser::parseType_vFontListCount(
    const std::string& type, const plat::Value& node, const plat::Value&, int64_t)
{
    const int64_t entrySize = intForKey("FontMap.size");
    const int64_t next = intForKey("blobHeader.type.next");
    // Besides refusing nonsense lengths, this keeps the division below from dividing by zero.
    if (entrySize <= 0 || next < 0) {
        recordKernelError("font_list_error", "font list entry size is not positive.");
        return plat::Value();
    }
    return customValue(plat::Value(next / entrySize), node, type, 0);
}

plat::Value KXOldFormatParser::parseType_vIconBody(
    const std::string& type, const plat::Value& node, const plat::Value&, int64_t offset)
{
    const int64_t size = intForKey("blobHeader.type.size");
    plat::Value body = bodyData(offset, size);
    if (body.isNull()) return plat::Value();
    return customValue(body, node, type, size);
}

plat::Value KXOldFormatParser::parseType_vLinkTextBody(
    const std::string& type, const plat::Value& node, const plat::Value&, int64_t offset)
{
    const int64_t length = intForKey("linkHeader.type.textLen");
    const int64_t pad = intForKey("linkHeader.type.padCount");
    // The text starts one byte before the field: the link header's last byte is its first
    // character.
    const uint8_t* text = bytesAt(offset - 1, length);
    if (!text) return plat::Value();
    // The padding is counted in the reported size but is not part of the text.
    return customValue(plat::Value(KXOldFormatASCIIString(text, size_t(length))), node, type, pad + length);
}

plat::Value KXOldFormatParser::parseType_vLinkActionBody(
    const std::string& type, const plat::Value& node, const plat::Value&, int64_t offset)
{
    if (intForKey("linkHeader.type.hasAction") == 1) {
        // The item lists look at this flag to choose their end: with "YES" parseType_vItems
        // measures from the button's header, with "NO" from the card's. It has to be set before
        // the button is parsed.
        setValuesBufferObject(plat::Value("YES"), "ButtonItems");
        const plat::Value& entry = typesTree_["Item_kStkItmButton"];
        // The button is parsed for what it leaves behind, as its result is dropped. The field
        // itself gives a dummy value of size 0, so the position does not move.
        valueForType(plat::Value("Item_kStkItmButton"), entry, plat::Value(), offset);
    }
    return customValue(plat::Value("dummy"), node, type, 0);
}

// Gives the body as a parsed structure for the known tags and as raw bytes for the others. Either
// way the reported size is "next", not what the body's own parse used up, so a body that reads
// less does not shift what follows.
plat::Value KXOldFormatParser::parseType_vBlobBody(
    const std::string& type, const plat::Value& node, const plat::Value& parent, int64_t offset)
{
    const int64_t next = intForKey("blobHeader.type.next");
    const int64_t size = intForKey("blobHeader.type.size");
    if (next < 0 || size < 0) {
        recordKernelError("blob_size_error", "resource size out of range.");
        return plat::Value();
    }
    const uint32_t tag = uint32_t(valuesBufferObjectForKey("blobHeader.type.typeLong").asInt());
    const char* bodyType = nullptr;
    switch (tag) {
    case fourCC("Crsr"):
        bodyType = "Blob_BT_CURSOR";
        break;
    case fourCC("FntL"):
        bodyType = "Blob_BT_FONTLIST";
        break;
    case fourCC("Icon"):
        bodyType = "Blob_BT_ICON";
        break;
    case fourCC("Midi"):
        bodyType = "Blob_BT_MIDI";
        break;
    case fourCC("Snd "):
        bodyType = "Blob_BT_SOUND";
        break;
    case fourCC("QTFX"): {
        // The effect data are kept for the buttons that name the effect, when they lie before
        // the end of the file.
        if (const uint8_t* head
            = offset >= 0 && kEffectHeadLength <= dataLength_ - offset ? data_.bytes() + offset : nullptr) {
            // The number is signed, so 0xFFFF makes the key "KXTransitionEffect_-1"; code looking
            // up the effect has to form the key the same way.
            const int effect = int16_t(big16(head + 4));
            const int64_t length = big32(head + 108);
            // The length is held in 64 bits, so even a huge one cannot wrap the sum. In a file of
            // 1000 bytes with the block at 500, a length of 387 is kept, but 388 would reach the
            // end exactly and is not.
            if (offset + kEffectHeadLength + length < dataLength_) {
                // Saving is switched on for this one store and then put back, so the caller's
                // setting survives.
                const bool saved = isDataSavedToValuesBuffer_;
                isDataSavedToValuesBuffer_ = true;
                char key[48];
                std::snprintf(key, sizeof key, "KXTransitionEffect_%d", effect);
                setValuesBufferObject(
                    plat::Value(plat::Data(data_.bytes() + offset + kEffectHeadLength, size_t(length))), key);
                isDataSavedToValuesBuffer_ = saved;
            }
        }
        // No body type is chosen, so the block is also returned as raw bytes below.
        break;
    }
    default:
        break;
    }
    if (bodyType) return customValue(parseNamedType(bodyType, node, parent, offset), node, type, next);
    plat::Value body = bodyData(offset, size);
    if (body.isNull()) return plat::Value();
    return customValue(body, node, type, next);
}

plat::Value KXOldFormatParser::parseType_vButtonSoundHeaderLastPart(
    const std::string&, const plat::Value& node, const plat::Value& parent, int64_t offset)
{
    // One channel of 8 bits is the starting assumption. Setting it afresh keeps the values of an
    // earlier sound from carrying over, and parseType_vButtonItemSoundData later reads the sample
    // size to decide on swapping.
    setValuesBufferObject(plat::Value(1), "buttonSoundHeaderLastPart.type.numChannels");
    setValuesBufferObject(plat::Value(8), "buttonSoundHeaderLastPart.type.sampleSize");
    // The plain header is read first because it supplies the encode byte; the two other forms are
    // then read again from the same offset.
    plat::Value header = parseNamedType("SoundHeader", node, parent, offset);
    if (isStopped()) return header;
    // The mask makes the comparison work for a signed byte too: -1 becomes 0xFF.
    switch (intForKey("buttonSoundHeaderLastPart.type.encode") & 0xFF) {
    case 0xFF:
        return parseNamedType("ExtSoundHeader", node, parent, offset);
    case 0xFE:
        return parseNamedType("CmpSoundHeader", node, parent, offset);
    default:
        return header;
    }
}

plat::Value KXOldFormatParser::parseType_vButtonItemSoundData(
    const std::string& type, const plat::Value& node, const plat::Value&, int64_t offset)
{
    // The samples run from here to the end of the blob, so the length is that end less the current
    // offset. A blob at 1000 with a size of 500 and a tag of 4 ends at 1504; from 1100 that leaves
    // 404 bytes. An offset past the end gives empty data.
    int64_t length
        = int64_t(intForKey("blob.offset")) + intForKey("blobHeader.type.size") + intForKey("BlobTag.size") - offset;
    if (length < 0) length = 0;
    const uint8_t* samples = bytesAt(offset, length);
    if (!samples) return plat::Value();
    // The swap below works on a copy, leaving the file's bytes as they are for other reads.
    std::vector<uint8_t> bytes(samples, samples + length);
    if (length > 0 && int16_t(intForKey("buttonSoundHeaderLastPart.type.sampleSize")) > 8) {
        // 16-bit samples, big-endian in the file, in the host's order; an odd last byte stays.
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    }
    return customValue(plat::Value(plat::Data(std::move(bytes))), node, type, length);
}
