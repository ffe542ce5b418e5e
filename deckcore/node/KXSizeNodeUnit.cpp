#include "deckcore/node/KXSizeNodeUnit.h"

#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXMutableSizeAttributesImplementation.h"
#include "deckcore/node/KXNode.h"
#include "platform/foundation/UndoManager.h"

#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <string_view>

QUOR_DEFINE_CLASS(KXSizeNodeUnit, "KXSizeNodeUnit", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXSizeNodeUnit(); });
    c.adopt(KXSizeNodeStorage::protocol());
    c.property("sizeAsString", &KXSizeNodeUnit::sizeAsString, &KXSizeNodeUnit::setSizeAsString);
})

namespace {
const plat::Protocol* const kSizeNodeUnitServedInterfaces[] = {
    &KXSizeAttributes::protocol(),
    &KXMutableSizeAttributes::protocol(),
    &KXStandaloneSizeAttributes::protocol(),
    &KXStandaloneMutableSizeAttributes::protocol(),
};

// A dimension changed when the new value lies outside the old one's relative tolerance of
// 1/10000 (the smallest normal float around 0).
bool dimensionChanged(float old, float value)
{
    float tolerance = old == 0 ? FLT_MIN : std::fabs(old) * 0.0001f;
    return value < old - tolerance || value > old + tolerance;
}

// The platform's size-text reading: the first two numbers of the text ("{10.5, 3}"), whatever
// stands around them; a missing one reads as 0. A number beyond a float's range, too small for
// one, or not finite ("-inf") is still one number: it reads as 0, as stored geometry does, and
// the scan goes on after it (never into its exponent digits).
plat::Size sizeFromText(std::string_view text)
{
    float values[2] = { 0, 0 };
    size_t at = 0;
    for (float& value : values) {
        while (at < text.size()
            && !(std::isdigit((unsigned char)text[at]) || text[at] == '-' || text[at] == '+' || text[at] == '.'))
            ++at;
        if (at >= text.size()) break;
        const char* first = text.data() + at;
        if (*first == '+') ++first;
        auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
        if (error == std::errc::result_out_of_range || (error == std::errc() && !std::isfinite(value))) {
            value = 0;
        } else if (error != std::errc()) {
            value = 0;
            end = first + 1;
        }
        at = size_t(end - text.data());
    }
    return { values[0], values[1] };
}

std::string shortestText(float value)
{
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}
} // namespace

plat::Size KXSizeNodeUnit::roundSizeIfNeeded(plat::Size size) const
{
    if (hostNodes().empty()) return size;
    auto* additional = plat::query<KXSizeAdditionalAttributes>(hostNodes().front());
    return additional && additional->isIntegralSize() ? KXIntegralSize(size) : size;
}

void KXSizeNodeUnit::setSize(plat::Size size)
{
    plat::Size rounded = roundSizeIfNeeded(size);
    float width = float(rounded.width), height = float(rounded.height);
    auto changed = plat::make<NSEMutableProtocolSet>();
    if (dimensionChanged(width_, width)) changed->addProtocol(&KXWidthAttribute::protocol());
    if (dimensionChanged(height_, height)) changed->addProtocol(&KXHeightAttribute::protocol());
    if (changed->count() == 0) return;

    plat::Ref<KXSizeNodeUnit> keep(this);
    plat::Size old = this->size();
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeWillChange, changed.get());
    if (plat::UndoManager* undo = undoManager()) {
        // Registered before it is named: a name given while no group is open would be lost when
        // the registration opens the group of the event.
        undo->registerUndo(this, [this, old] { setSize(old); });
        undo->setActionName(KXLocalizedUndoActionName("Change Size"));
    }
    width_ = width;
    height_ = height;
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeDidChange, changed.get());
}

std::string KXSizeNodeUnit::sizeAsString() const
{
    // GCC 12 falsely reports an overlapping copy (-Wrestrict) for a one-letter string literal put
    // before a string (or assigned to one), so the letter goes in as a char.
    return '{' + shortestText(width_) + ", " + shortestText(height_) + "}";
}

void KXSizeNodeUnit::setSizeAsString(const std::string& text)
{
    plat::Size size = roundSizeIfNeeded(sizeFromText(text));
    width_ = float(size.width);
    height_ = float(size.height);
}

std::vector<std::string> KXSizeNodeUnit::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNodeUnit::keysForExtraStoringWithCodingContext(context);
    keys.push_back("sizeAsString");
    return keys;
}

plat::Ref<NSEProtocolSet> KXSizeNodeUnit::attributes() const
{
    return plat::make<NSEProtocolSet>(
        NSEProtocolList { &KXWidthAttribute::protocol(), &KXHeightAttribute::protocol() });
}

plat::Ref<NSEProtocolSet> KXSizeNodeUnit::implementedQuorInterfaces() const
{
    return plat::make<NSEProtocolSet>(NSEProtocolArray(kSizeNodeUnitServedInterfaces));
}

bool KXSizeNodeUnit::implementsQuorInterface(const plat::Protocol& interface) const
{
    return isServedInterface(kSizeNodeUnitServedInterfaces, interface);
}

const plat::Class* KXSizeNodeUnit::quorImplementationClassForQuorInterface(const plat::Protocol& interface) const
{
    return implementsQuorInterface(interface) ? &KXMutableSizeAttributesImplementation::classObject() : nullptr;
}

plat::Ref<plat::Object> KXSizeNodeUnit::copyObject() const
{
    auto copy = plat::make<KXSizeNodeUnit>();
    copy->setSize(size());
    return copy;
}
