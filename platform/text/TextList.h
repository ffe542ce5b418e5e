// A list of paragraphs: the marker format ("{disc}", "{decimal}.") and the list options. The least
// the stored text-layout values need.
//
// The core stores it (deckcore/util/text/KXTextLayoutValuesCoding.cpp) under the platform's class
// name "NSTextList" with "markerFormat" (string) and "listOptions" (unsigned integer); loading
// makes a new list.
#pragma once

#include "platform/foundation/Coding.h"
#include "platform/runtime/Class.h"

#include <string>

namespace plat {

class TextList : public Object, public Coding {
    QUOR_OBJECT(TextList, Object)
public:
    // The one list option: the markers of nested lists carry the enclosing list's marker first.
    static constexpr uint64_t PrependEnclosingMarker = 1;

    TextList() = default;
    TextList(std::string markerFormat, uint64_t options)
        : markerFormat_(std::move(markerFormat))
        , options_(options)
    {
    }

    const std::string& markerFormat() const { return markerFormat_; }
    uint64_t listOptions() const { return options_; }
    // For loading only: a list handed out never changes.
    void setMarkerFormat(const std::string& format) { markerFormat_ = format; }
    void setListOptions(uint64_t options) { options_ = options; }

    bool isEqual(const Object* other) const override;
    void encodeWithCoder(KeyedArchiver& coder) const override;
    bool initWithCoder(KeyedUnarchiver& coder) override;
    size_t hash() const override { return std::hash<std::string>()(markerFormat_) ^ size_t(options_); }
    Ref<Object> copyObject() const override { return adopt(new TextList(markerFormat_, options_)); }

private:
    std::string markerFormat_;
    uint64_t options_ = 0;
};

} // namespace plat
