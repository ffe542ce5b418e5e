#include "platform/text/AttributedString.h"

namespace plat {

QUOR_DEFINE_CLASS(AttributedString, "NSAttributedString", [](Class& c) { c.adopt(Coding::protocol()); })
QUOR_DEFINE_CLASS(MutableAttributedString, "NSMutableAttributedString")

Ref<AttributedString> AttributedString::create(std::u16string characters, const Dictionary&)
{
    auto string = make<AttributedString>();
    string->characters_ = std::move(characters);
    return string;
}

Ref<AttributedString> AttributedString::createWithUTF8(std::string_view, const Dictionary&)
{
    return make<AttributedString>();
}

Ref<AttributedString> AttributedString::createWithAttributedString(const AttributedString&)
{
    return make<AttributedString>();
}

std::string AttributedString::string() const { return {}; }

const Dictionary& AttributedString::attributesAtIndex(size_t, Range* effectiveRange, const Range*) const
{
    static const Dictionary empty;
    if (effectiveRange) *effectiveRange = { length(), 0 };
    return empty;
}

Value AttributedString::attributeAtIndex(std::string_view, size_t, Range* effectiveRange, const Range*) const
{
    if (effectiveRange) *effectiveRange = { length(), 0 };
    return {};
}

Ref<AttributedString> AttributedString::attributedSubstringFromRange(Range) const { return make<AttributedString>(); }

bool AttributedString::isEqualToAttributedString(const AttributedString* other) const
{
    return other && other->characters_ == characters_;
}

void AttributedString::forEachRun(Range, const std::function<void(Range, const Dictionary&)>&) const { }

bool AttributedString::isEqual(const Object* other) const
{
    return isEqualToAttributedString(objectCast<AttributedString>(other));
}

size_t AttributedString::hash() const { return std::hash<std::u16string>()(characters_); }

std::string AttributedString::description() const { return string(); }

Ref<Object> AttributedString::copyObject() const { return createWithAttributedString(*this); }

Ref<Object> AttributedString::mutableCopyObject() const
{
    return MutableAttributedString::createWithAttributedString(*this);
}

void AttributedString::encodeWithCoder(KeyedArchiver&) const { }

bool AttributedString::initWithCoder(KeyedUnarchiver&) { return false; }

size_t AttributedString::runIndexAt(size_t) const { return 0; }

Range AttributedString::clipped(Range range) const
{
    uint64_t location = std::min<uint64_t>(range.location, length());
    return { location, std::min<uint64_t>(range.length, length() - location) };
}

Ref<MutableAttributedString> MutableAttributedString::create(std::u16string characters, const Dictionary&)
{
    auto string = make<MutableAttributedString>();
    string->characters_ = std::move(characters);
    return string;
}

Ref<MutableAttributedString> MutableAttributedString::createWithUTF8(std::string_view, const Dictionary&)
{
    return make<MutableAttributedString>();
}

Ref<MutableAttributedString> MutableAttributedString::createWithAttributedString(const AttributedString&)
{
    return make<MutableAttributedString>();
}

void MutableAttributedString::replaceCharactersInRange(Range, std::u16string_view) { }
void MutableAttributedString::replaceCharactersInRange(Range, std::string_view) { }
void MutableAttributedString::replaceCharactersInRange(Range, const AttributedString&) { }
void MutableAttributedString::setAttributedString(const AttributedString&) { }
void MutableAttributedString::setAttributes(const Dictionary&, Range) { }
void MutableAttributedString::addAttribute(std::string_view, const Value&, Range) { }
void MutableAttributedString::addAttributes(const Dictionary&, Range) { }
void MutableAttributedString::removeAttribute(std::string_view, Range) { }
void MutableAttributedString::applyFontTraits(uint64_t, Range) { }
void MutableAttributedString::setAlignment(int64_t, Range) { }
void MutableAttributedString::beginEditing() { ++editingDepth_; }
void MutableAttributedString::endEditing()
{
    if (editingDepth_ > 0) --editingDepth_;
}
Ref<Object> MutableAttributedString::copyObject() const { return AttributedString::createWithAttributedString(*this); }
void MutableAttributedString::edited(bool, Range, ptrdiff_t) { ++changeCount_; }
void MutableAttributedString::mergeRuns() { }

} // namespace plat
