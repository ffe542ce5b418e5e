#include "paintkit/selection/BTRegionEditingTool_BTImageRestorator.h"

#include "paintkit/selection/BTRegionEditingTool.h"

QUOR_DEFINE_CLASS(BTRegionEditingTool_BTImageRestorator, "BTRegionEditingTool_BTImageRestorator")

plat::Ref<BTRegionEditingTool_BTImageRestorator> BTRegionEditingTool_BTImageRestorator::create(
    const plat::Rect&, plat::Object*)
{
    return nullptr;
}

void BTRegionEditingTool_BTImageRestorator::restoreWorkImageForTool(BTRegionEditingTool*) { }
void BTRegionEditingTool_BTImageRestorator::unrestoreWorkImageForTool(BTRegionEditingTool*) { }
