/*
 * Answers questions about custom button designs from one provider shared by the process. The
 * settings, the ordered list and the buttons are handed out as references to members, while
 * lookups by name or media UID give the same neutral answer whatever they are asked, so callers
 * have to accept null, empty and zero. The sort function at the end uses none of the provider's
 * state.
 */
#include "deckcore/model/KXCustomButtonsSharedProvider.h"

QUOR_DEFINE_CLASS(KXCustomButtonsSharedProvider, "KXCustomButtonsSharedProvider")

// The designs and their resources come with the design listing; until then there are none.

KXCustomButtonsSharedProvider* KXCustomButtonsSharedProvider::sharedCustomButtonsProvider()
{
    // The static keeps its own reference, so the pointer returned is borrowed and stays valid
    // without the caller retaining it.
    static plat::Ref<KXCustomButtonsSharedProvider> shared = plat::make<KXCustomButtonsSharedProvider>();
    return shared.get();
}

std::string KXCustomButtonsSharedProvider::resourcesPath() { return {}; }
std::string KXCustomButtonsSharedProvider::folderPath() const { return {}; }
const plat::Dictionary& KXCustomButtonsSharedProvider::customButtonsSettingsDictionary() { return settings_; }
const plat::Array& KXCustomButtonsSharedProvider::customButtonsOrderedList() { return orderedList_; }

const std::vector<plat::Ref<KXCustomButton>>& KXCustomButtonsSharedProvider::quorCustomButtons()
{
    // The member itself, not a copy: a caller that keeps the reference sees later changes to the
    // list.
    return customButtons_;
}

KXCustomButton* KXCustomButtonsSharedProvider::quorCustomButtonForName(const std::string&) { return nullptr; }
plat::PlatformImage* KXCustomButtonsSharedProvider::quorCustomButtonImageForName(const std::string&) { return nullptr; }
plat::Value KXCustomButtonsSharedProvider::quorCustomButtonDescriptionForName(const std::string&) { return {}; }
const plat::Dictionary& KXCustomButtonsSharedProvider::backgroundSettings() { return backgroundSettings_; }
plat::Value KXCustomButtonsSharedProvider::backgroundSettingsForButtonWithMediaUID(KXUID*) { return {}; }

plat::PlatformImage* KXCustomButtonsSharedProvider::backgroundImagePartForButtonWithMediaUID(KXUID*, int)
{
    return nullptr;
}

bool KXCustomButtonsSharedProvider::canResizeVerticallyBackgroundForButtonWithMediaUID(KXUID*) { return true; }
bool KXCustomButtonsSharedProvider::shouldTileMiddleBackgroundPartsForButtonWithMediaUID(KXUID*) { return false; }
double KXCustomButtonsSharedProvider::additionalHorizontalTitleSpaceForButtonWithMediaUID(KXUID*) { return 0; }
plat::Size KXCustomButtonsSharedProvider::sizeForCustomButtonWithTexturedBackground(KXCustomButton*) { return {}; }
std::string KXCustomButtonsSharedProvider::texturedBackgroundImageSuffixForTypeNineParts(int, bool) { return {}; }

plat::Ref<plat::PlatformImage> KXCustomButtonsSharedProvider::texturedBackgroundImageForTypePrefixAtPath(
    int, const std::string&, const std::string&)
{
    return {};
}

// Three-way order for sorting by name. The array argument has no influence, and buttons of equal
// names give 0, so their relative order is left to the sort used.
int customButtonsSort(const KXCustomButton& a, const KXCustomButton& b, const plat::Array&)
{
    return a.compareIncrease(b);
}
