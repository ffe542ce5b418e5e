#include "deckcore/text/KXSystemTextView.h"

#include "deckcore/canvas/KXInteractiveTextViewObject.h"
#include "deckcore/model/KXSystemObjectData.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/render/KXSystemTextViewRenderLayer.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/Font.h"

QUOR_DEFINE_PROTOCOL(KXSystemTextViewAttribute, "KXSystemTextViewAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemTextViewBorderTypeAttribute, "KXSystemTextViewBorderTypeAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemTextViewScrollBarControlSizeAttribute, "KXSystemTextViewScrollBarControlSizeAttribute",
    &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXSystemTextViewSelectableAttribute, "KXSystemTextViewSelectableAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemEditableAttribute, "KXSystemEditableAttribute", &KXVisualAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSystemTransparencyAttribute, "KXSystemTransparencyAttribute", &KXVisualAttribute::protocol())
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
})

KXSystemTextViewAttributesSharedProvider*
KXSystemTextViewAttributesSharedProvider::systemTextViewAttributesSharedProvider()
{
    static KXSystemTextViewAttributesSharedProvider* shared
        = plat::make<KXSystemTextViewAttributesSharedProvider>().leak();
    return shared;
}

// MARK: Creation

KXSystemTextView::KXSystemTextView() = default;

KXSystemTextView::~KXSystemTextView()
{
    if (textObject_) textObject_->setOwner(nullptr);
}

plat::Ref<KXSystemTextView> KXSystemTextView::defaultObject()
{
    return KXUserObject::defaultObject<KXSystemTextView>();
}

const plat::Class& KXSystemTextView::nodeDataClass() const { return KXSystemTextViewData::classObject(); }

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

void KXSystemTextView::postProcessAfterCreationFromGroupObject(KXConcreteCardObject* source)
{
    auto* peer = plat::objectCast<KXSystemTextView>(source);
    if (peer && peer != this) textObject()->setQuorText(*peer->quorText());
}

KXText* KXSystemTextView::textObject()
{
    if (!textObject_) textObject_ = KXText::create(this);
    return textObject_.get();
}

// MARK: Constants

plat::Size KXSystemTextView::quorAutoresizingSize() { return {}; }
int64_t KXSystemTextView::stickyHorizontalSideForAutoresizing() { return 0; }
bool KXSystemTextView::canFlipHorizontally() const { return const_cast<KXSystemTextView*>(this)->isRotatableText(); }
bool KXSystemTextView::canFlipVertically() const { return const_cast<KXSystemTextView*>(this)->isRotatableText(); }
bool KXSystemTextView::canRotate() const { return const_cast<KXSystemTextView*>(this)->isRotatableText(); }
bool KXSystemTextView::canBeDraggable() { return KXSystemObject::canBeDraggable() && !isEditable() && !isSelectable(); }
bool KXSystemTextView::canBeResizable() { return KXSystemObject::canBeResizable() && !isEditable() && !isSelectable(); }
bool KXSystemTextView::canBeRotatable() { return KXSystemObject::canBeRotatable() && !isEditable() && !isSelectable(); }
std::string KXSystemTextView::quorSizeMinValue() { return {}; }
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
void KXSystemTextView::setQuorText(const plat::AttributedString& text) { textObject()->setQuorText(text); }
void KXSystemTextView::setQuorPlainText(const std::string& text) { textObject()->setQuorPlainText(text); }
void KXSystemTextView::setQuorStringValue(const std::string& text)
{
    setQuorText(*plat::AttributedString::createWithUTF8(text));
}
void KXSystemTextView::setQuorTextAttributes(const plat::Dictionary&) { }
void KXSystemTextView::replaceObjectStringInRanges(const std::string&, const std::vector<plat::Range>&) { }
void KXSystemTextView::replaceTextInRangeWithAttributedString(plat::Range range, const plat::AttributedString& text)
{
    textObject()->replaceTextInRangeWithAttributedString(range, text);
}
void KXSystemTextView::applyQuorTextAttributesDictionary(const plat::Dictionary& attributes)
{
    textObject()->applyQuorTextAttributesDictionary(attributes);
}
plat::Dictionary KXSystemTextView::quorTextAttributes() { return textObject()->quorTextAttributes(); }

// MARK: Fonts and style

plat::Ref<plat::Font> KXSystemTextView::font() { return textObject()->font(); }
void KXSystemTextView::setFont(plat::Font* font) { textObject()->setQuorFont(font); }
plat::Ref<plat::Font> KXSystemTextView::quorFont() { return textObject()->quorFont(); }
std::string KXSystemTextView::quorFontFamily() { return textObject()->quorFontFamily(); }
float KXSystemTextView::quorFontSize() { return textObject()->quorFontSize(); }
bool KXSystemTextView::isQuorBold() { return textObject()->isQuorBold(); }
bool KXSystemTextView::isQuorItalic() { return textObject()->isQuorItalic(); }
bool KXSystemTextView::isQuorCondensed() { return textObject()->isQuorCondensed(); }
bool KXSystemTextView::isQuorExpanded() { return textObject()->isQuorExpanded(); }
void KXSystemTextView::setQuorFont(plat::Font* font) { textObject()->setQuorFont(font); }
void KXSystemTextView::setQuorFontFamily(const std::string& family) { textObject()->setQuorFontFamily(family); }
void KXSystemTextView::setQuorFontSize(float size) { textObject()->setQuorFontSize(size); }
void KXSystemTextView::setQuorBold(bool flag) { textObject()->setQuorBold(flag); }
void KXSystemTextView::setQuorItalic(bool flag) { textObject()->setQuorItalic(flag); }
void KXSystemTextView::setQuorCondensed(bool flag) { textObject()->setQuorCondensed(flag); }
void KXSystemTextView::setQuorExpanded(bool flag) { textObject()->setQuorExpanded(flag); }
plat::Ref<plat::Font> KXSystemTextView::fontForSystemFontPanelIsMultiple(bool* multiple)
{
    return textObject()->fontForSystemFontPanelIsMultiple(multiple);
}
void KXSystemTextView::applyFontWithFontConverter(const plat::FontConverter& converter)
{
    textObject()->applyFontWithFontConverter(converter);
}
void KXSystemTextView::applyCharacterAttributesWithAttributesConverter(const KXAttributesConverter& converter)
{
    textObject()->applyCharacterAttributesWithAttributesConverter(converter);
}
plat::Ref<plat::Color> KXSystemTextView::textColor() { return textObject()->textColor(); }
void KXSystemTextView::setTextColor(plat::Color* color) { textObject()->setTextColor(color); }
bool KXSystemTextView::isQuorUnderlined() { return textObject()->isQuorUnderlined(); }
void KXSystemTextView::setQuorUnderlined(bool flag) { textObject()->setQuorUnderlined(flag); }
bool KXSystemTextView::isQuorOutlineEnabled() { return textObject()->isQuorOutlineEnabled(); }
void KXSystemTextView::setQuorOutlineEnabled(bool flag) { textObject()->setQuorOutlineEnabled(flag); }
float KXSystemTextView::quorOutlineWidth() { return textObject()->quorOutlineWidth(); }
void KXSystemTextView::setQuorOutlineWidth(float width) { textObject()->setQuorOutlineWidth(width); }
plat::Ref<plat::Color> KXSystemTextView::quorOutlineColor() { return textObject()->quorOutlineColor(); }
void KXSystemTextView::setQuorOutlineColor(plat::Color* color) { textObject()->setQuorOutlineColor(color); }
void KXSystemTextView::startOutlineMutating() { textObject()->startOutlineMutating(); }
void KXSystemTextView::finishOutlineMutating(bool keep) { textObject()->finishOutlineMutating(keep); }
int64_t KXSystemTextView::quorAlignment() { return textObject()->quorAlignment(); }
void KXSystemTextView::setQuorAlignment(int64_t alignment) { textObject()->setQuorAlignment(alignment); }
bool KXSystemTextView::hasMultipleShadowStyles() { return textObject()->hasMultipleShadowStyles(); }
bool KXSystemTextView::isQuorShadowEnabled() { return textObject()->isQuorShadowEnabled(); }
void KXSystemTextView::setQuorShadowEnabled(bool flag) { textObject()->setQuorShadowEnabled(flag); }
float KXSystemTextView::quorShadowAngle() { return textObject()->quorShadowAngle(); }
void KXSystemTextView::setQuorShadowAngle(float angle) { textObject()->setQuorShadowAngle(angle); }
float KXSystemTextView::quorShadowDistance() { return textObject()->quorShadowDistance(); }
void KXSystemTextView::setQuorShadowDistance(float distance) { textObject()->setQuorShadowDistance(distance); }
plat::Size KXSystemTextView::quorShadowOffset() { return textObject()->quorShadowOffset(); }
void KXSystemTextView::setQuorShadowOffset(plat::Size offset) { textObject()->setQuorShadowOffset(offset); }
float KXSystemTextView::quorShadowBlurRadius() { return textObject()->quorShadowBlurRadius(); }
void KXSystemTextView::setQuorShadowBlurRadius(float radius) { textObject()->setQuorShadowBlurRadius(radius); }
float KXSystemTextView::quorSpaceBetweenCharacters() { return textObject()->quorSpaceBetweenCharacters(); }
void KXSystemTextView::setQuorSpaceBetweenCharacters(float spacing)
{
    textObject()->setQuorSpaceBetweenCharacters(spacing);
}
float KXSystemTextView::quorSpaceBetweenLines() { return textObject()->quorSpaceBetweenLines(); }
void KXSystemTextView::setQuorSpaceBetweenLines(float spacing) { textObject()->setQuorSpaceBetweenLines(spacing); }

// MARK: Remembering

void KXSystemTextView::rememberTextStyleAttributes() { }
void KXSystemTextView::removeJustifyAlignmentFromAppleChanceryFont() { }

// MARK: Other

void KXSystemTextView::performPrimarySetupOnCard(KXCard*) { setVerticalScrollPosition(0); }
bool KXSystemTextView::isRotationAngleZero() { return true; }
bool KXSystemTextView::isQuorEqual(KXSystemTextView*) { return false; }
std::vector<std::string> KXSystemTextView::supportedMDAttributes() { return KXSystemObject::supportedMDAttributes(); }
plat::Array KXSystemTextView::valuesForMDAttribute(const std::string& attribute)
{
    return KXSystemObject::valuesForMDAttribute(attribute);
}
std::vector<KXSystemTextView*> KXSystemTextView::allGroupTextViewObjects() { return { this }; }

void KXSystemTextView::KXSystemTextView_announce(uint32_t change, const plat::Protocol& attribute)
{
    notifyChangeOfAttributeWithUserInfo(change, &attribute);
}
