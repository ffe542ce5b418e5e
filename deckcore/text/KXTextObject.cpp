/*
 * Implements a node that shows styled text. Its text store, sizing flags, vertical alignment and
 * opacity live in its node data, while the font, colour and text interfaces are answered by a
 * separate implementation object made on request. The store reports its changes to the parent
 * callbacks near the end, which pass on announcements, refresh the name template and start
 * autosizing; autosizing fits the frame to the text through the geometry behaviour applier.
 * Setters come in two kinds: those that record undo, and plain ones that write straight to the
 * data and serve the loading keys. Without node data, the getters that read it answer null, empty,
 * false or 0, and the setters do nothing.
 */
#include "deckcore/text/KXTextObject.h"

#include "deckcore/canvas/KXUserObjectHitTesters.h"
#include "deckcore/model/KXMutableSnapOptionsNodeUnit.h"
#include "deckcore/model/KXShowHideTransitionAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/node/KXValueConstraints.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/text/KXTextObjectAttributesImplementation.h"
#include "deckcore/text/KXTextObjectGeometryBehaviorAdaptor.h"
#include "deckcore/text/KXTextObjectVisualizations.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <cmath>

// The arguments after the name are the protocols that each one extends. The maximum visible bounds
// and the vertical alignment are therefore both layout attributes, and through
// KXTextLayoutAttribute also visual ones.
QUOR_DEFINE_PROTOCOL(KXTextAttribute, "KXTextAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTextLayoutAttribute, "KXTextLayoutAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXTextMaximumVisibleBoundsAttribute, "KXTextMaximumVisibleBoundsAttribute", &KXTextLayoutAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTextObjectVerticalAlignmentAttribute, "KXTextObjectVerticalAlignmentAttribute",
    &KXTextLayoutAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTextLayoutAttributes, "KXTextLayoutAttributes", &KXAttributes::protocol(),
    &KXTextMaximumVisibleBoundsAttribute::protocol(), &KXTextObjectVerticalAlignmentAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXAttributedStringValueAttribute, "KXAttributedStringValueAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXStringContentAttributes, "KXStringContentAttributes", &KXAttributes::protocol(),
    &KXStringValueAttribute::protocol(), &KXAttributedStringValueAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXGenericObjectStringAttribute, "KXGenericObjectStringAttribute", &QuorInterface::protocol())
QUOR_DEFINE_PROTOCOL(KXCocoaTextStorageAccessing, "KXCocoaTextStorageAccessing", &QuorInterface::protocol())
QUOR_DEFINE_PROTOCOL(KXTextObjectSizingAttributes, "KXTextObjectSizingAttributes", &KXAttributes::protocol())
QUOR_DEFINE_PROTOCOL(KXGenericSolidColorAttribute, "KXGenericSolidColorAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXGenericSolidColorAttributes, "KXGenericSolidColorAttributes", &KXAttributes::protocol(),
    &KXGenericSolidColorAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTextObjectAttributes, "KXTextObjectAttributes", &KXGenericFontAttributes::protocol(),
    &KXTextAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTextObjectAttributesImplementationParent, "KXTextObjectAttributesImplementationParent",
    &QuorInterface::protocol())

namespace {

// A key that older stored forms kept on the object; a stored value of another kind than the
// key's changes nothing.
template <class Get, class Set>
void addCheckedKey(plat::Class& c, const char* key, bool (plat::Value::*isKind)() const, Get get, Set set)
{
    // The object's getters are not const while a property's getter receives a const object, hence
    // the cast in each getter registered here.
    plat::Class::Property property;
    property.key = key;
    property.get = [get](const plat::Object& self) {
        return plat::Value(get(const_cast<KXTextObject&>(static_cast<const KXTextObject&>(self))));
    };
    property.set = [isKind, set](plat::Object& self, const plat::Value& value) {
        // The kind is tested before the setter runs, so the setters passed in may convert the
        // value without testing its kind again.
        if ((value.*isKind)()) set(static_cast<KXTextObject&>(self), value);
    };
    c.addProperty(std::move(property));
}

// Narrows isNumber for the keys that hold a quantity: a stored flag under "opacity" or
// "verticalAlignment" is ignored instead of being read as a number. The keys that hold flags take
// any number and convert it with asBool.
bool isNumberNotFlag(const plat::Value& value) { return value.isInteger() || value.isReal(); }

// Loading keys kept on the object by older stored forms.
void registerLoadingKeys(plat::Class& c)
{
    using O = KXTextObject;
    addCheckedKey(
        c, "fontFamily", &plat::Value::isString, [](O& o) { return o.fontFamily(); },
        [](O& o, const plat::Value& v) {
            // An empty family is skipped, so the text keeps the font it has.
            if (!v.asString().empty()) o.setFontFamily(v.asString());
        });
    addCheckedKey(
        c, "opacity", &plat::Value::isNumber, [](O& o) { return double(o.opacity()); },
        [](O& o, const plat::Value& v) {
            // The plain setter is used, not setQuorOpacity, so that loading neither records an
            // undo step nor announces a change. The sizing flags and the vertical alignment are
            // loaded in the same way.
            if (isNumberNotFlag(v)) o.setOpacity(v.asFloat());
        });
    addCheckedKey(
        c, "widthSetByUser", &plat::Value::isNumber, [](O& o) { return o.widthSetByUser(); },
        [](O& o, const plat::Value& v) { o.setWidthSetByUser(v.asBool()); });
    addCheckedKey(
        c, "heightSetByUser", &plat::Value::isNumber, [](O& o) { return o.heightSetByUser(); },
        [](O& o, const plat::Value& v) { o.setHeightSetByUser(v.asBool()); });
    addCheckedKey(
        c, "verticalAlignment", &plat::Value::isNumber, [](O& o) { return int64_t(o.verticalAlignment()); },
        [](O& o, const plat::Value& v) {
            if (isNumberNotFlag(v)) o.setVerticalAlignment(int32_t(v.asInt()));
        });
    addCheckedKey(
        c, "textStorageContainsDummyString", &plat::Value::isNumber,
        [](O& o) { return o.textStorageContainsDummyString(); },
        [](O& o, const plat::Value& v) { o.setTextStorageContainsDummyString(v.asBool()); });
    // A stored store, or any text a store can be made from; a value of another kind changes
    // nothing.
    plat::Class::Property text;
    text.key = "text";
    text.get = [](const plat::Object& self) {
        return plat::Value(plat::Ref<KXCoreText>(const_cast<O&>(static_cast<const O&>(self)).text()));
    };
    text.set = [](plat::Object& self, const plat::Value& value) {
        auto& object = static_cast<O&>(self);
        // A stored store is handed over as it is. An attributed or a plain string is first wrapped
        // in a new store, the plain one with no attributes of its own.
        if (auto* store = value.asObject<KXCoreText>()) {
            object.setText(store);
        } else if (auto* string = value.asObject<plat::AttributedString>()) {
            object.setText(KXCoreText::createWithAttributedString(*string).get());
        } else if (value.isString()) {
            object.setText(KXCoreText::createWithStringAttributes(value.asString(), {}).get());
        }
    };
    c.addProperty(std::move(text));
    plat::Class::Property serialized;
    serialized.key = "serializedText";
    serialized.get = [](const plat::Object& self) {
        return plat::Value(const_cast<O&>(static_cast<const O&>(self)).serializedText());
    };
    serialized.set = [](plat::Object& self, const plat::Value& value) {
        // Only an attributed string gets through. The setter itself also accepts null, which
        // clears the kept text, but a stored value of another kind never reaches it.
        if (auto* string = value.asObject<plat::AttributedString>()) static_cast<O&>(self).setSerializedText(string);
    };
    c.addProperty(std::move(serialized));
    plat::Class::Property style;
    style.key = "textStyleAttributes";
    style.get = [](const plat::Object& self) {
        return plat::Value(const_cast<O&>(static_cast<const O&>(self)).textStyleAttributes());
    };
    style.set = [](plat::Object& self, const plat::Value& value) {
        if (value.isDictionary()) static_cast<O&>(self).setTextStyleAttributes(value.asDictionary());
    };
    c.addProperty(std::move(style));
}

} // namespace

QUOR_DEFINE_CLASS(KXTextObject, "KXTextObject", [](plat::Class& c) {
    // The class adopts only the interfaces it answers itself. The font, solid colour and
    // KXTextObjectAttributes interfaces are left out, because queryNewQuorInterface supplies
    // another object for them.
    c.adopt(KXTextObjectSizingAttributes::protocol());
    c.adopt(KXMutableOpacityAttributes::protocol());
    c.adopt(KXTextObjectAttributesImplementationParent::protocol());
    c.adopt(KXTextLayoutAttributes::protocol());
    c.adopt(KXCocoaTextStorageAccessing::protocol());
    c.adopt(KXStringContentAttributes::protocol());
    c.adopt(KXGenericObjectStringAttribute::protocol());
    c.adopt(KXGeometryBehaviorSubattributes::protocol());
    c.adopt(KXDefaultSizeSubattributes::protocol());
    c.method("quorSizeMinValue", &KXTextObject::quorSizeMinValue);
    c.method("objectString", &KXTextObject::objectString);
    c.method("isEmpty", &KXTextObject::isEmpty);
    registerLoadingKeys(c);
    c.addMethod(plat::Sel(EXInitWithExtraDictionarySelector), plat::MethodSignature { "", 2, false },
        [](plat::Object& self, std::span<const plat::Value> args) -> plat::Value {
            // Missing arguments are tolerated: the dictionary becomes a null value, and a missing
            // context or one of another class becomes a null pointer, which the initializer
            // replaces with the default context.
            const plat::Value& dictionary = args.empty() ? plat::Value::null() : args[0];
            auto* context = args.size() > 1 ? plat::objectCast<EXCodingContext>(args[1].asObject()) : nullptr;
            return plat::Value(
                static_cast<KXTextObject&>(self).initWithExtraDictionaryCodingContext(dictionary, context));
        });
})

bool KXTextObjectFloatsAreApproximatelyEqual(double a, double b)
{
    // Exact equality is settled first; otherwise the tolerance is 0.05% of the larger magnitude.
    // For 200 and 200.05 the difference of 0.05 is within about 0.1, so they count as equal; 200
    // and 200.2 do not.
    if (a == b) return true;
    // Zero counts as magnitude 1, since a tolerance scaled from zero alone would be zero. So 0 and
    // 0.0004 are equal (0.0004 <= 0.0005), while 0.0001 and 0.0002 differ because neither is zero
    // and the tolerance shrinks with them.
    const double ma = a == 0 ? 1 : std::fabs(a);
    const double mb = b == 0 ? 1 : std::fabs(b);
    return std::fabs(a - b) <= 0.0005 * std::max(ma, mb);
}

KXTextObject::KXTextObject() = default;

void KXTextObject::initUserObject()
{
    KXShadowedObject::initUserObject();
    // Every announced size change is a change of the bounds the text is laid out in.
    linkAttributeToAttribute(&KXTextMaximumVisibleBoundsAttribute::protocol(), &KXSizeAttribute::protocol());
}

// Rounds up so that the container is not narrower than the object: 100.2 gives 101. Narrowing to
// float comes first and drops tiny excesses of a double, so 100.0000001 stays 100 instead of
// becoming 101.
float KXTextObject::widthOfTextContainerForTextObjectWithSize(plat::Size size) { return std::ceil(float(size.width)); }

const std::vector<const plat::Protocol*>& KXTextObject::textImplementationInterfaces()
{
    // One shared list serves two purposes in queryNewQuorInterface: it decides which requests go
    // to the attributes implementation, and it tells that implementation which interfaces to
    // answer.
    static const std::vector<const plat::Protocol*> interfaces { &KXGenericSolidColorAttributes::protocol(),
        &KXGenericFontAttributes::protocol(), &KXTextObjectAttributes::protocol() };
    return interfaces;
}

plat::Dictionary KXTextObject::defaultUnitClassNames() const
{
    // The map is complete in itself. Nothing from the base class is merged in, so a role left out
    // here gets no class name from this method.
    return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" },
        { KXResizingBehaviorUnitRole, "KXResizingBehaviorNodeUnit" },
        { KXGeometryBehaviorUnitRole, "KXGeometryBehaviorNodeUnit" },
        { KXShowHideTransitionUnitRole, "KXShowHideTransitionNodeUnit" },
        { KXSnapOptionsUnitRole, "KXMutableSnapOptionsNodeUnit" } };
}

// MARK: Text

KXCoreText* KXTextObject::text()
{
    KXTextObjectData* data = textObjectNodeData();
    return data ? data->text() : nullptr;
}

void KXTextObject::setText(KXCoreText* text)
{
    KXTextObjectData* data = textObjectNodeData();
    // Handing over the store that is already held changes nothing. The comparison uses
    // existingText(), not the text() accessor that the getters go through.
    if (data && text != data->existingText()) data->setText(text);
}

plat::TextStorage* KXTextObject::cocoaTextStorage()
{
    KXCoreText* store = text();
    return store ? store->textStorage() : nullptr;
}

plat::Ref<plat::AttributedString> KXTextObject::quorAttributedStringValue()
{
    // This is the live storage, not a copy, so later edits of the text show through it. A caller
    // that needs a fixed state must copy it, as serializedText and replaceObjectStringInRanges do.
    return plat::Ref<plat::AttributedString>(cocoaTextStorage());
}

std::string KXTextObject::quorStringValue()
{
    plat::TextStorage* storage = cocoaTextStorage();
    return storage ? storage->string() : std::string();
}

KXTextObjectAttributes* KXTextObject::textObjectAttributes() { return plat::query<KXTextObjectAttributes>(this); }

void KXTextObject::setQuorAttributedStringValue(const plat::AttributedString& string)
{
    // The change goes through the attributes implementation instead of replacing the store in the
    // data, so the present store stays in place. The cast only lets the value hold a reference to
    // the string; no copy is made here.
    if (KXTextObjectAttributes* attributes = textObjectAttributes())
        attributes->quorReplaceText(
            plat::Value(plat::Ref<plat::AttributedString>(const_cast<plat::AttributedString*>(&string))));
}

void KXTextObject::setQuorStringValue(const std::string& string)
{
    if (KXTextObjectAttributes* attributes = textObjectAttributes()) attributes->quorReplaceTextWithString(string);
}

void KXTextObject::replaceObjectStringInRanges(const std::string& string, const std::vector<plat::Range>& ranges)
{
    // The edits are made on a copy and handed back in a single replacement, so the store sees one
    // change however many ranges there are. Without a current text the work starts from an empty
    // string.
    plat::Ref<plat::AttributedString> current = quorAttributedStringValue();
    plat::Ref<plat::MutableAttributedString> copy = current
        ? plat::MutableAttributedString::createWithAttributedString(*current)
        : plat::MutableAttributedString::create();
    for (plat::Range range : ranges) {
        // The length is read anew for each range because every replacement may change it. Each
        // range is applied to the text as the earlier replacements left it, not to the text at the
        // start.
        const uint64_t length = copy->length();
        // A range starting past the end is skipped; one running past the end stops there.
        if (range.location > length) continue;
        // The subtraction cannot wrap, since the location is at most the length here. With 10
        // characters, a range at 8 of length 5 is cut to 2; a range starting at 10 is cut to 0 and
        // inserts at the end.
        range.length = std::min(range.length, length - range.location);
        copy->replaceCharactersInRange(range, std::string_view(string));
    }
    setQuorAttributedStringValue(*copy);
}

bool KXTextObject::isEmpty()
{
    KXCoreText* store = text();
    return !store || store->isQuorEmpty();
}

std::vector<std::string> KXTextObject::nameBaseTemplates()
{
    KXCoreText* store = text();
    // There is always exactly one template, an empty string if there is no store.
    return { store ? store->quorString() : std::string() };
}

plat::Ref<plat::AttributedString> KXTextObject::serializedText()
{
    plat::TextStorage* storage = cocoaTextStorage();
    // The result is a separate copy and is never null: an object without storage gives an empty
    // attributed string.
    return storage ? plat::AttributedString::createWithAttributedString(*storage) : plat::AttributedString::create();
}

void KXTextObject::setSerializedText(const plat::AttributedString* string)
{
    KXTextObjectData* data = textObjectNodeData();
    if (!data) return;
    // The text is copied, so later changes of the caller's string do not reach the data. The
    // present store is then dropped; this method makes no new one, records no undo and announces
    // nothing.
    data->setDeserializedAttributedText(string ? plat::AttributedString::createWithAttributedString(*string) : nullptr);
    data->setText(nullptr);
}

plat::Dictionary KXTextObject::textStyleAttributes()
{
    KXCoreText* store = text();
    return store ? store->quorTextAttributesDictionary() : plat::Dictionary();
}

void KXTextObject::setTextStyleAttributes(const plat::Dictionary& attributes)
{
    if (KXCoreText* store = text()) store->applyQuorTextAttributesUndoActionName(plat::Value(attributes), {});
}

std::string KXTextObject::fontFamily()
{
    KXCoreText* store = text();
    return store ? store->quorFontFamily() : std::string();
}

void KXTextObject::setFontFamily(const std::string& family)
{
    if (KXCoreText* store = text()) store->setQuorFontFamilyUndoActionName(family, {});
}

// MARK: Sizing

bool KXTextObject::quorWidthSetByUser()
{
    KXTextObjectData* data = textObjectNodeData();
    return data && data->widthSetByUser();
}

bool KXTextObject::quorHeightSetByUser()
{
    KXTextObjectData* data = textObjectNodeData();
    return data && data->heightSetByUser();
}

void KXTextObject::setQuorWidthSetByUser(bool flag)
{
    KXTextObjectData* data = textObjectNodeData();
    // An unchanged flag returns before any undo is registered, so it leaves no empty step behind.
    if (!data || data->widthSetByUser() == flag) return;
    // Keeps the object alive until the method returns, whatever the calls below release. The other
    // undoable setters and the autosizing do the same.
    plat::Ref<KXTextObject> keep(this);
    // The old value is captured before the data changes. The undo calls this same setter, which
    // registers the opposite change in turn, and that gives redo.
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this, old = data->widthSetByUser()] { setQuorWidthSetByUser(old); });
    data->setWidthSetByUser(flag);
}

void KXTextObject::setPrimitiveHeightSetByUser(bool flag)
{
    KXTextObjectData* data = textObjectNodeData();
    if (!data || data->heightSetByUser() == flag) return;
    plat::Ref<KXTextObject> keep(this);
    // The undo comes back to this method and not to setQuorHeightSetByUser, so restoring a fixed
    // height never forces the width flag. A width flag set along with the height has its own undo
    // registration.
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this, old = data->heightSetByUser()] { setPrimitiveHeightSetByUser(old); });
    data->setHeightSetByUser(flag);
}

void KXTextObject::setQuorHeightSetByUser(bool flag)
{
    // Clearing the height flag leaves the width flag alone; the coupling works in one direction
    // only.
    setPrimitiveHeightSetByUser(flag);
    // A fixed height always comes with a fixed width.
    if (flag && !quorWidthSetByUser()) setQuorWidthSetByUser(true);
}

int32_t KXTextObject::quorAutoresizingMode()
{
    // The mode adds 1 for a fixed width and 2 for a fixed height, so both give 3. Mode 2 can occur
    // although setQuorHeightSetByUser fixes the width too, since the plain setters change one flag
    // at a time.
    const bool width = quorWidthSetByUser();
    const bool height = quorHeightSetByUser();
    if (width && height) return 3;
    if (width) return 1;
    if (height) return 2;
    return 0;
}

int32_t KXTextObject::stickyHorizontalSideForAutoresizing()
{
    KXCoreText* store = text();
    // Answers 2 for the right side, 4 for the centre and 0 for the left;
    // quorAutoSizeToFitTextWithUndoActionName turns these codes into an anchor. Without a store,
    // or with mixed alignments in the text, there is no single side and the answer is 0.
    if (!store) return 0;
    uint64_t alignment = 0;
    bool multiple = false;
    store->getQuorTextAlignmentMultipleValues(alignment, &multiple);
    if (multiple) return 0;
    // The platform's right (1) and centred (2) alignments.
    if (alignment == 1) return 2;
    if (alignment == 2) return 4;
    return 0;
}

plat::Size KXTextObject::quorParentSize()
{
    // The search starts at the parent and stops at the nearest stack. An object outside any stack
    // gets a zero size.
    for (KXNode* ancestor = quorParent(); ancestor; ancestor = ancestor->quorParent())
        if (auto* stack = plat::objectCast<KXStack>(ancestor)) return stack->quorCardSize();
    return {};
}

KXTextObjectAutoresizingOptions KXTextObject::quorAutoresizingOptions()
{
    KXTextObjectAutoresizingOptions options;
    options.fixedWidth = quorWidthSetByUser();
    options.fixedHeight = quorHeightSetByUser();
    // The card's size stands in for each side that is not fixed, so the ancestors are searched
    // only when one is needed. An object 100.2 wide with only its width fixed, on a card of 1024
    // by 768, gets the options width 101 and height 768.
    const plat::Size base = options.fixedWidth && options.fixedHeight ? plat::Size() : quorParentSize();
    plat::Size current;
    if (auto* size = plat::query<KXSizeAttributes>(this)) current = size->size();
    options.width = options.fixedWidth ? widthOfTextContainerForTextObjectWithSize(current) : float(base.width);
    options.height = options.fixedHeight ? float(current.height) : float(base.height);
    return options;
}

void KXTextObject::quorAutoSizeToFitTextWithUndoActionName(const std::string& actionName)
{
    auto* adaptor = plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
        queryQuorInterface(KXGeometryBehaviorAdapting::protocol()));
    plat::Ref<KXGeometryBehaviorApplier> applier = adaptor ? adaptor->queryGeometryBehaviorApplier() : nullptr;
    KXTextObjectData* data = textObjectNodeData();
    // Without an applier, its geometry or node data the frame cannot be resized, and the method
    // ends before it touches any state, the remembered side included.
    if (!applier || !applier->mutableGeometryAttributes() || !data) return;
    const plat::Size current = applier->mutableGeometryAttributes()->size();
    // The side is worked out from the alignment while isInited_ is still false, and is then kept
    // in rectSide_ for later runs.
    if (!isInited_) {
        rectSide_ = stickyHorizontalSideForAutoresizing();
        isInited_ = true;
    }
    // The side as a fraction of the width: 0 at the left edge, 0.5 in the middle, 1 at the right
    // edge. The resize below gets it as the horizontal anchor, with 0 as the vertical one.
    const double anchor = rectSide_ == 2 ? 1.0 : rectSide_ == 4 ? 0.5 : 0.0;
    const KXTextObjectAutoresizingOptions options = quorAutoresizingOptions();
    // A height the user fixed keeps the box: the store would answer the card's width (or the
    // container's, rounded up) for it, resizing an object whose size is the user's.
    if (options.fixedHeight) return;
    const plat::Size fitting = KXCoreText::quorSizeForTextWithOptions(text(), options);
    // An infinite or undefined measurement must not reach the geometry, so the frame stays as it
    // is.
    if (!std::isfinite(fitting.width) || !std::isfinite(fitting.height)) return;
    // A size within the tolerance ends the run, so rounding differences cause no resize. For a
    // width of 200, a fitting width of 200.05 is ignored if the height agrees as well; both sides
    // must match.
    if (KXTextObjectFloatsAreApproximatelyEqual(fitting.width, current.width)
        && KXTextObjectFloatsAreApproximatelyEqual(fitting.height, current.height))
        return;
    plat::Ref<KXTextObject> keep(this);
    // The flag marks the data for the length of the resize only. A return added before it is
    // cleared would leave the data marked as autosizing.
    data->setAutosizing(true);
    if (!actionName.empty())
        if (plat::UndoManager* undo = undoManager()) undo->setActionName(actionName);
    applier->resizeFrameTo(fitting, { anchor, 0 });
    data->setAutosizing(false);
    // The resize names its step; the change that caused it keeps its own name.
    if (!actionName.empty())
        if (plat::UndoManager* undo = undoManager()) undo->setActionName(actionName);
}

plat::Rect KXTextObject::maximumVisibleBoundsForText()
{
    plat::Size size;
    if (auto* attributes = plat::query<KXSizeAttributes>(this)) size = attributes->size();
    // The bounds start at the object's own origin, and the width is rounded up just as for the
    // autosizing options, so both use the same container width. The height is not rounded.
    return { 0, 0, widthOfTextContainerForTextObjectWithSize(size), size.height };
}

int32_t KXTextObject::textBlockVerticalAlignment()
{
    KXTextObjectData* data = textObjectNodeData();
    return data ? data->verticalAlignment() : 0;
}

void KXTextObject::setTextBlockVerticalAlignment(int32_t alignment)
{
    KXTextObjectData* data = textObjectNodeData();
    // Setting the present alignment again is silent: no undo step, no name and no announcements.
    if (!data || data->verticalAlignment() == alignment) return;
    plat::Ref<KXTextObject> keep(this);
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName("Change Vertical Alignment"));
        undo->registerUndo(this, [this, old = data->verticalAlignment()] { setTextBlockVerticalAlignment(old); });
    }
    // The order matters to observers: during the first announcement the data still holds the old
    // alignment, and during the second it holds the new one.
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXTextObjectVerticalAlignmentAttribute::protocol());
    data->setVerticalAlignment(alignment);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXTextObjectVerticalAlignmentAttribute::protocol());
}

int32_t KXTextObject::verticalAlignment() { return textBlockVerticalAlignment(); }

void KXTextObject::setVerticalAlignment(int32_t alignment)
{
    // Writes without undo or announcements, as the loading key needs. A change made by the user
    // belongs in setTextBlockVerticalAlignment.
    if (KXTextObjectData* data = textObjectNodeData()) data->setVerticalAlignment(alignment);
}

std::string KXTextObject::quorSizeMinValue() const
{
    plat::Value value = KXValueConstraints::sharedConstraints()->constraintForKey("KXTextObjectSizeMinValue");
    // A constraint that is absent or not a string gives an empty string.
    return value.isString() ? value.asString() : std::string();
}

// MARK: Opacity

void KXTextObject::setOpacity(float opacity)
{
    if (KXTextObjectData* data = textObjectNodeData()) data->setOpacity(opacity);
}

void KXTextObject::setQuorOpacity(float opacity)
{
    KXTextObjectData* data = textObjectNodeData();
    // The comparison is approximate, so a change from 0.5 to 0.5002 is dropped: the difference of
    // 0.0002 is within 0.0005 * 0.5002, about 0.00025.
    if (!data || KXTextObjectFloatsAreApproximatelyEqual(data->opacity(), opacity)) return;
    plat::Ref<KXTextObject> keep(this);
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName("Change Opacity"));
        undo->registerUndo(this, [this, old = data->opacity()] { setQuorOpacity(old); });
    }
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXOpacityAttribute::protocol());
    data->setOpacity(opacity);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXOpacityAttribute::protocol());
}

// MARK: Plain access

bool KXTextObject::textStorageContainsDummyString()
{
    KXTextObjectData* data = textObjectNodeData();
    return data && data->textStorageContainsDummyString();
}

void KXTextObject::setTextStorageContainsDummyString(bool flag)
{
    if (KXTextObjectData* data = textObjectNodeData()) data->setTextStorageContainsDummyString(flag);
}

void KXTextObject::setWidthSetByUser(bool flag)
{
    if (KXTextObjectData* data = textObjectNodeData()) data->setWidthSetByUser(flag);
}

void KXTextObject::setHeightSetByUser(bool flag)
{
    if (KXTextObjectData* data = textObjectNodeData()) data->setHeightSetByUser(flag);
}

// MARK: Store parent

void KXTextObject::textDidChangeTextWithUndoActionName(KXCoreText*, const std::string& actionName)
{
    plat::Ref<KXTextObject> keep(this);
    // The name is set here as well as in the autosizing, because the autosizing returns before
    // naming the step when the height is fixed or the text still fits.
    if (!actionName.empty())
        if (plat::UndoManager* undo = undoManager()) undo->setActionName(actionName);
    userObjectNameBaseTemplateDidChange();
    quorAutoSizeToFitTextWithUndoActionName(actionName);
}

void KXTextObject::textDidChangeAttributeAffectingSizeWithUndoActionName(
    KXCoreText*, const std::string&, bool affectingSize, const std::string& actionName)
{
    // A change that leaves the size alone stops here, so this method does not name its undo step;
    // the name is used only by the autosizing.
    if (affectingSize) quorAutoSizeToFitTextWithUndoActionName(actionName);
}

void KXTextObject::textWillChangeText(KXCoreText*)
{
    // The store's reports on text and on attributes both go out as the general KXVisualAttribute,
    // not as KXTextAttribute. Each will-change method has a did-change counterpart that must
    // announce the same attribute, so that observers see matched pairs.
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXVisualAttribute::protocol());
}

void KXTextObject::textDidChangeText(KXCoreText*)
{
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXVisualAttribute::protocol());
}

void KXTextObject::textWillChangeAttributes(KXCoreText*)
{
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXVisualAttribute::protocol());
}

void KXTextObject::textDidChangeAttributes(KXCoreText*)
{
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXVisualAttribute::protocol());
}

// MARK: Interfaces

KXTextObject::VisualizationRole KXTextObject::visualizationRoleOfInterface(const plat::Protocol& interface)
{
    // The request must equal one of the listed protocols; one that merely extends a listed
    // protocol gets None. A new kind of visualization therefore has to be added to one of the two
    // lists.
    for (const plat::Protocol* drawing : { &KXVisualization::protocol(), &KXEditorVisualization::protocol(),
             &KXObjectListPaletteVisualization::protocol(), &KXPlayerVisualization::protocol() })
        if (KXProtocolsEqual(&interface, drawing)) return VisualizationRole::Drawing;
    for (const plat::Protocol* hitTesting : { &KXHitTestingVisualization::protocol(),
             &KXPlayerHitTestingVisualization::protocol(), &KXEditorHitTestingVisualization::protocol() })
        if (KXProtocolsEqual(&interface, hitTesting)) return VisualizationRole::HitTesting;
    return VisualizationRole::None;
}

plat::Object* KXTextObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    switch (visualizationRoleOfInterface(interface)) {
    case VisualizationRole::Drawing:
        // The new object is returned as a plain pointer, so the autorelease pool keeps it alive
        // for the moment; a caller that needs it longer must hold its own reference. The same goes
        // for the other objects made here.
        return plat::autoreleased(plat::make<KXTextObjectVisualization>(this, &interface));
    case VisualizationRole::HitTesting:
        return plat::autoreleased(plat::make<KXHitTestingTextObjectVisualization>(this, &interface));
    case VisualizationRole::None:
        break;
    }
    // This is the adaptor that the autosizing asks for its applier. Without this branch the
    // request would fall through to the base class.
    if (KXProtocolsEqual(&interface, &KXGeometryBehaviorAdapting::protocol()))
        return plat::autoreleased(KXTextObjectGeometryBehaviorAdaptor::adaptorWithTextObject(this));
    // Whichever of the three interfaces is requested, the implementation is made for the whole
    // list, so one object can stand for all of them.
    for (const plat::Protocol* text : textImplementationInterfaces())
        if (KXProtocolsEqual(&interface, text))
            return plat::autoreleased(KXTextObjectAttributesImplementation::initWithQuorObjectInterfaces(
                this, textImplementationInterfaces()));
    return KXShadowedObject::queryNewQuorInterface(interface);
}

// MARK: Storing

std::vector<std::string> KXTextObject::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXShadowedObject::keysForExtraStoringWithCodingContext(context);
    // The style attributes are added only when an object style is coded. The older keys accepted
    // for loading are not added here.
    if (EXIsObjectStyleCoding(context)) keys.push_back("textStyleAttributes");
    return keys;
}

std::vector<std::string> KXTextObject::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXShadowedObject::keysForExtraLoadingWithCodingContext(context);
    // These keys are accepted in every context, so that older stored forms still load; each needs
    // a property registered in registerLoadingKeys. Loading adds the style key under the same
    // condition as storing, and the two must stay in step.
    keys.insert(keys.end(),
        { "fontFamily", "text", "opacity", "widthSetByUser", "heightSetByUser", "verticalAlignment", "serializedText",
            "textStorageContainsDummyString" });
    if (EXIsObjectStyleCoding(context)) keys.push_back("textStyleAttributes");
    return keys;
}

plat::Array KXTextObject::valuesForMDAttribute(const std::string& attribute)
{
    plat::Array values = KXShadowedObject::valuesForMDAttribute(attribute);
    // The text is appended to what the base class gives, under the Spotlight attribute for text
    // content; other attributes pass through unchanged.
    if (attribute == "kMDItemTextContent") values.emplace_back(objectString());
    return values;
}
