/*
 * Keeps the state of system buttons, boxes, image wells and text fields in a live control, and
 * registers the named properties through which that state is loaded and stored. A typed getter or
 * setter goes through controlValue or setControlValue to the view manager, whose delegate is the
 * data object itself, and the first access loads the kind's template into control_. Fonts and
 * colours cross that boundary as dictionaries and are converted on each side. The text view data
 * is the exception: it refuses a manager and copies its template's settings into fields when
 * constructed. Each kind's storing keys extend its parent's list, so a new stored property needs
 * both a registration and an entry there.
 */
#include "deckcore/controls/KXSystemObjectData.h"

#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/util/graphics/NSColor+EXColorValue.h"
#include "deckcore/util/text/NSAttributedString+EXAttributedString.h"
#include "deckcore/util/text/NSFont+EXFont.h"

#include <array>

namespace {

// The media of `uid`: the held one when the UIDs match, else the registry's (null for none).
plat::Ref<KXNewMedia> mediaForUID(KXNewMedia* held, KXUID* uid)
{
    // The held media is tried before the registry, so setting the UID it already has keeps the
    // same object without a lookup.
    if (uid && held && held->mediaUID() && held->mediaUID()->isEqual(uid)) return plat::Ref<KXNewMedia>(held);
    if (!uid) return {};
    return KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid);
}

// The fonts of descriptions asked for last: storing asks every control of a card for its font,
// and most share one or two, whose faces need not be looked up again for each.
plat::Ref<plat::Font> fontFromDescription(const plat::Value& description)
{
    // Null and other non-dictionary values leave before the thread's recent list is touched.
    if (!description.isDictionary()) return {};
    thread_local std::array<std::pair<plat::Value, plat::Ref<plat::Font>>, 4> recent;
    // Slots are refilled in turn, whatever was hit in between: with four slots, next runs 0, 1, 2,
    // 3, 0, so a fifth new description replaces the first.
    thread_local size_t next = 0;
    // The test on font skips slots that have not been filled yet.
    for (auto& [known, font] : recent)
        if (font && known == description) return font;
    plat::Ref<plat::Font> font = fontWithExtraDictionary(description);
    // A description that yields no font is not remembered, so it takes no slot from a usable one
    // and is looked up again the next time.
    if (font) {
        recent[next] = { description, font };
        next = (next + 1) % recent.size();
    }
    return font;
}

// Takes the parent's list by value and returns it extended. The views in `more` need to last only
// for the call, because the result holds strings of its own.
std::vector<std::string> appended(std::vector<std::string> keys, std::initializer_list<std::string_view> more)
{
    extraAppendKeys(keys, more);
    return keys;
}

} // namespace

QUOR_DEFINE_CLASS(KXSystemObjectData, "KXSystemObjectData")

QUOR_DEFINE_CLASS(KXSystemButtonData, "KXSystemButtonData", [](plat::Class& c) {
    using D = KXSystemButtonData;
    c.property("title", &D::title, &D::setTitle);
    // The font goes through the stored description instead of font() and setFont(), since loading
    // may hand in a dictionary, which setFont() does not accept.
    c.key<D>(
        "font", [](const D& d) { return d.storedFontDescription("font"); },
        [](D& d, const plat::Value& v) { d.setStoredFontDescription("font", v); });
    c.property("controlSize", &D::controlSize, &D::setControlSize);
    c.property("bordered", &D::isBordered, &D::setBordered);
    c.property("transparent", &D::isTransparent, &D::setTransparent);
    c.property("enabled", &D::isEnabled, &D::setEnabled);
    // Registered and stored as "selected", though the control keeps it as the number "state", 0 or
    // 1.
    c.property("selected", &D::isSelected, &D::setSelected);
    c.property("continuous", &D::isContinuous, &D::setContinuous);
})

QUOR_DEFINE_CLASS(KXSystemPushButtonData, "KXSystemPushButtonData")

QUOR_DEFINE_CLASS(KXSystemSquareButtonData, "KXSystemSquareButtonData", [](plat::Class& c) {
    using D = KXSystemSquareButtonData;
    c.property("imageMediaUID", &D::imageMediaUID, &D::setImageMediaUID);
    c.property("alternateImageMediaUID", &D::alternateImageMediaUID, &D::setAlternateImageMediaUID);
    c.property("imagePosition", &D::imagePosition, &D::setImagePosition);
})

QUOR_DEFINE_CLASS(KXSystemBoxData, "KXSystemBoxData", [](plat::Class& c) {
    using D = KXSystemBoxData;
    c.property("title", &D::title, &D::setTitle);
    c.key<D>(
        "titleFont", [](const D& d) { return d.storedFontDescription("titleFont"); },
        [](D& d, const plat::Value& v) { d.setStoredFontDescription("titleFont", v); });
    // The stored name differs from the control's own, which is "titlePosition".
    c.property("boxTitlePosition", &D::boxTitlePosition, &D::setBoxTitlePosition);
    c.property("borderType", &D::borderType, &D::setBorderType);
})

QUOR_DEFINE_CLASS(KXSystemImageViewData, "KXSystemImageViewData", [](plat::Class& c) {
    using D = KXSystemImageViewData;
    c.property("imageMediaUID", &D::imageMediaUID, &D::setImageMediaUID);
    c.property("imageAlignment", &D::imageAlignment, &D::setImageAlignment);
    c.property("imageFrameStyle", &D::imageFrameStyle, &D::setImageFrameStyle);
    c.property("imageScaling", &D::imageScaling, &D::setImageScaling);
    c.property("editable", &D::isEditable, &D::setEditable);
    c.property("enabled", &D::isEnabled, &D::setEnabled);
})

QUOR_DEFINE_CLASS(KXSystemTextFieldData, "KXSystemTextFieldData", [](plat::Class& c) {
    using D = KXSystemTextFieldData;
    // Backed by a field, unlike the other properties of this kind, so it is kept even when the
    // control could not be made.
    c.property("borderType", &D::borderType, &D::setBorderType);
    c.property("placeholderString", &D::placeholderString, &D::setPlaceholderString);
    c.property("stringValue", &D::stringValue, &D::setStringValue);
    c.key<D>(
        "font", [](const D& d) { return d.storedFontDescription("font"); },
        [](D& d, const plat::Value& v) { d.setStoredFontDescription("font", v); });
    // The lambdas bridge the reference the property system passes and the plain pointer the setter
    // takes.
    c.key<D>(
        "textColor", [](const D& d) { return d.textColor(); },
        [](D& d, const plat::Ref<plat::Color>& color) { d.setTextColor(color.get()); });
    c.key<D>(
        "backgroundColor", [](const D& d) { return d.backgroundColor(); },
        [](D& d, const plat::Ref<plat::Color>& color) { d.setBackgroundColor(color.get()); });
    c.property("bezelStyle", &D::bezelStyle, &D::setBezelStyle);
    // The control knows this property as "alignment"; only the stored name is "textAlignment".
    c.property("textAlignment", &D::textAlignment, &D::setTextAlignment);
    c.property("controlSize", &D::controlSize, &D::setControlSize);
    c.property("selectable", &D::isSelectable, &D::setSelectable);
    c.property("editable", &D::isEditable, &D::setEditable);
})

QUOR_DEFINE_CLASS(KXSystemTextViewData, "KXSystemTextViewData", [](plat::Class& c) {
    using D = KXSystemTextViewData;
    c.property("borderType", &D::borderType, &D::setBorderType);
    c.property("hasVerticalScroller", &D::hasVerticalScroller, &D::setHasVerticalScroller);
    c.property("selectable", &D::isSelectable, &D::setSelectable);
    c.property("editable", &D::isEditable, &D::setEditable);
    c.property("scrollBarSize", &D::scrollBarSize, &D::setScrollBarSize);
    c.property("rotatable", &D::isRotatable, &D::setRotatable);
    c.property("scrollable", &D::isScrollable, &D::setScrollable);
    // The getter returns a plain pointer to the field's colour, so it is wrapped in a reference
    // here.
    c.key<D>(
        "backgroundColor", [](const D& d) { return plat::Ref<plat::Color>(d.backgroundColor()); },
        [](D& d, const plat::Ref<plat::Color>& color) { d.setBackgroundColor(color.get()); });
})

// MARK: The control

KXSystemObjectData::~KXSystemObjectData()
{
    // The manager is reference-counted and can outlive this object if something else holds it, so
    // it must not keep this object as its delegate. The field is tested directly because
    // viewManager() could create a manager during destruction.
    if (viewManager_) viewManager_->setDelegate(nullptr);
}

plat::Ref<KXSystemControl> KXSystemObjectData::templateCocoaView() const
{
    return KXVisualSystemViewLoader::cocoaViewWithNibName(templateName());
}

// The delegate is set as soon as the manager exists, because the manager has no control of its own
// to begin with and this object supplies it. For a kind that wants no system view this stays null,
// and so do both accessors below.
KXSystemViewManager* KXSystemObjectData::viewManager()
{
    if (!viewManager_ && wantsSystemView()) {
        viewManager_ = plat::make<KXSystemViewManager>();
        viewManager_->setDelegate(this);
    }
    return viewManager_.get();
}

KXSystemControl* KXSystemObjectData::systemViewForGetAccessor()
{
    KXSystemViewManager* manager = viewManager();
    return manager ? plat::objectCast<KXSystemControl>(manager->systemViewForGetAccessor()) : nullptr;
}

KXSystemControl* KXSystemObjectData::systemViewForSetAccessor()
{
    KXSystemViewManager* manager = viewManager();
    return manager ? plat::objectCast<KXSystemControl>(manager->systemViewForSetAccessor()) : nullptr;
}

// Both arguments are ignored. control_ is never reset once made, so later calls return the same
// control.
plat::Object* KXSystemObjectData::systemViewManagerViewCreateIfNeeded(KXSystemViewManager*, bool)
{
    // A kind whose template cannot be loaded asks once: its getters then answer the neutral
    // values without reading the resources on every call.
    if (!control_ && !triedTemplate_) {
        // Set before the load, so a call that re-enters while the template is loading gets null
        // instead of starting a second load.
        triedTemplate_ = true;
        control_ = templateCocoaView();
    }
    return control_.get();
}

plat::Value KXSystemObjectData::controlValue(const std::string& property) const
{
    // Getters are const to their callers, but the first of them makes the control.
    KXSystemControl* control = const_cast<KXSystemObjectData*>(this)->systemViewForGetAccessor();
    return control ? control->controlValue(property) : plat::Value();
}

// Without a control the value is dropped, not kept for later.
void KXSystemObjectData::setControlValue(const std::string& property, const plat::Value& value)
{
    if (KXSystemControl* control = systemViewForSetAccessor()) control->setControlValue(property, value);
}

std::string KXSystemObjectData::controlString(const std::string& property) const
{
    plat::Value value = controlValue(property);
    return value.isString() ? value.asString() : std::string();
}

// Null and other non-numbers read as 0, so a caller cannot tell a missing control or property from
// a stored 0.
int64_t KXSystemObjectData::controlInteger(const std::string& property) const
{
    plat::Value value = controlValue(property);
    return value.isNumber() ? value.asInt() : 0;
}

// The number test comes first, so a null value from a missing control is false without being
// converted.
bool KXSystemObjectData::controlBool(const std::string& property) const
{
    plat::Value value = controlValue(property);
    return value.isNumber() && value.asBool();
}

// The control holds the dictionary form that setControlColor writes, so a raw controlValue() read
// of a colour property gives that form, not a colour object.
plat::Ref<plat::Color> KXSystemObjectData::controlColor(const std::string& property) const
{
    return colorWithExtraDictionary(controlValue(property));
}

void KXSystemObjectData::setControlColor(const std::string& property, const plat::Color* color)
{
    setControlValue(property, extraDictionaryWithColor(color));
}

// Equal descriptions may return the very same font object to several controls, because the lookup
// goes through the thread's recent fonts.
plat::Ref<plat::Font> KXSystemObjectData::controlFont(const std::string& property) const
{
    return fontFromDescription(controlValue(property));
}

// Resolves the description to a font first, so a dictionary that was loaded as it stood is looked
// up here at the latest, when it is stored.
plat::Value KXSystemObjectData::storedFontDescription(const std::string& property) const
{
    return plat::Value(controlFont(property));
}

// A font object is converted to its dictionary form, while a dictionary is written unchanged and
// without a font lookup. Any other value matches neither branch and leaves the control's present
// font in place.
void KXSystemObjectData::setStoredFontDescription(const std::string& property, const plat::Value& description)
{
    if (auto* font = plat::objectCast<plat::Font>(description.asObject()))
        setControlFont(property, font);
    else if (description.isDictionary())
        setControlValue(property, description);
}

// Writes the same kind of value that loading leaves behind, so controlFont() can read either.
void KXSystemObjectData::setControlFont(const std::string& property, const plat::Font* font)
{
    setControlValue(property, extraDictionaryWithFont(font));
}

// MARK: Kinds

plat::Dictionary KXSystemButtonData::nodeDataKeysToNodeKeysMap() const
{
    // Starts from the parent's map so that its entries survive. The value side must be spelled as
    // in keysForExtraStoringWithCodingContext, here the multi-representation key of "font".
    plat::Dictionary map = KXSystemObjectData::nodeDataKeysToNodeKeysMap();
    map.set("titleFont", extraKeyForMultiRepresentations("font"));
    return map;
}

// Turns the stored form back into attributes on each call; a null or other non-dictionary value
// means a plain title and gives an empty dictionary.
plat::Dictionary KXSystemButtonData::titleAttributes() const
{
    plat::Value stored = controlValue("titleAttributes");
    return stored.isDictionary() ? quorAttributesFromDictionaryRepresentation(stored) : plat::Dictionary();
}

void KXSystemButtonData::setTitleAttributes(const plat::Dictionary& attributes)
{
    plat::Dictionary stored = quorDictionaryRepresentationFromAttributes(attributes);
    // An empty set is written as null, which titleAttributes() reads back as empty.
    setControlValue("titleAttributes", stored.empty() ? plat::Value() : plat::Value(stored));
}

std::vector<std::string> KXSystemButtonData::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    // These are the registered property names, not the control's: "selected" appears here, "state"
    // does not.
    return appended(KXSystemObjectData::keysForExtraStoringWithCodingContext(context),
        { "title", extraKeyForMultiRepresentations("font"), "controlSize", "bordered", "transparent", "enabled",
            "selected", "continuous" });
}

// mediaForUID returns a reference of its own before the old one is released, so the held media,
// and a UID that belongs to it, stay alive through the comparison.
void KXSystemSquareButtonData::setImageMediaUID(KXUID* uid) { imageMedia_ = mediaForUID(imageMedia_.get(), uid); }

void KXSystemSquareButtonData::setAlternateImageMediaUID(KXUID* uid)
{
    // Compared with the alternate media only; a UID that matches the main image still goes to the
    // registry.
    alternateImageMedia_ = mediaForUID(alternateImageMedia_.get(), uid);
}

std::vector<std::string> KXSystemSquareButtonData::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    // Extends the button's list, not the base one, so title, font and the other button settings
    // are stored too. Each media is stored by its UID alone.
    return appended(KXSystemButtonData::keysForExtraStoringWithCodingContext(context),
        { "imageMediaUID", "alternateImageMediaUID", "imagePosition" });
}

plat::Dictionary KXSystemBoxData::nodeDataKeysToNodeKeysMap() const
{
    plat::Dictionary map = KXSystemObjectData::nodeDataKeysToNodeKeysMap();
    map.set("titleFont", extraKeyForMultiRepresentations("titleFont"));
    return map;
}

std::vector<std::string> KXSystemBoxData::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    return appended(KXSystemObjectData::keysForExtraStoringWithCodingContext(context),
        { "title", extraKeyForMultiRepresentations("titleFont"), "boxTitlePosition", "borderType" });
}

void KXSystemImageViewData::setImageMediaUID(KXUID* uid) { imageMedia_ = mediaForUID(imageMedia_.get(), uid); }

plat::Dictionary KXSystemImageViewData::nodeDataKeysToNodeKeysMap() const
{
    plat::Dictionary map = KXSystemObjectData::nodeDataKeysToNodeKeysMap();
    // Both names lead to the one media UID, which is stored as "imageMediaUID".
    map.set("mediaUID", "imageMediaUID");
    return map;
}

std::vector<std::string> KXSystemImageViewData::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    return appended(KXSystemObjectData::keysForExtraStoringWithCodingContext(context),
        { "imageMediaUID", "imageAlignment", "imageFrameStyle", "imageScaling", "editable", "enabled" });
}

plat::Dictionary KXSystemTextFieldData::nodeDataKeysToNodeKeysMap() const
{
    plat::Dictionary map = KXSystemObjectData::nodeDataKeysToNodeKeysMap();
    map.set("textColor", extraKeyForMultiRepresentations("textColor"));
    map.set("backgroundColor", extraKeyForMultiRepresentations("backgroundColor"));
    return map;
}

std::vector<std::string> KXSystemTextFieldData::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    return appended(KXSystemObjectData::keysForExtraStoringWithCodingContext(context),
        { "borderType", "placeholderString", "stringValue", "font", extraKeyForMultiRepresentations("textColor"),
            extraKeyForMultiRepresentations("backgroundColor"), "bezelStyle", "textAlignment", "controlSize",
            "selectable", "editable" });
}

// Copies the template's settings into fields and lets the scroll view go on return. rotatable_ is
// not read from the template and starts false.
KXSystemTextViewData::KXSystemTextViewData()
{
    plat::Ref<KXSystemControl> scrollView = KXVisualSystemViewLoader::cocoaViewWithNibName("VisualSystemTextView");
    // Without a template the fields keep their declared defaults: 0, false and no colour.
    if (!scrollView) return;
    // A setting that is missing or not a number counts as 0, which the comparisons below turn into
    // false.
    auto number = [](const plat::Value& v) { return v.isNumber() ? v.asInt() : 0; };
    borderType_ = uint64_t(number(scrollView->controlValue("borderType")));
    hasVerticalScroller_ = number(scrollView->controlValue("hasVerticalScroller")) != 0;
    scrollable_ = number(scrollView->controlValue("scrollable")) != 0;
    backgroundColor_ = colorWithExtraDictionary(scrollView->controlValue("backgroundColor"));
    // Selectable and editable belong to the text view inside the scroll view, so they are read
    // from the document view's own values.
    plat::Value textView = scrollView->controlValue("documentView");
    selectable_ = number(textView["selectable"]) != 0;
    editable_ = number(textView["editable"]) != 0;
    // The size comes from the vertical scroller's controlSize, one level below the scroll view.
    scrollBarSize_ = uint64_t(number(scrollView->controlValue("verticalScroller")["controlSize"]));
}

std::vector<std::string> KXSystemTextViewData::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    return appended(KXSystemObjectData::keysForExtraStoringWithCodingContext(context),
        { "borderType", "hasVerticalScroller", "selectable", "editable", "scrollBarSize", "rotatable", "scrollable",
            "backgroundColor" });
}
