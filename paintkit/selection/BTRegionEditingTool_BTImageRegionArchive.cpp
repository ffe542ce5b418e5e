#include "paintkit/selection/BTRegionEditingTool_BTImageRegionArchive.h"

QUOR_DEFINE_CLASS(BTRegionEditingTool_BTImageRegionArchiver, "BTRegionEditingTool_BTImageRegionArchiver")
QUOR_DEFINE_CLASS(BTRegionEditingTool_BTImageRegionUnarchiver, "BTRegionEditingTool_BTImageRegionUnarchiver")

BTRegionEditingTool_BTImageRegionArchiver::BTRegionEditingTool_BTImageRegionArchiver()
    : bytes_(BTImageRegionArchiveMagic, BTImageRegionArchiveMagic + BTImageRegionArchiveMagicLength)
{
}

plat::Ref<BTRegionEditingTool_BTImageRegionArchiver> BTRegionEditingTool_BTImageRegionArchiver::create()
{
    return plat::make<BTRegionEditingTool_BTImageRegionArchiver>();
}

void BTRegionEditingTool_BTImageRegionArchiver::encodeValueOfObjCType(char, const void*) { }

void BTRegionEditingTool_BTImageRegionArchiver::encodeDataObject(const plat::Data&) { }

plat::Data BTRegionEditingTool_BTImageRegionArchiver::data() const { return plat::Data(bytes_.data(), bytes_.size()); }

plat::Ref<BTRegionEditingTool_BTImageRegionUnarchiver> BTRegionEditingTool_BTImageRegionUnarchiver::create(
    const plat::Data&)
{
    return nullptr;
}

bool BTRegionEditingTool_BTImageRegionUnarchiver::decodeValueOfObjCType(char, void*) { return false; }

std::optional<plat::Data> BTRegionEditingTool_BTImageRegionUnarchiver::decodeDataObject() { return std::nullopt; }

void BTImageRegionEncodePathElement(BTRegionEditingTool_BTImageRegionArchiver&, const plat::PathElement&) { }
