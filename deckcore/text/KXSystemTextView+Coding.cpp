// The stored form of a text-view object: its text, the empty flag and the typing attributes, and
// the keys of older documents (set through the setters of the same names).
//
// The typing attributes are stored as the attribute dictionary's keyed archive, the form the
// styled text's own archive gives its attributes, so that fonts, colours, paragraph styles,
// shadows and plain numbers (underline, kerning, outline width) all come back. Documents that
// kept them as a collection of stored objects still load.
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/node/KXGenericGeometryBehaviorAdaptor.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/graphics/Color.h"

#include <cmath>

namespace {

bool numberOrFlag(const plat::Value& value)
{
    return value.isNumber() ? value.asDouble() != 0 : value.isBool() && value.asBool();
}

} // namespace

void KXSystemTextView::registerStoredKeys(plat::Class& c)
{
    using T = KXSystemTextView;
    c.key<T>(
        "quorText", [](const T& t) { return plat::Value(const_cast<T&>(t).quorText()); },
        [](T& t, const plat::Value& value) {
            // A stored text of another kind is left out; the object keeps its text.
            if (auto* text = value.asObject<plat::AttributedString>())
                t.setQuorText(*text);
            else if (value.isString())
                t.setQuorText(*plat::AttributedString::createWithUTF8(value.asString()));
        });
    c.key<T>(
        "isEmpty", [](const T& t) { return t.isEmpty(); },
        [](T& t, const plat::Value& value) {
            if (value.isNumber() || value.isBool()) t.setIsEmpty(numberOrFlag(value));
        });
    c.key<T>(
        "quorTextAttributes", [](const T& t) { return plat::Value(const_cast<T&>(t).quorTextAttributes()); },
        [](T& t, const plat::Value& value) {
            if (value.isDictionary()) t.setQuorTextAttributes(value.asDictionary());
        });
    // Keys of older documents.
    c.key<T>(
        "textColor", [](const T& t) { return plat::Value(const_cast<T&>(t).textColor()); },
        [](T& t, const plat::Value& value) {
            if (auto* color = value.asObject<plat::Color>()) t.setTextColor(color);
        });
    c.key<T>(
        "borderType", [](const T& t) { return const_cast<T&>(t).borderType(); },
        [](T& t, const plat::Value& value) {
            if (value.isNumber() && std::isfinite(value.asDouble()) && value.asDouble() >= 0)
                t.setBorderType(uint64_t(value.asDouble()));
        });
    c.key<T>(
        "hasVerticalScroller", [](const T& t) { return const_cast<T&>(t).hasVerticalScroller(); },
        [](T& t, const plat::Value& value) { t.setHasVerticalScroller(numberOrFlag(value)); });
    c.key<T>(
        "scrollable", [](const T& t) { return const_cast<T&>(t).isScrollable(); },
        [](T& t, const plat::Value& value) { t.setScrollable(numberOrFlag(value)); });
    c.key<T>(
        "editable", [](const T& t) { return const_cast<T&>(t).isEditable(); },
        [](T& t, const plat::Value& value) { t.setEditable(numberOrFlag(value)); });
    c.key<T>(
        "backgroundColor",
        [](const T& t) { return plat::Value(plat::Ref<plat::Color>(const_cast<T&>(t).backgroundColor())); },
        [](T& t, const plat::Value& value) {
            if (auto* color = value.asObject<plat::Color>()) t.setBackgroundColor(color);
        });
}

std::vector<std::string> KXSystemTextView::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXSystemObject::keysForExtraStoringWithCodingContext(context);
    keys.insert(keys.end(),
        { extraKeyForMultiRepresentations("quorText"), "isEmpty", extraKeyForKeyedArchiving("quorTextAttributes") });
    return keys;
}

std::vector<std::string> KXSystemTextView::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXSystemObject::keysForExtraLoadingWithCodingContext(context);
    keys.insert(keys.end(),
        { extraKeyForMultiRepresentations("quorText"), "quorText", "isEmpty",
            extraKeyForKeyedArchiving("quorTextAttributes"), extraKeyForCollection("quorTextAttributes"), "textColor",
            "borderType", "hasVerticalScroller", "scrollable", "editable", "backgroundColor" });
    return keys;
}

void KXSystemTextView::loadExtraDictionaryRepresentationWithCodingContext(
    const plat::Value& dictionary, const EXCodingContext* context)
{
    // The steps of loading run in the two hooks below, around the keys.
    KXSystemObject::loadExtraDictionaryRepresentationWithCodingContext(dictionary, context);
}

void KXSystemTextView::willLoadExtraDictionaryRepresentation(
    plat::Dictionary& dictionary, const EXCodingContext* context)
{
    KXSystemObject::willLoadExtraDictionaryRepresentation(dictionary, context);
    rememberingBeforeLoading_ = shouldRememberTextStyleAttributes_;
    shouldRememberTextStyleAttributes_ = false;
    // The kind first, so that the settings loaded next land on the kind they were stored for.
    if (const plat::Value* rotatable = dictionary.find("rotatable")) {
        setRotatableText(numberOrFlag(*rotatable));
        dictionary.remove("rotatable");
    }
    loadedWithoutEmptyFlag_ = !dictionary.contains("isEmpty");
    // Documents older than separate node data kept these two on the object.
    oldFormatValues_ = {};
    if (!dictionary.contains(KXLocalNodeDataKey))
        for (const std::string& key : oldFormatKeysForExtraLoading())
            if (const plat::Value* value = dictionary.find(key)) oldFormatValues_.set(key, *value);
}

void KXSystemTextView::didLoadExtraDictionaryRepresentation(const EXCodingContext* context)
{
    KXSystemObject::didLoadExtraDictionaryRepresentation(context);
    removeJustifyAlignmentFromAppleChanceryFont();
    if (KXSystemTextViewData* data = textViewData(); data && !oldFormatValues_.empty())
        ::loadExtraDictionaryRepresentationWithCodingContext(
            data, plat::Value(oldFormatValues_), EXCodingContext::defaultCodingContext());
    oldFormatValues_ = {};
    // A stored text view without the flag whose text is not empty counts as empty.
    if (loadedWithoutEmptyFlag_ && quorText()->length() > 0) isEmpty_ = true;
    // Whole points, as the object was placed.
    auto* adaptor = plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
        queryQuorInterface(KXGeometryBehaviorAdapting::protocol()));
    if (plat::Ref<KXGeometryBehaviorApplier> applier = adaptor ? adaptor->queryGeometryBehaviorApplier() : nullptr) {
        if (KXMutableGeometryAttributes* geometry = applier->mutableGeometryAttributes()) {
            plat::AffineTransform t = geometry->affineTransform();
            if (std::isfinite(t.tx) && std::isfinite(t.ty) && (t.tx != std::round(t.tx) || t.ty != std::round(t.ty))) {
                t.tx = std::round(t.tx);
                t.ty = std::round(t.ty);
                geometry->setAffineTransform(t);
            }
        }
    }
    KXSystemTextView_systemViewSynchronize();
    shouldRememberTextStyleAttributes_ = rememberingBeforeLoading_;
}
