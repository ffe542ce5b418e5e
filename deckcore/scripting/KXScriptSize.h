// A size as scripts see it: width and height.
#pragma once

#include "deckcore/scripting/KXScriptPrimitive.h"

class KXScriptSize : public KXScriptPrimitive {
    QUOR_OBJECT(KXScriptSize, KXScriptPrimitive)
public:
    static plat::Ref<KXScriptSize> scriptSizeWithSize(plat::Size size);

    // ("width", "height").
    static const plat::Array& sizeComponentsNames();
    static bool isSizeObject(const plat::Value& object);
    // Writes `size` only when the components could be read; a null `size` leaves just the yes or
    // no answer.
    static bool getSize(plat::Size* size, const plat::Value& object);
    // Falls back to `oldSize` as a whole, so a width and a height are not mixed from two sources.
    static plat::Size sizeWithScriptObject(const plat::Value& object, plat::Size oldSize);

    float width() const { return width_; }
    float height() const { return height_; }

    std::vector<std::pair<std::string, float>> scriptFields() const override;

protected:
    KXScriptSize() = default;

private:
    float width_ = 0, height_ = 0;
};
