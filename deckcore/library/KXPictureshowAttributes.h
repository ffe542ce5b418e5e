// The settings of a picture show: slideshow settings (KXSlideshowAttributes) that step to the
// next picture on a click and on a key, and that end the show by key only on Escape (key code 53),
// and only when the stored flag lets a key end it. The user's defaults for picture shows are a
// settings dictionary of their own in the user defaults, "KXPictureshowAttributesKeyString".
// Stored form: the base's keys. Main thread only.
#pragma once

#include "deckcore/model/KXSlideshowAttributes.h"

inline constexpr const char* KXPictureshowAttributesKeyString = "KXPictureshowAttributesKeyString";
// The Escape key's code.
inline constexpr uint16_t KXPictureshowExitKeyCode = 53;

class KXPictureshowAttributes : public KXSlideshowAttributes {
    QUOR_OBJECT(KXPictureshowAttributes, KXSlideshowAttributes)
public:
    KXPictureshowAttributes() = default;

    // New settings from the user defaults' "KXPictureshowAttributesKeyString"; without a stored
    // dictionary, or with one that does not load, new settings (every flag off).
    static plat::Ref<KXPictureshowAttributes> defaultPictureshowAttributes();

    bool useClickOnNextSlide() const override { return true; }
    bool useKeystrokeOnNextSlide() const override { return true; }
    // The stored flag for a key-down of Escape; NO for any other event and for none.
    bool useKeystrokeOnExitCard(plat::Event* event = nullptr) const override;

protected:
    ~KXPictureshowAttributes() override = default;
};
