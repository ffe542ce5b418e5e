// The settings of the player's presentation without a title bar. KXBorderlessAttributes: whether
// the borderless window casts a shadow and floats above other windows, stored as a dictionary
// under the defaults key "KXBorderlessAttributesKeyString" (absent: neither). Whoever changes it
// stores the dictionary and posts "KXBorderlessDidChangeAttributesNotification".
// KXFullScreenAttributes: the background colour around the card in full screen, kept by the
// player view. Both are stored with key-value coding (EXKeyValueCoding.h).
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/graphics/Color.h"

inline constexpr const char* KXBorderlessAttributesKeyString = "KXBorderlessAttributesKeyString";
inline constexpr const char* KXBorderlessDidChangeAttributesNotification
    = "KXBorderlessDidChangeAttributesNotification";

class KXBorderlessAttributes : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXBorderlessAttributes, plat::Object)
public:
    // The user's settings from the defaults (a fresh record when there are none).
    static plat::Ref<KXBorderlessAttributes> defaultBorderlessAttributes();

    bool needShadow() const { return needShadow_; }
    void setNeedShadow(bool flag) { needShadow_ = flag; }
    bool isOnTop() const { return isOnTop_; }
    void setIsOnTop(bool flag) { isOnTop_ = flag; }

    // "needShadow", "isOnTop".
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

    KXBorderlessAttributes() = default;

protected:
    ~KXBorderlessAttributes() override = default;

private:
    bool needShadow_ = false;
    bool isOnTop_ = false;
};

class KXFullScreenAttributes : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXFullScreenAttributes, plat::Object)
public:
    plat::Color* backGroundColor() const { return backGroundColor_.get(); }
    void setBackGroundColor(plat::Color* color) { backGroundColor_ = color; }

    // "backGroundColor-EXMultiRepresentations".
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

    KXFullScreenAttributes() = default;

protected:
    ~KXFullScreenAttributes() override = default;

private:
    plat::Ref<plat::Color> backGroundColor_;
};
