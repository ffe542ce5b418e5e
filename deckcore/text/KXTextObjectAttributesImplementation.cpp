/*
 * Gives one object's text attributes a common interface by forwarding reads and changes to the
 * text store the object supplies. The store is fetched on first need, kept, and observed from then
 * on, so its text and attribute changes come back as a change notice on the object. Reads and
 * changes go through one helper that clears the mixed-value flag before the store is used, so
 * after a read the flag describes that read alone. Changes also carry a localized undo name, and
 * the store does the editing. Interface queries are answered here or passed to the object,
 * depending on the list given at creation.
 */
#include "deckcore/text/KXTextObjectAttributesImplementation.h"

#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/text/KXCoreText.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

QUOR_DEFINE_CLASS(KXTextObjectAttributesImplementation, "KXTextObjectAttributesImplementation", [](plat::Class& c) {
    // The protocols adopted here are what the conformsTo test in queryQuorInterface sees; a
    // protocol the class does not conform to is passed on to the object instead.
    c.adopt(KXTextObjectAttributes::protocol());
    c.adopt(KXGenericSolidColorAttributes::protocol());
    c.method("lastQuorAccessDidReturnMultipleValues",
        &KXTextObjectAttributesImplementation::lastQuorAccessDidReturnMultipleValues);
})

plat::Ref<KXTextObjectAttributesImplementation> KXTextObjectAttributesImplementation::initWithQuorObjectInterfaces(
    plat::Object* object, std::vector<const plat::Protocol*> interfaces)
{
    // No store is fetched and no observer is registered here; both wait for coreTextInterface. An
    // empty interface list means no restriction in queryQuorInterface, not that nothing is
    // allowed.
    auto implementation = plat::make<KXTextObjectAttributesImplementation>();
    implementation->quorObject_ = object;
    implementation->allowedInterfaces_ = std::move(interfaces);
    return implementation;
}

KXTextObjectAttributesImplementation::~KXTextObjectAttributesImplementation()
{
    // Both observer blocks capture a bare `this`, so they must be gone before the object is. The
    // flag skips the removal when no store was ever found and nothing was registered.
    if (didRegisterForTextNotifications_) plat::NotificationCenter::defaultCenter().removeObserver(this);
}

plat::Object* KXTextObjectAttributesImplementation::quorObject()
{
    // Even this plain access clears the flag, so a caller must ask about mixed values right after
    // the read it cares about, before touching the object through here.
    lastAccessMultipleValues_ = false;
    return quorObject_.get();
}

KXAttributeObserving* KXTextObjectAttributesImplementation::attributeObservingController()
{
    lastAccessMultipleValues_ = false;
    // A cast of a null pointer gives null, so a missing object and one without KXAttributes both
    // end in a null controller.
    auto* attributes = dynamic_cast<KXAttributes*>(quorObject_.get());
    return attributes ? attributes->attributeObservingController() : nullptr;
}

plat::Object* KXTextObjectAttributesImplementation::queryQuorInterface(const plat::Protocol& protocol)
{
    lastAccessMultipleValues_ = false;
    // A protocol outside a non-empty list goes to the object even when this class conforms to it.
    // For example, with only KXGenericSolidColorAttributes in the list, a query for
    // KXTextObjectAttributes is answered by the object, not by `this`.
    if (!allowedInterfaces_.empty()
        && std::none_of(allowedInterfaces_.begin(), allowedInterfaces_.end(),
            [&](const plat::Protocol* allowed) { return KXProtocolsEqual(allowed, &protocol); }))
        return quorObject_ ? quorObject_->queryQuorInterface(protocol) : nullptr;
    if (isa().conformsTo(protocol)) return this;
    // Reached when the list lets the protocol through but this class does not conform to it; the
    // object gets the query, and the answer is null without an object.
    return quorObject_ ? quorObject_->queryQuorInterface(protocol) : nullptr;
}

// Finds the store through the object's parent interface and keeps it. It leaves the mixed-value
// flag untouched, which the outline calls rely on. Changes in the store are announced only once a
// call here has found it.
KXCoreText* KXTextObjectAttributesImplementation::coreTextInterface()
{
    if (text_) return text_.get();
    auto* parent = dynamic_cast<KXTextObjectAttributesImplementationParent*>(quorObject_.get());
    KXCoreText* store = parent ? parent->coreTextInterface() : nullptr;
    // Nothing is kept on failure, so a later call tries the object again.
    if (!store) return nullptr;
    // Once this is set, later calls return at the top, which keeps the two observers from being
    // registered a second time and each change from being announced twice.
    text_ = store;
    auto& center = plat::NotificationCenter::defaultCenter();
    center.addObserver(
        this, [this](const plat::Notification&) { textDidChange(); }, KXCoreTextDidChangeTextNotification, store);
    center.addObserver(
        this, [this](const plat::Notification&) { textDidChange(); }, KXCoreTextDidChangeAttributesNotification, store);
    didRegisterForTextNotifications_ = true;
    return store;
}

// Runs for text changes and attribute changes alike, and reports both as one change of
// KXTextAttribute on the object. An object that is not a KXNode gets no notice.
void KXTextObjectAttributesImplementation::textDidChange()
{
    if (auto* node = plat::objectCast<KXNode>(quorObject_.get()))
        node->notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXTextAttribute::protocol());
}

// The entry for reads and changes: it clears the flag first, so a missing store leaves it false
// and a mixed-value getter can then set it.
KXCoreText* KXTextObjectAttributesImplementation::KXTextObjectAttributesImplementation_store()
{
    lastAccessMultipleValues_ = false;
    return coreTextInterface();
}

// MARK: Reads with the mixed-value report

#define KX_MIXED_READ(Type, Getter, StoreGetter, Initial)                                                              \
    Type KXTextObjectAttributesImplementation::Getter()                                                                \
    {                                                                                                                  \
        Type result = Initial;                                                                                         \
        if (KXCoreText* store = KXTextObjectAttributesImplementation_store())                                          \
            store->StoreGetter(result, &lastAccessMultipleValues_);                                                    \
        return result;                                                                                                 \
    }

// Each read starts from its initial value and hands the store both the result and the flag to fill
// in. quorFontSize, for example, starts at 0 with the flag false; without a store, exactly that is
// the answer.
KX_MIXED_READ(plat::Ref<plat::Font>, quorFont, getQuorFontMultipleValues, nullptr)
KX_MIXED_READ(std::string, quorFontFamily, getQuorFontFamilyMultipleValues, std::string())
KX_MIXED_READ(float, quorFontSize, getQuorFontSizeMultipleValues, 0.0f)
KX_MIXED_READ(bool, isQuorBold, getQuorBoldMultipleValues, false)
KX_MIXED_READ(bool, isQuorItalic, getQuorItalicMultipleValues, false)
KX_MIXED_READ(bool, isQuorUnderlined, getQuorUnderlinedMultipleValues, false)
KX_MIXED_READ(bool, isQuorCondensed, getQuorCondensedMultipleValues, false)
KX_MIXED_READ(bool, isQuorExpanded, getQuorExpandedMultipleValues, false)
KX_MIXED_READ(bool, isQuorOutlineEnabled, getQuorOutlineEnabledMultipleValues, false)
KX_MIXED_READ(float, quorOutlineWidth, getQuorOutlineWidthMultipleValues, 0.0f)
KX_MIXED_READ(plat::Ref<plat::Color>, quorOutlineColor, getQuorOutlineColorMultipleValues, nullptr)
KX_MIXED_READ(plat::Ref<plat::Color>, quorTextColor, getQuorTextColorMultipleValues, nullptr)
KX_MIXED_READ(uint64_t, quorTextAlignment, getQuorTextAlignmentMultipleValues, 0)
KX_MIXED_READ(float, quorSpaceBetweenLines, getQuorSpaceBetweenLinesMultipleValues, 0.0f)
KX_MIXED_READ(float, quorSpaceBetweenCharacters, getQuorSpaceBetweenCharactersMultipleValues, 0.0f)

#undef KX_MIXED_READ

// MARK: Other reads

KXCoreText* KXTextObjectAttributesImplementation::quorText() { return KXTextObjectAttributesImplementation_store(); }

bool KXTextObjectAttributesImplementation::isQuorEmpty()
{
    KXCoreText* store = KXTextObjectAttributesImplementation_store();
    // An object without a store counts as empty.
    return !store || store->isQuorEmpty();
}

plat::Dictionary KXTextObjectAttributesImplementation::quorTextAttributes()
{
    KXCoreText* store = KXTextObjectAttributesImplementation_store();
    return store ? store->quorTextAttributesDictionary() : plat::Dictionary();
}

// The text colour serves as the solid colour, which lets generic colour controls work on text. It
// is read with the store's plain getter, which is not given the mixed-value flag; without a store
// the result is null.
plat::Ref<plat::Color> KXTextObjectAttributesImplementation::quorSolidColor()
{
    KXCoreText* store = KXTextObjectAttributesImplementation_store();
    return store ? store->quorTextColor() : nullptr;
}

// The mixed-value answer goes to the caller's own flag, while the member flag is just cleared.
// Without a store `multiple` is not written, so the caller must set it beforehand.
plat::Ref<plat::Font> KXTextObjectAttributesImplementation::fontForSystemFontPanelIsMultiple(bool* multiple)
{
    plat::Ref<plat::Font> font;
    if (KXCoreText* store = KXTextObjectAttributesImplementation_store())
        store->getQuorFontMultipleValues(font, multiple);
    return font;
}

// The colour is ignored; the call still counts as an access and clears the flag.
void KXTextObjectAttributesImplementation::applySystemFontPanelDocumentBackgroundColor(plat::Color*)
{
    lastAccessMultipleValues_ = false;
}

// MARK: Changes

#define KX_CHANGE(Setter, ArgType, StoreSetter, Name)                                                                  \
    void KXTextObjectAttributesImplementation::Setter(ArgType value)                                                   \
    {                                                                                                                  \
        if (KXCoreText* store = KXTextObjectAttributesImplementation_store())                                          \
            store->StoreSetter(value, KXLocalizedUndoActionName(Name));                                                \
    }

// Each setter passes its value to the store with a localized undo name: setQuorBold(true) becomes
// setQuorBoldUndoActionName(true, …) named "Bold". Without a store the call does nothing. No
// notice is sent from here, as that follows from the store's own notifications through
// textDidChange.
KX_CHANGE(setQuorFont, plat::Font*, setQuorFontUndoActionName, "Change Text Font")
KX_CHANGE(setQuorFontFamily, const std::string&, setQuorFontFamilyUndoActionName, "Change Text Font")
KX_CHANGE(setQuorFontFamilyWithFont, plat::Font*, setQuorFontFamilyWithFontUndoActionName, "Change Text Font")
KX_CHANGE(applyFontWithFontConverter, const plat::FontConverter&, applyFontWithFontConverterUndoActionName,
    "Change Text Font")
KX_CHANGE(applyCharacterAttributesWithAttributesConverter, const KXAttributesConverter&,
    applyCharacterAttributesWithAttributesConverterUndoActionName, "Change Text Attributes")
KX_CHANGE(setQuorFontSize, float, setQuorFontSizeUndoActionName, "Change Font Size")
KX_CHANGE(setQuorBold, bool, setQuorBoldUndoActionName, "Bold")
KX_CHANGE(setQuorItalic, bool, setQuorItalicUndoActionName, "Italic")
KX_CHANGE(setQuorUnderlined, bool, setQuorUnderlinedUndoActionName, "Underline")
KX_CHANGE(setQuorCondensed, bool, setQuorCondensedUndoActionName, "Condensed")
KX_CHANGE(setQuorExpanded, bool, setQuorExpandedUndoActionName, "Expanded")
KX_CHANGE(setQuorOutlineEnabled, bool, setQuorOutlineEnabledUndoActionName, "Outline")
KX_CHANGE(setQuorOutlineWidth, float, setQuorOutlineWidthUndoActionName, "Outline Width")
KX_CHANGE(setQuorOutlineColor, plat::Color*, setQuorOutlineColorUndoActionName, "Outline Color")
KX_CHANGE(setQuorTextColor, plat::Color*, setQuorTextColorUndoActionName, "Change Text Color")
KX_CHANGE(quorReplaceText, const plat::Value&, quorReplaceTextUndoActionName, "Change Text")
KX_CHANGE(quorReplaceTextWithString, std::string_view, quorReplaceTextWithStringUndoActionName, "Change Text")
KX_CHANGE(setQuorTextAlignment, uint64_t, setQuorTextAlignmentUndoActionName, "Text Alignment")
KX_CHANGE(setQuorSpaceBetweenLines, float, setQuorSpaceBetweenLinesUndoActionName, "Change Line Spacing")
KX_CHANGE(setQuorSpaceBetweenCharacters, float, setQuorSpaceBetweenCharactersUndoActionName,
    "Change Space Between Characters")

#undef KX_CHANGE

void KXTextObjectAttributesImplementation::quorReplaceTextWithStringInRange(std::string_view string, plat::Range range)
{
    // Written out by hand because KX_CHANGE passes on a single value, and this change needs the
    // range as well.
    if (KXCoreText* store = KXTextObjectAttributesImplementation_store())
        store->quorReplaceTextWithStringInRangeUndoActionName(string, range, KXLocalizedUndoActionName("Change Text"));
}

// The outline edit leaves the mixed-value report as it is.
void KXTextObjectAttributesImplementation::startOutlineMutating()
{
    // Calls coreTextInterface directly, because the usual helper would clear the flag.
    if (KXCoreText* store = coreTextInterface()) store->startOutlineMutating();
}

// Ends the edit begun by startOutlineMutating. The undo name is given only here, and `keep` goes
// to the store unchanged, so the store decides what happens to the edit.
void KXTextObjectAttributesImplementation::finishOutlineMutating(bool keep)
{
    if (KXCoreText* store = coreTextInterface())
        store->finishOutlineMutatingUndoActionName(keep, KXLocalizedUndoActionName("Outline Change"));
}
