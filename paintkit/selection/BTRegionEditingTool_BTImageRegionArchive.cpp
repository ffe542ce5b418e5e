/*
 * Builds the writer and the reader of the region archive so that both agree on its first 25 bytes:
 * the writer's buffer starts with them, and the reader refuses data that lacks them and then works
 * only on what follows. Outline elements go through one free function, which turns the element's
 * kind into a code byte and appends its coordinates.
 */
#include "paintkit/selection/BTRegionEditingTool_BTImageRegionArchive.h"

#include "platform/runtime/Format.h"

#include <cstring>

QUOR_DEFINE_CLASS(BTRegionEditingTool_BTImageRegionArchiver, "BTRegionEditingTool_BTImageRegionArchiver")
QUOR_DEFINE_CLASS(BTRegionEditingTool_BTImageRegionUnarchiver, "BTRegionEditingTool_BTImageRegionUnarchiver")

BTRegionEditingTool_BTImageRegionArchiver::BTRegionEditingTool_BTImageRegionArchiver()
    : plat::PositionalArchiver(
        std::vector<uint8_t>(BTImageRegionArchiveMagic, BTImageRegionArchiveMagic + BTImageRegionArchiveMagicLength))
{
}

plat::Ref<BTRegionEditingTool_BTImageRegionArchiver> BTRegionEditingTool_BTImageRegionArchiver::create()
{
    return plat::make<BTRegionEditingTool_BTImageRegionArchiver>();
}

plat::Ref<BTRegionEditingTool_BTImageRegionUnarchiver> BTRegionEditingTool_BTImageRegionUnarchiver::create(
    const plat::Data& data)
{
    // The text and its terminating NUL must all be there and all match.
    if (data.size() < BTImageRegionArchiveMagicLength
        || std::memcmp(data.bytes(), BTImageRegionArchiveMagic, BTImageRegionArchiveMagicLength) != 0)
        return nullptr;
    // Data of exactly 25 bytes passes the test and gives a reader over an empty remainder, so a
    // missing body shows only when values are decoded.
    return plat::make<BTRegionEditingTool_BTImageRegionUnarchiver>(
        plat::Data(data.bytes() + BTImageRegionArchiveMagicLength, data.size() - BTImageRegionArchiveMagicLength));
}

void BTImageRegionEncodePathElement(
    BTRegionEditingTool_BTImageRegionArchiver& archiver, const plat::PathElement& element)
{
    uint8_t code;
    switch (element.type) {
    case plat::PathElementType::MoveToPoint:
        code = 1;
        break;
    case plat::PathElementType::AddLineToPoint:
        code = 2;
        break;
    case plat::PathElementType::AddQuadCurveToPoint:
        code = 3;
        break;
    case plat::PathElementType::AddCurveToPoint:
        code = 4;
        break;
    case plat::PathElementType::CloseSubpath:
        code = 5;
        break;
    default:
        plat::log("Unknown/invalid CGPathElementType.");
        return;
    }
    // Nothing is written before the kind is known, so an unknown element leaves no stray byte. No
    // point count is stored; a reader derives it from the code. A cubic, for example, is code 4
    // and three points, 1 + 6 × 8 = 49 bytes.
    archiver.encodeUInt8(code);
    for (int i = 0; i < element.pointCount(); ++i) {
        archiver.encodeDouble(element.points[i].x);
        archiver.encodeDouble(element.points[i].y);
    }
}
