/*
 * Builds text-view objects and carries out their text operations, by passing nearly all of them to
 * one KXText that the object makes on demand and owns. Changes run inward from a setter to that
 * text, with change announcements around the colour and attribute changes. Many style setters then
 * copy the resulting style into a process-wide provider, and `defaultObject` reads it back to
 * style the next new object. The `shouldRememberTextStyleAttributes_` flag gates that copying, so
 * setup code has to switch it off before calling the setters. Text setters that replace the whole
 * text for a caller also search it for links.
 */
#include "deckcore/text/KXSystemTextView.h"

#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXUserObjectDefaultAttributesProvider.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXGenericGeometryBehaviorAdaptor.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/node/KXNodeData.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/node/KXValueConstraints.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/text/KXInteractiveTextViewObject.h"
#include "deckcore/text/KXSystemTextViewRenderLayer.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "deckcore/util/text/NSAttributedString+KXExtensions.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/Font.h"

#include <algorithm>
#include <cmath>

// The parent protocol sorts the attributes: selectable, scrollable, scroll direction and font
// descend from plain KXAttribute, while the other single attributes here descend from
// KXVisualAttribute. KXSystemTextViewAttributes gathers them all, so the class below adopts that
// one protocol instead of each attribute by itself.
QUOR_DEFINE_PROTOCOL(KXSystemTextViewAttribute, "KXSystemTextViewAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemTextViewBorderTypeAttribute, "KXSystemTextViewBorderTypeAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemTextViewScrollBarControlSizeAttribute, "KXSystemTextViewScrollBarControlSizeAttribute",
    &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemTextViewSelectableAttribute, "KXSystemTextViewSelectableAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemTextViewVerticalScrollerVisibilityAttribute,
    "KXSystemTextViewVerticalScrollerVisibilityAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemTextViewScrollableAttribute, "KXSystemTextViewScrollableAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemTextViewScrollDirectionAttribute, "KXSystemTextViewScrollDirectionAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemTextViewVerticalScrollPositionAttribute, "KXSystemTextViewVerticalScrollPositionAttribute",
    &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemTextViewHorizontalScrollPostionAttribute,
    "KXSystemTextViewHorizontalScrollPostionAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemTextViewSelectedRangeAttribute, "KXSystemTextViewSelectedRangeAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemTextViewTypeAttribute, "KXSystemTextViewTypeAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemTextViewFontAttribute, "KXSystemTextViewFontAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemTextViewAttributes, "KXSystemTextViewAttributes", &KXAttributes::protocol(),
    &KXTextAttributes::protocol(), &KXSystemTextViewAttribute::protocol(),
    &KXSystemTextViewBorderTypeAttribute::protocol(), &KXSystemTextViewScrollBarControlSizeAttribute::protocol(),
    &KXSystemTextViewSelectableAttribute::protocol(), &KXSystemEditableAttribute::protocol(),
    &KXSystemTransparencyAttribute::protocol(), &KXSystemTextViewVerticalScrollerVisibilityAttribute::protocol(),
    &KXSystemTextViewScrollableAttribute::protocol(), &KXSystemTextViewScrollDirectionAttribute::protocol(),
    &KXSystemTextViewVerticalScrollPositionAttribute::protocol(),
    &KXSystemTextViewHorizontalScrollPostionAttribute::protocol(), &KXSystemTextViewSelectedRangeAttribute::protocol(),
    &KXSystemTextViewTypeAttribute::protocol(), &KXSystemTextViewFontAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemTextViewExportAttributes, "KXSystemTextViewExportAttributes", &QuorInterface::protocol())

QUOR_DEFINE_CLASS(KXSystemTextViewAttributesSharedProvider, "KXSystemTextViewAttributesSharedProvider")
QUOR_DEFINE_CLASS(KXSystemTextView, "KXSystemTextView", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXSystemTextView(); });
    c.adopt(KXSystemTextViewAttributes::protocol());
    c.adopt(KXSystemTextViewFontTraitsAttributes::protocol());
    c.adopt(KXDefaultSizeSubattributes::protocol());
    c.adopt(KXNodePrimarySetup::protocol());
    c.adopt(KXSystemTextViewExportAttributes::protocol());
    c.adopt(KXStringValueAttribute::protocol());
    KXSystemTextView::registerStoredKeys(c);
})

KXSystemTextViewAttributesSharedProvider*
KXSystemTextViewAttributesSharedProvider::systemTextViewAttributesSharedProvider()
{
    // Leaked on purpose: the static pointer keeps the provider alive until the process ends, so
    // callers may hold the returned raw pointer and need not release it.
    static KXSystemTextViewAttributesSharedProvider* shared
        = plat::make<KXSystemTextViewAttributesSharedProvider>().leak();
    return shared;
}

// MARK: Creation

KXSystemTextView::KXSystemTextView() = default;

// The text, the notification centre and the view manager each know this object by a plain back
// reference, so each one is cut here before the members are released.
KXSystemTextView::~KXSystemTextView()
{
    // The text is reference counted and may be held elsewhere too. With its owner cleared, a later
    // change to it does not call back into a destroyed object.
    if (textObject_) textObject_->setOwner(nullptr);
    // The live view's notifications and the view manager's calls end with the object.
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    if (viewManager_) viewManager_->setDelegate(nullptr);
}

// Puts a new object into its starting state: the base is set up first, then the attribute links
// are made, and remembering is off until the end.
void KXSystemTextView::initUserObject()
{
    KXSystemObject::initUserObject();
    isEmpty_ = true;
    // Nothing that runs during the setup may overwrite the style shared by the whole process. The
    // last line of the method turns remembering on for ordinary use.
    shouldRememberTextStyleAttributes_ = false;
    // Drawings of the view follow what the view shows.
    for (const plat::Protocol* attribute : { &KXSystemTextViewVerticalScrollPositionAttribute::protocol(),
             &KXSystemTextViewHorizontalScrollPostionAttribute::protocol(), &KXBaseTextAttribute::protocol(),
             &KXSystemTextViewBorderTypeAttribute::protocol(),
             &KXSystemTextViewScrollBarControlSizeAttribute::protocol(),
             &KXSystemTextViewSelectableAttribute::protocol(),
             &KXSystemTextViewVerticalScrollerVisibilityAttribute::protocol(),
             &KXSystemTextViewSelectedRangeAttribute::protocol() })
        linkAttributeToAttribute(&KXSystemViewAttribute::protocol(), attribute);
    // The editor's selection handles change with the kind.
    linkAttributeToAttribute(
        &KXSelectionKnobsProviderAttribute::protocol(), &KXSystemTextViewTypeAttribute::protocol());
    shouldRememberTextStyleAttributes_ = true;
}

// Sets the fixed defaults first and then lays the style over them in one dictionary. Within that
// dictionary the remembered attributes win over the default font. Returns null when the base makes
// no object.
plat::Ref<KXSystemTextView> KXSystemTextView::defaultObject()
{
    plat::Ref<KXSystemTextView> object = KXUserObject::defaultObject<KXSystemTextView>();
    if (!object) return nullptr;
    // No view is made while the new object is set up: it has no size yet.
    KXTextViewCreationSuspension noViews;
    // The alignment and character spacing setters below end in `rememberTextStyleAttributes`. With
    // the flag on, setting alignment 0 would already replace the remembered style with this
    // half-made object's, before it is read a few lines further down.
    object->shouldRememberTextStyleAttributes_ = false;
    object->setQuorPlainText("");
    object->setQuorAlignment(0);
    object->setQuorName(KXUserObjectDefaultAttributesProvider::defaultNameForNewlyCreatedTextView());
    object->setRotatableText(true);

    // The style last remembered, over the default font of new rotatable texts.
    plat::Dictionary style;
    // Without a default font the dictionary starts empty, and the object keeps whatever font its
    // text has by itself.
    if (plat::Ref<plat::Font> font
        = KXUserObjectDefaultAttributesProvider::defaultFontForNewlyCreatedRotatableTextObjects())
        style.set(plat::FontAttributeName, plat::Value(font));
    KXSystemTextViewAttributesSharedProvider* shared
        = KXSystemTextViewAttributesSharedProvider::systemTextViewAttributesSharedProvider();
    // This is a reference into the provider and not a copy, so it shows any change made to the
    // shared style while it is in use. That is one more reason for remembering to stay off until
    // the style has been applied.
    const plat::Dictionary& remembered = shared->sharedSystemTextViewAttributes();
    if (!remembered.empty()) {
        // Only these names and the shadow are carried over. Anything else in the remembered
        // dictionary is left behind, and a name that is missing from it leaves the entry already
        // in `style`, such as the default font.
        for (const char* name : { plat::FontAttributeName, plat::UnderlineStyleAttributeName,
                 plat::ParagraphStyleAttributeName, plat::ForegroundColorAttributeName })
            if (const plat::Value* value = remembered.find(name)) style.set(name, *value);
        if (const plat::Value* shadow = remembered.find(plat::ShadowAttributeName))
            style.set(plat::ShadowAttributeName, *shadow);
        else
            style.remove(plat::ShadowAttributeName);
    }
    // Applying the whole dictionary at once gives one will-change and did-change pair for the
    // text, where separate setters would each act on their own.
    object->applyQuorTextAttributesDictionary(style);
    // The character spacing travels beside the dictionary, as its own number in the provider, so
    // it needs its own call. It is 0 until some text view has remembered another value.
    object->setQuorSpaceBetweenCharacters(shared->spaceBetweenCharacters());
    // From here on, style changes made to the new object become the style of the next one.
    object->shouldRememberTextStyleAttributes_ = true;
    return object;
}

const plat::Class& KXSystemTextView::nodeDataClass() const { return KXSystemTextViewData::classObject(); }

// The cast gives null when the node data is missing or of another class, so callers have to be
// ready for that.
KXSystemTextViewData* KXSystemTextView::textViewData() { return plat::objectCast<KXSystemTextViewData>(nodeData()); }

plat::Dictionary KXSystemTextView::defaultUnitClassNames() const
{
    plat::Dictionary units = KXSystemObject::defaultUnitClassNames();
    units.set("HypertextLinks Container Unit", plat::Value("KXHypertextLinksContainerNodeUnit"));
    units.set("Snap Options Unit", plat::Value("KXMutableSnapOptionsNodeUnit"));
    return units;
}

const std::set<const plat::Protocol*>& KXSystemTextView::textImplementationInterfaces()
{
    static const std::set<const plat::Protocol*> interfaces { &KXSystemTextViewAttributes::protocol(),
        &KXSystemTextViewFontTraitsAttributes::protocol() };
    return interfaces;
}

// Takes over the text of the object this one was created from. It writes straight to the KXText,
// so neither the length limit of the delegate nor the link search runs on the copied text.
void KXSystemTextView::postProcessAfterCreationFromGroupObject(KXConcreteCardObject* source)
{
    auto* peer = plat::objectCast<KXSystemTextView>(source);
    // A source of another class has no text to give, and copying from itself would only set the
    // same text again.
    if (peer && peer != this) textObject()->setQuorText(*peer->quorText());
}

// The pointer stays owned by this object, so a caller that keeps it beyond the object's life needs
// its own reference. Creating the text passes `this` as its owner, which the destructor undoes.
KXText* KXSystemTextView::textObject()
{
    if (!textObject_) textObject_ = KXText::create(this);
    return textObject_.get();
}

// MARK: Constants

KXTextObjectAutoresizingOptions KXSystemTextView::quorAutoresizingOptions()
{
    auto* size = plat::query<KXSizeAttributes>(this);
    const plat::Size s = size ? size->size() : plat::Size {};
    KXTextObjectAutoresizingOptions options;
    // Only the width is rounded up: a size of 88.3 by 40.5 gives 89 by 40.5. A width that is
    // infinite or not a number is passed through as it is. With no size attributes both sides are
    // 0.
    options.width = float(std::isfinite(s.width) ? std::ceil(s.width) : s.width);
    options.height = float(s.height);
    return options;
}

// Translates the alignment numbers into side numbers, which are not the same: alignment 1 gives 2
// and alignment 2 gives 4. Left (0), justified (3) and anything unknown fall to 0.
int64_t KXSystemTextView::stickyHorizontalSideForAutoresizing()
{
    switch (quorAlignment()) {
    case 1: // right
        return 2;
    case 2: // centre
        return 4;
    default:
        return 0;
    }
}
// The three kind tests are const while `isRotatableText` is not, hence the cast. They depend on
// the kind of the text alone, unlike the three below, which also ask the base and the editing
// flags.
bool KXSystemTextView::canFlipHorizontally() const { return const_cast<KXSystemTextView*>(this)->isRotatableText(); }
bool KXSystemTextView::canFlipVertically() const { return const_cast<KXSystemTextView*>(this)->isRotatableText(); }
bool KXSystemTextView::canRotate() const { return const_cast<KXSystemTextView*>(this)->isRotatableText(); }
// Either flag is enough to refuse: a text that can be selected but not edited still cannot be
// dragged, resized or rotated by this rule.
bool KXSystemTextView::canBeDraggable() { return KXSystemObject::canBeDraggable() && !isEditable() && !isSelectable(); }
bool KXSystemTextView::canBeResizable() { return KXSystemObject::canBeResizable() && !isEditable() && !isSelectable(); }
bool KXSystemTextView::canBeRotatable() { return KXSystemObject::canBeRotatable() && !isEditable() && !isSelectable(); }
// The choice follows the current scroller setting, so the key, and with it the minimum size, can
// change during the object's life. Ask again after switching the scroller.
const char* KXSystemTextView::quorSizeMinValueKey()
{
    return hasVerticalScroller() ? "KXSystemTextViewWithVerticalScrollerSizeMinValue" : "KXSystemTextViewSizeMinValue";
}

// A constraint that is absent or not a string comes back as an empty string, which callers must
// tell apart from a size.
std::string KXSystemTextView::quorSizeMinValue()
{
    const plat::Value value = KXValueConstraints::sharedConstraints()->constraintForKey(quorSizeMinValueKey());
    return value.isString() ? value.asString() : std::string();
}
std::vector<std::string> KXSystemTextView::nameBaseTemplates() { return { quorName() }; }

// MARK: Interfaces

plat::Object* KXSystemTextView::queryNewQuorInterface(const plat::Protocol& interface)
{
    // The editor shows the placeholder of an empty text view; the plain, palette and player
    // drawings show the live view.
    if (KXProtocolsEqual(&interface, &KXEditorVisualization::protocol()))
        return plat::autoreleased(plat::make<KXSystemTextViewVisualization>(this, &interface, true));
    for (const plat::Protocol* live : { &KXVisualization::protocol(), &KXObjectListPaletteVisualization::protocol(),
             &KXPlayerVisualization::protocol() })
        if (KXProtocolsEqual(&interface, live))
            return plat::autoreleased(plat::make<KXSystemTextViewVisualization>(this, &interface, false));
    // Protocols not matched above are left to the base. The comparisons above come first so that
    // this class's drawings win over any the base would offer for the same protocols.
    return KXSystemObject::queryNewQuorInterface(interface);
}

plat::Object* KXSystemTextView::queryInteractivePlayerItem()
{
    return plat::autoreleased(plat::make<KXInteractiveTextViewObject>(this));
}

// MARK: Text

plat::Ref<plat::AttributedString> KXSystemTextView::quorText() { return textObject()->quorText(); }
std::string KXSystemTextView::quorPlainText() { return textObject()->quorPlainText(); }
std::string KXSystemTextView::quorStringValue() { return textObject()->quorString(); }
// Replaces the text in one of two ways, depending on whether anything is left in it, and then
// brings the empty flag in line with the text it was given.
void KXSystemTextView::setQuorTextFromLiveView(const plat::AttributedString& text)
{
    // Changing the text calls out to its owner and to observers, and one of them could drop the
    // last reference to this object. The local reference keeps it alive until the method returns;
    // the other setters that do this have the same reason.
    plat::Ref<KXSystemTextView> keep(this);
    // Read before the text is replaced, since afterwards the old style could no longer be asked
    // for.
    const plat::Dictionary typing = quorTextAttributes();
    // An empty text also takes this branch when there is no typing style worth keeping, because
    // the attributes equal the null set.
    if (text.length() > 0 || typing == quorNullAttributes()) {
        plat::Ref<plat::AttributedString> taken = plat::MutableAttributedString::createWithAttributedString(text);
        // The limit applies only when the delegate also implements KXTextLengthLimiting; any other
        // delegate, or none, leaves the copy whole. A null answer skips the store below, so the
        // old text stays.
        if (auto* limiting = dynamic_cast<KXTextLengthLimiting*>(delegate()))
            taken = limiting->stringOfPermittedLengthFromString(*taken);
        if (taken) textObject()->setQuorText(*taken);
    } else {
        // An emptied text keeps the style that typing into it takes.
        textObject()->setQuorText(text);
        // The style has to be applied after the empty text is in place; the other way round,
        // setting the text would come last and could take the style away again.
        textObject()->applyQuorTextAttributesDictionary(typing);
    }
    isEmpty_ = text.length() == 0;
}

// The search for links comes after the text has been stored and covers all of it, from 0 to its
// length.
void KXSystemTextView::setQuorText(const plat::AttributedString& text)
{
    plat::Ref<KXSystemTextView> keep(this);
    setQuorTextFromLiveView(text);
    checkForQuorLinksInString(text.characters(), { 0, text.length() });
}

// Goes directly to the KXText, so unlike `setQuorText` it does not consult the delegate's length
// limit. It also tells the base that the name template may have changed.
void KXSystemTextView::setQuorPlainText(const std::string& text)
{
    plat::Ref<KXSystemTextView> keep(this);
    textObject()->setQuorPlainText(text);
    userObjectNameBaseTemplateDidChange();
    // The link search counts in UTF-16 units, so the UTF-8 input is converted first. The byte
    // count would not do: "é" is two bytes in UTF-8 but one unit here.
    const std::u16string characters = plat::AttributedString::createWithUTF8(text)->characters();
    checkForQuorLinksInString(characters, { 0, characters.size() });
}
// By going through `setQuorText` the string is subject to the delegate's limit and the link
// search, just like styled text.
void KXSystemTextView::setQuorStringValue(const std::string& text)
{
    setQuorText(*plat::AttributedString::createWithUTF8(text));
}
void KXSystemTextView::setQuorTextAttributes(const plat::Dictionary& attributes)
{
    // Once there is text, the call does nothing, so it cannot restyle existing content. Either
    // sign of emptiness is enough.
    if (quorText()->length() == 0 || isEmpty_) applyQuorTextAttributesDictionary(attributes);
}

// Works on a copy and stores it once at the end. Positions refer to the text as already changed:
// with "abcdef", the string "X" and the ranges {0, 2} and {3, 2}, the first step gives "Xcdef" and
// the second replaces "ef", giving "XcdX". A caller with positions in the original text should
// pass the last range first.
void KXSystemTextView::replaceObjectStringInRanges(const std::string& string, const std::vector<plat::Range>& ranges)
{
    plat::Ref<plat::MutableAttributedString> text
        = plat::MutableAttributedString::createWithAttributedString(*quorText());
    const std::u16string replacement = plat::AttributedString::createWithUTF8(string)->characters();
    for (plat::Range range : ranges) {
        // Measured anew for each range, because the replacement before it may have made the text
        // longer or shorter.
        const uint64_t total = text->length();
        // A range starting past the end is skipped; one running past it is cut there.
        if (range.location > total) continue;
        // The check above guarantees that the subtraction cannot wrap below zero, and no sum of
        // location and length is formed that could overflow. With 10 units, a range {8, 5} is cut
        // to 2. A range starting exactly at 10 becomes empty and so appends the string.
        range.length = std::min(range.length, total - range.location);
        text->replaceCharactersInRange(range, std::u16string_view(replacement));
    }
    textObject()->setQuorText(*text);
}
void KXSystemTextView::replaceTextInRangeWithAttributedString(plat::Range range, const plat::AttributedString& text)
{
    textObject()->replaceTextInRangeWithAttributedString(range, text);
}
// The announcements must enclose the change, so that observers can look at the old attributes on
// the first and the new ones on the second. This method does not remember the style itself.
void KXSystemTextView::applyQuorTextAttributesDictionary(const plat::Dictionary& attributes)
{
    plat::Ref<KXSystemTextView> keep(this);
    KXSystemTextView_announce(KXAttributeWillChange, KXBaseTextAttribute::protocol());
    textObject()->applyQuorTextAttributesDictionary(attributes);
    KXSystemTextView_announce(KXAttributeDidChange, KXBaseTextAttribute::protocol());
}
plat::Dictionary KXSystemTextView::quorTextAttributes() { return textObject()->quorTextAttributes(); }

// MARK: Fonts and style

plat::Ref<plat::Font> KXSystemTextView::font() { return textObject()->font(); }
void KXSystemTextView::setFont(plat::Font* font) { setQuorFont(font); }
plat::Ref<plat::Font> KXSystemTextView::quorFont() { return textObject()->quorFont(); }
std::string KXSystemTextView::quorFontFamily() { return textObject()->quorFontFamily(); }
float KXSystemTextView::quorFontSize() { return textObject()->quorFontSize(); }
bool KXSystemTextView::isQuorBold() { return textObject()->isQuorBold(); }
bool KXSystemTextView::isQuorItalic() { return textObject()->isQuorItalic(); }
bool KXSystemTextView::isQuorCondensed() { return textObject()->isQuorCondensed(); }
bool KXSystemTextView::isQuorExpanded() { return textObject()->isQuorExpanded(); }
// The change comes first, because remembering reads the style back from the text instead of using
// the argument. The other remembering setters keep the same order.
void KXSystemTextView::setQuorFont(plat::Font* font)
{
    textObject()->setQuorFont(font);
    rememberTextStyleAttributes();
}
void KXSystemTextView::setQuorFontFamily(const std::string& family)
{
    textObject()->setQuorFontFamily(family);
    rememberTextStyleAttributes();
}
void KXSystemTextView::setQuorFontSize(float size)
{
    textObject()->setQuorFontSize(size);
    rememberTextStyleAttributes();
}
void KXSystemTextView::setQuorBold(bool flag)
{
    textObject()->setQuorBold(flag);
    rememberTextStyleAttributes();
}
void KXSystemTextView::setQuorItalic(bool flag)
{
    textObject()->setQuorItalic(flag);
    rememberTextStyleAttributes();
}
// Condensed and expanded do not trigger remembering, and neither do the outline and line spacing
// setters further down.
void KXSystemTextView::setQuorCondensed(bool flag) { textObject()->setQuorCondensed(flag); }
void KXSystemTextView::setQuorExpanded(bool flag) { textObject()->setQuorExpanded(flag); }
plat::Ref<plat::Font> KXSystemTextView::fontForSystemFontPanelIsMultiple(bool* multiple)
{
    return textObject()->fontForSystemFontPanelIsMultiple(multiple);
}
void KXSystemTextView::applyFontWithFontConverter(const plat::FontConverter& converter)
{
    textObject()->applyFontWithFontConverter(converter);
    rememberTextStyleAttributes();
}
void KXSystemTextView::applyCharacterAttributesWithAttributesConverter(const KXAttributesConverter& converter)
{
    textObject()->applyCharacterAttributesWithAttributesConverter(converter);
    rememberTextStyleAttributes();
}
plat::Ref<plat::Color> KXSystemTextView::textColor() { return textObject()->textColor(); }
// The colour is announced under its own protocol, and the style is remembered only after the
// did-change has gone out, so whatever observers do to the text in response is included.
void KXSystemTextView::setTextColor(plat::Color* color)
{
    plat::Ref<KXSystemTextView> keep(this);
    KXSystemTextView_announce(KXAttributeWillChange, KXTextColorAttribute::protocol());
    textObject()->setTextColor(color);
    KXSystemTextView_announce(KXAttributeDidChange, KXTextColorAttribute::protocol());
    rememberTextStyleAttributes();
}
bool KXSystemTextView::isQuorUnderlined() { return textObject()->isQuorUnderlined(); }
void KXSystemTextView::setQuorUnderlined(bool flag)
{
    textObject()->setQuorUnderlined(flag);
    rememberTextStyleAttributes();
}
bool KXSystemTextView::isQuorOutlineEnabled() { return textObject()->isQuorOutlineEnabled(); }
void KXSystemTextView::setQuorOutlineEnabled(bool flag) { textObject()->setQuorOutlineEnabled(flag); }
float KXSystemTextView::quorOutlineWidth() { return textObject()->quorOutlineWidth(); }
void KXSystemTextView::setQuorOutlineWidth(float width) { textObject()->setQuorOutlineWidth(width); }
plat::Ref<plat::Color> KXSystemTextView::quorOutlineColor() { return textObject()->quorOutlineColor(); }
void KXSystemTextView::setQuorOutlineColor(plat::Color* color) { textObject()->setQuorOutlineColor(color); }
void KXSystemTextView::startOutlineMutating() { textObject()->startOutlineMutating(); }
void KXSystemTextView::finishOutlineMutating(bool keep) { textObject()->finishOutlineMutating(keep); }
int64_t KXSystemTextView::quorAlignment() { return textObject()->quorAlignment(); }
void KXSystemTextView::setQuorAlignment(int64_t alignment)
{
    textObject()->setQuorAlignment(alignment);
    rememberTextStyleAttributes();
}
bool KXSystemTextView::hasMultipleShadowStyles() { return textObject()->hasMultipleShadowStyles(); }
bool KXSystemTextView::isQuorShadowEnabled() { return textObject()->isQuorShadowEnabled(); }
void KXSystemTextView::setQuorShadowEnabled(bool flag)
{
    textObject()->setQuorShadowEnabled(flag);
    rememberTextStyleAttributes();
}
float KXSystemTextView::quorShadowAngle() { return textObject()->quorShadowAngle(); }
void KXSystemTextView::setQuorShadowAngle(float angle)
{
    textObject()->setQuorShadowAngle(angle);
    rememberTextStyleAttributes();
}
float KXSystemTextView::quorShadowDistance() { return textObject()->quorShadowDistance(); }
void KXSystemTextView::setQuorShadowDistance(float distance)
{
    textObject()->setQuorShadowDistance(distance);
    rememberTextStyleAttributes();
}
plat::Size KXSystemTextView::quorShadowOffset() { return textObject()->quorShadowOffset(); }
void KXSystemTextView::setQuorShadowOffset(plat::Size offset)
{
    textObject()->setQuorShadowOffset(offset);
    rememberTextStyleAttributes();
}
float KXSystemTextView::quorShadowBlurRadius() { return textObject()->quorShadowBlurRadius(); }
void KXSystemTextView::setQuorShadowBlurRadius(float radius)
{
    textObject()->setQuorShadowBlurRadius(radius);
    rememberTextStyleAttributes();
}
float KXSystemTextView::quorSpaceBetweenCharacters() { return textObject()->quorSpaceBetweenCharacters(); }
void KXSystemTextView::setQuorSpaceBetweenCharacters(float spacing)
{
    textObject()->setQuorSpaceBetweenCharacters(spacing);
    rememberTextStyleAttributes();
}
float KXSystemTextView::quorSpaceBetweenLines() { return textObject()->quorSpaceBetweenLines(); }
void KXSystemTextView::setQuorSpaceBetweenLines(float spacing) { textObject()->setQuorSpaceBetweenLines(spacing); }

// MARK: Remembering

void KXSystemTextView::rememberTextStyleAttributes()
{
    // Many setters end here, so this one test is what lets setup and loading code use them without
    // touching the shared style.
    if (!shouldRememberTextStyleAttributes_) return;
    KXSystemTextViewAttributesSharedProvider* shared
        = KXSystemTextViewAttributesSharedProvider::systemTextViewAttributesSharedProvider();
    // The whole style is copied, not just the attribute that changed. Setting only the size on one
    // text view thus hands its font, colour and shadow to the next new one as well.
    shared->setSharedSystemTextViewAttributes(quorTextAttributes());
    shared->setSpaceBetweenCharacters(quorSpaceBetweenCharacters());
}

// Changes justified text (3) to left-aligned (0) for this one family and leaves every other
// combination alone. It uses the ordinary setter, so the new alignment is remembered when
// remembering is on.
void KXSystemTextView::removeJustifyAlignmentFromAppleChanceryFont()
{
    if (quorFontFamily() == "Apple Chancery" && quorAlignment() == 3) setQuorAlignment(0);
}

// MARK: Other

void KXSystemTextView::performPrimarySetupOnCard(KXCard*) { setVerticalScrollPosition(0); }
// Expects an angle in radians, from about zero up to one turn. 0.00005 and 6.28315 count as
// unrotated and 0.001 does not; a full negative turn or two turns (about 12.566) do not count
// either. An object without geometry attributes counts as unrotated.
bool KXSystemTextView::isRotationAngleZero()
{
    auto* geometry = plat::query<KXGeometryAttributes>(this);
    const double angle = geometry ? geometry->rotationAngle() : 0;
    return (angle >= -1e-4 && angle <= 1e-4) || (angle >= 6.2830853 && angle <= 6.2832856);
}

// The base comparison has to succeed first, then the texts and typing attributes are compared.
bool KXSystemTextView::isQuorEqual(KXNode* node)
{
    auto* other = plat::objectCast<KXSystemTextView>(node);
    if (!other || !KXSystemObject::isQuorEqual(other)) return false;
    // Two empty objects are equal whatever style typing into them would take, so the attributes
    // are not compared in this case.
    if (isEmpty_) return other->isEmpty_;
    return quorText()->isEqualToAttributedString(other->quorText().get())
        && quorTextAttributes() == other->quorTextAttributes();
}

// The name is added only when the base does not already list it, which keeps the list free of a
// second entry.
std::vector<std::string> KXSystemTextView::supportedMDAttributes()
{
    std::vector<std::string> attributes = KXSystemObject::supportedMDAttributes();
    if (std::find(attributes.begin(), attributes.end(), "kMDItemTextContent") == attributes.end())
        attributes.push_back("kMDItemTextContent");
    return attributes;
}

plat::Array KXSystemTextView::valuesForMDAttribute(const std::string& attribute)
{
    plat::Array values = KXSystemObject::valuesForMDAttribute(attribute);
    if (attribute == "kMDItemTextContent") values.push_back(plat::Value(objectString()));
    return values;
}

// Finds the peers by searching from the topmost ancestor for nodes with the same node data
// identifier. An object without a parent, without node data or without an identifier finds none
// and returns itself alone.
std::vector<KXSystemTextView*> KXSystemTextView::allGroupTextViewObjects()
{
    std::vector<KXSystemTextView*> objects;
    KXNodeData* data = nodeData();
    if (KXNode* parent = quorParent(); parent && data && data->nodeDataUID()) {
        // Climbs to the root, and the inner test lets only that last node do the search, so the
        // tree is searched once and not at each level.
        for (KXNode* node = parent; node; node = node->quorParent())
            if (!node->quorParent()) {
                // Other kinds of node found under the identifier are dropped by the cast.
                for (const plat::Ref<KXNode>& peer : node->objectsWithNodeDataUID(data->nodeDataUID()))
                    if (auto* view = plat::objectCast<KXSystemTextView>(peer.get())) objects.push_back(view);
            }
    }
    // Adds the receiver when the search did not meet it, so the result is never empty and holds
    // this object in every case. When it was met, it keeps its place in the order of the search.
    if (std::find(objects.begin(), objects.end(), this) == objects.end()) objects.push_back(this);
    return objects;
}

void KXSystemTextView::KXSystemTextView_announce(uint32_t change, const plat::Protocol& attribute)
{
    notifyChangeOfAttributeWithUserInfo(change, &attribute);
}
