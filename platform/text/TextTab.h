// A tab stop of a paragraph: where it stands and how text aligns on it. The least the stored text-
// layout values need; the text layer lays text out with it.
//
// The core stores it (deckcore/util/text/KXTextLayoutValuesCoding.cpp) under the platform's class
// name "NSTextTab" with "location" (32-bit float) and "tabStopType" (integer); loading makes a new
// tab stop.
#pragma once

#include "platform/foundation/Coding.h"
#include "platform/runtime/Class.h"

namespace plat {

class TextTab : public Object, public Coding {
    QUOR_OBJECT(TextTab, Object)
public:
    // The platform's tab stop types.
    enum TabStopType : int64_t { LeftTab = 0, RightTab = 1, CenterTab = 2, DecimalTab = 3 };

    TextTab() = default;
    TextTab(int64_t type, float location)
        : type_(type)
        , location_(location)
    {
    }

    float location() const { return location_; }
    int64_t tabStopType() const { return type_; }
    // For loading only: a tab stop handed out never changes.
    void setLocation(float location) { location_ = location; }
    void setTabStopType(int64_t type) { type_ = type; }

    bool isEqual(const Object* other) const override;
    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;
    size_t hash() const override { return std::hash<float>()(location_) ^ size_t(type_); }
    Ref<Object> copyObject() const override { return adopt(new TextTab(type_, location_)); }

private:
    int64_t type_ = LeftTab;
    float location_ = 0;
};

} // namespace plat
