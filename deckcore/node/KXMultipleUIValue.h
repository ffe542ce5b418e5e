// The shared marker that controls show when the selected objects hold different values of an
// attribute: a localized "<Multiple selection>" text, the mixed state, and an image of the text.
#pragma once

#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Class.h"

#include <string>

class KXMultipleUIValue : public plat::Object {
    QUOR_OBJECT(KXMultipleUIValue, plat::Object)
public:
    // The one instance, made on first use and kept for the life of the process.
    static KXMultipleUIValue* multipleUIValue();

    // The running program's text for "<Multiple selection>" (the key itself without one).
    const std::string& stringValue() const { return stringValue_; }
    // The mixed state of buttons and menu items.
    int32_t stateValue() const { return -1; }
    // The text without attributes (plain text: the core keeps no attributed strings).
    std::string attributedStringValue() const { return stringValue_; }
    // A new image of `size` with the text drawn into it from its top left corner (default font,
    // black, lines broken at the image's width); a size below one point or absurdly large gives
    // the image without a drawing.
    plat::Ref<plat::PlatformImage> imageValueOfSize(plat::Size size) const;

    std::string description() const override { return stringValue_; }

    // Public for plat::make; use multipleUIValue().
    KXMultipleUIValue();

private:
    std::string stringValue_;
};
