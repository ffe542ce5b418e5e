/*
 * Leaves the item exactly as it was while its toolbar's customization palette runs; an item in no
 * toolbar is validated normally.
 */
#include "deckcore/util/interface/KXCustomValidationToolbarItem.h"

QUOR_DEFINE_CLASS(KXCustomValidationToolbarItem, "KXCustomValidationToolbarItem")

KXCustomValidationToolbarItem::KXCustomValidationToolbarItem(std::string identifier)
    : plat::ToolbarItem(std::move(identifier))
{
}

void KXCustomValidationToolbarItem::validate()
{
    if (toolbar() && toolbar()->isCustomizationPaletteRunning()) return;
    plat::ToolbarItem::validate();
}
