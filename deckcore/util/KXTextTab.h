// A tab stop of a paragraph: where it stands and how text aligns on it. The least the stored
// text-layout values need; the text layer lays text out with it.
//
// Stored under the platform's class name "NSTextTab" with "location" (32-bit float) and
// "tabStopType" (integer); loading makes a new tab stop.
#pragma once

#include "deckcore/util/EXKeyValueCoding.h"
#include "platform/runtime/Class.h"

class KXTextTab : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXTextTab, plat::Object)
public:
    // The platform's tab stop types.
    enum TabStopType : int64_t { LeftTab = 0, RightTab = 1, CenterTab = 2, DecimalTab = 3 };

    KXTextTab() = default;
    KXTextTab(int64_t type, float location)
        : type_(type)
        , location_(location)
    {
    }

    float location() const { return location_; }
    int64_t tabStopType() const { return type_; }
    // For loading only: a tab stop handed out never changes.
    void setLocation(float location) { location_ = location; }
    void setTabStopType(int64_t type) { type_ = type; }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext*) const override
    {
        return { "location", "tabStopType" };
    }
    std::string extraClassNameForStoring() const override { return "NSTextTab"; }
    bool canBeExtraPostLoaded() const override { return false; }

    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override { return std::hash<float>()(location_) ^ size_t(type_); }
    plat::Ref<plat::Object> copyObject() const override { return plat::adopt(new KXTextTab(type_, location_)); }

private:
    int64_t type_ = LeftTab;
    float location_ = 0;
};
