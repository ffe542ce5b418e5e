/*
 * Keeps a group box's title, font, title position and border type in its node data and answers
 * from there, with empty or zero values while that data is missing. Edits by setTitle,
 * setTitleFont, setQuorTitleVisible and setQuorBorderType go through KXSystemObject_setUndoably,
 * which gets a reader, a writer, a step back, an action name and the attribute protocol. The plain
 * setters write to the node data directly. Loading reaches both kinds through the keys registered
 * below.
 */
#include "deckcore/buttons/KXSystemBox.h"

#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/ui/KXBox.h"
#include "platform/ui/NativeControlView.h"

#include <cmath>

namespace {

// Lets through finite numbers, fractions included; NaN and infinities never reach asInt.
bool isWholeNumber(const plat::Value& v) { return v.isNumber() && std::isfinite(v.asDouble()); }

// The keys a stored box loads; values of another kind are left out.
void registerLoadedKeys(plat::Class& c)
{
    using B = KXSystemBox;
    c.key<B>(
        "title", [](const B& b) { return plat::Value(const_cast<B&>(b).title()); },
        [](B& b, const plat::Value& v) {
            // Null loads as an empty title; a value of another kind leaves the title as it is.
            if (v.isString() || v.isNull()) b.setTitle(v.isString() ? v.asString() : std::string());
        });
    c.key<B>(
        "titleFont", [](const B& b) { return plat::Value(const_cast<B&>(b).titleFont()); },
        [](B& b, const plat::Value& v) {
            if (auto* font = v.asObject<plat::Font>()) b.setTitleFont(font);
        });
    c.key<B>(
        "boxTitlePosition", [](const B& b) { return plat::Value(const_cast<B&>(b).boxTitlePosition()); },
        [](B& b, const plat::Value& v) {
            if (isWholeNumber(v)) b.setBoxTitlePosition(v.asInt());
        });
    c.key<B>(
        "borderType", [](const B& b) { return plat::Value(const_cast<B&>(b).borderType()); },
        [](B& b, const plat::Value& v) {
            if (isWholeNumber(v)) b.setBorderType(v.asInt());
        });
}

} // namespace

QUOR_DEFINE_CLASS(KXSystemBox, "KXSystemBox", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXSystemBox(); });
    c.adopt(KXSystemBoxAttributes::protocol());
    c.adopt(KXSystemObjectTitleAttributes::protocol());
    c.adopt(KXGenericObjectStringAttribute::protocol());
    c.adopt(KXDefaultSizeSubattributes::protocol());
    registerLoadedKeys(c);
})

const plat::Class& KXSystemBox::nodeDataClass() const { return KXSystemBoxData::classObject(); }

// Null when the node data is missing or of another class, so callers check it before use.
KXSystemBoxData* KXSystemBox::boxData() { return plat::objectCast<KXSystemBoxData>(nodeData()); }

std::string KXSystemBox::title()
{
    KXSystemBoxData* data = boxData();
    return data ? data->title() : std::string();
}

plat::Ref<plat::Font> KXSystemBox::titleFont()
{
    KXSystemBoxData* data = boxData();
    return data ? data->titleFont() : nullptr;
}

void KXSystemBox::setTitle(const std::string& title)
{
    KXSystemBoxData* data = boxData();
    if (!data) return;
    // The step back calls setTitle again, so an undo passes through the same path and can itself
    // be undone. The last lambda lets the object name follow the title.
    KXSystemObject_setUndoably<std::string>(
        this, title, [this] { return this->title(); }, [data](const std::string& v) { data->setTitle(v); },
        [this](const std::string& v) { setTitle(v); }, "Change Title", KXTitleStringAttribute::protocol(),
        [this] { userObjectNameBaseTemplateDidChange(); });
}

void KXSystemBox::setTitleFont(plat::Font* font)
{
    KXSystemBoxData* data = boxData();
    if (!data) return;
    // Fonts compare by identity here: an equal font of another object is a step.
    plat::Ref<plat::Font> old = titleFont();
    // The value type is a bare pointer, so the lambdas capture old as a counted reference: it
    // keeps the former font alive as long as the step exists. The step back ignores its argument
    // and uses old.
    KXSystemObject_setUndoably<plat::Font*>(
        this, font, [old] { return old.get(); }, [data](plat::Font* const& f) { data->setTitleFont(f); },
        [this, old](plat::Font* const&) { setTitleFont(old.get()); }, "Title Font", KXTitleFontAttribute::protocol());
}

bool KXSystemBox::canToggleTitleVisibility()
{
    KXSystemBoxData* data = boxData();
    // Needs a control as well as a border that can carry a title.
    return data && data->systemBoxForGetAccessor()
        && KXBox::canToggleTitleVisibilityForBorderType(int(data->borderType()));
}

bool KXSystemBox::isTitleVisible()
{
    KXSystemBoxData* data = boxData();
    // Any non-zero position counts as shown, not only the 2 that setTitleVisible writes.
    return data && data->boxTitlePosition() != 0;
}

void KXSystemBox::setTitleVisible(bool flag)
{
    if (KXSystemBoxData* data = boxData()) data->setBoxTitlePosition(flag ? 2 : 0);
}

void KXSystemBox::setQuorTitleVisible(bool flag)
{
    if (!boxData()) return;
    KXSystemObject_setUndoably<bool>(
        this, flag, [this] { return isTitleVisible(); }, [this](const bool& v) { setTitleVisible(v); },
        [this](const bool& v) { setQuorTitleVisible(v); }, "Change Title Visibility",
        KXSystemBoxTitleVisibilityAttribute::protocol());
}

int64_t KXSystemBox::quorTitlePosition()
{
    KXSystemBoxData* data = boxData();
    // The stored position outlives a border that cannot show a title: with 2 stored this answers 0
    // for such a border and 2 again once the border allows it, while boxTitlePosition keeps
    // answering 2.
    return data && canToggleTitleVisibility() ? data->boxTitlePosition() : 0;
}

int64_t KXSystemBox::quorBorderType()
{
    KXSystemBoxData* data = boxData();
    return data ? data->borderType() : 0;
}

int64_t KXSystemBox::boxTitlePosition()
{
    KXSystemBoxData* data = boxData();
    return data ? data->boxTitlePosition() : 0;
}

void KXSystemBox::setBoxTitlePosition(int64_t position)
{
    if (KXSystemBoxData* data = boxData()) data->setBoxTitlePosition(position);
}

void KXSystemBox::setBorderType(int64_t type)
{
    if (KXSystemBoxData* data = boxData()) data->setBorderType(type);
}

void KXSystemBox::setQuorBorderType(int64_t type)
{
    KXSystemBoxData* data = boxData();
    if (!data) return;
    KXSystemObject_setUndoably<int64_t>(
        this, type, [this] { return quorBorderType(); }, [data](const int64_t& v) { data->setBorderType(v); },
        [this](const int64_t& v) { setQuorBorderType(v); }, "Change Border Type",
        KXSystemBoxBorderTypeAttribute::protocol());
}

void KXSystemBox::didCreateSystemView()
{
    KXSystemObject::didCreateSystemView();
    linkSystemViewTo({ &KXSystemBoxTitleVisibilityAttribute::protocol(),
        &KXSystemObjectTitleAvailabilityAttribute::protocol(), &KXTitleAttribute::protocol() });
}

plat::Rect KXSystemBox::untransformedTitleRect()
{
    auto* geometry = plat::query<KXGeometryAttributes>(this);
    KXSystemBoxData* data = boxData();
    KXSystemControl* control = data ? data->systemBoxForGetAccessor() : nullptr;
    plat::NativeControlView* widget = control ? control->nativeView() : nullptr;
    if (!geometry || !widget) return {};
    plat::Rect bounds { {}, geometry->size() };
    // The widget is asked for the object's size, not its own frame. The result is then turned
    // over: with a height of 72, a title rectangle at y 52 and 16 high ends at 68 and comes back
    // at y 4.
    plat::Rect rect = widget->titleRectForBounds(bounds);
    // Measured from the top of the box.
    rect.origin.y = bounds.size.height - (rect.origin.y + rect.size.height);
    return rect;
}

void KXSystemBox::replaceObjectStringInRanges(const std::string& string, const std::vector<plat::Range>& ranges)
{
    // The new text is worked out on a copy and set once, which makes all ranges a single undo
    // step.
    setTitle(KXSystemObject_stringReplacingRanges(title(), ranges, string));
}

std::string KXSystemBox::HTML5UnsupportedFunctionalityDescription()
{
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(
        "KXHTML5UnsupportedFeatureGroupBox", "", "Export");
}

std::vector<std::string> KXSystemBox::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXSystemObject::keysForExtraLoadingWithCodingContext(context);
    // These names match the ones in registerLoadedKeys, whose setters take the loaded values.
    extraAppendKeys(keys, { "title", extraKeyForMultiRepresentations("titleFont"), "boxTitlePosition", "borderType" });
    return keys;
}
