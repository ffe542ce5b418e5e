/*
 * Models a push button whose title, font, size and flags live in its node data, read with empty,
 * zero or false answers while that data is missing. Undoable setters share
 * KXSystemObject_setUndoably, which gets a reader, a writer, a step back, an action name and the
 * attribute protocol. Family, size and trait changes become a converted font and end in
 * setTitleFont. Text attributes and the two highlights are written without an undo step, between a
 * will and a did notification. Separate key lists decide what is stored and loaded, and the player
 * is given its own interactive item.
 */
#include "deckcore/buttons/KXSystemButton.h"

#include "deckcore/buttons/KXInteractiveButtonObject.h"
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/util/coding/EXCodingContext.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "deckcore/util/text/NSAttributedString+KXExtensions.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/FontManager.h"
#include "platform/ui/NativeControlView.h"

#include <cmath>

namespace {

bool flagOf(const plat::Value& value) { return value.isNumber() && value.asBool(); }

// The text up to its first line break: a button's title is one line.
std::string firstLine(const std::string& text)
{
    // The three other separators are several bytes long in UTF-8, so each is searched as a whole
    // string, not byte by byte. A missing one gives npos, the largest size_t, which min drops. In
    // "OK\r\nCancel" the break is at 2 and "OK" remains.
    size_t end = text.find_first_of("\r\n");
    for (const char* separator : { "\u2028", "\u2029", "\u0085" }) end = std::min(end, text.find(separator));
    return end == std::string::npos ? text : text.substr(0, end);
}

// Two nulls are the same font, a null and a font are not; distinct objects are compared by value.
bool sameFont(const plat::Font* a, const plat::Font* b)
{
    if (a == b) return true;
    return a && b && a->isEqual(b);
}

void registerStoredKeys(plat::Class& c)
{
    using B = KXSystemButton;
    auto flag = [&c](const char* key, bool (B::*get)(), void (B::*set)(bool)) {
        c.key<B>(
            key, [get](const B& b) { return plat::Value((const_cast<B&>(b).*get)()); },
            [set](B& b, const plat::Value& v) {
                if (v.isNumber()) (b.*set)(flagOf(v));
            });
    };
    c.key<B>(
        "title", [](const B& b) { return plat::Value(const_cast<B&>(b).title()); },
        [](B& b, const plat::Value& v) {
            // Other kinds, null included, leave the title as it is. The text passes through
            // setTitle and is cut to one line there.
            if (v.isString()) b.setTitle(v.asString());
        });
    c.key<B>(
        "titleFont", [](const B& b) { return plat::Value(const_cast<B&>(b).titleFont()); },
        [](B& b, const plat::Value& v) {
            if (auto* font = v.asObject<plat::Font>()) b.setTitleFont(font);
        });
    c.key<B>(
        "controlSize", [](const B& b) { return plat::Value(const_cast<B&>(b).controlSize()); },
        [](B& b, const plat::Value& v) {
            if (v.isNumber() && std::isfinite(v.asDouble())) b.setControlSize(v.asInt());
        });
    flag("bordered", &B::isBordered, &B::setBordered);
    flag("transparent", &B::isTransparent, &B::setTransparent);
    flag("enabled", &B::isEnabled, &B::setEnabled);
    // The setter for this flag writes straight to the node data, while the other four record an
    // undo step.
    flag("selected", &B::isSelected, &B::setSelected);
    flag("continuous", &B::isContinuous, &B::setContinuous);
}

} // namespace

QUOR_DEFINE_CLASS(KXSystemButton, "KXSystemButton", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXSystemButton(); });
    c.adopt(KXSystemButtonAttributes::protocol());
    c.adopt(KXSystemObjectTitleAttributes::protocol());
    c.adopt(KXSystemButtonInteractiveModeAttributes::protocol());
    c.adopt(KXSystemButtonSpecialAccessHighlightAttributes::protocol());
    c.adopt(KXGenericFontAttributes::protocol());
    registerStoredKeys(c);
})

const plat::Class& KXSystemButton::nodeDataClass() const { return KXSystemButtonData::classObject(); }

KXSystemButtonData* KXSystemButton::buttonData() { return plat::objectCast<KXSystemButtonData>(nodeData()); }

// MARK: Title

std::string KXSystemButton::title()
{
    KXSystemButtonData* data = buttonData();
    return data ? data->title() : std::string();
}

plat::Ref<plat::Font> KXSystemButton::titleFont()
{
    KXSystemButtonData* data = buttonData();
    return data ? data->font() : nullptr;
}

void KXSystemButton::setTitle(const std::string& title)
{
    KXSystemButtonData* data = buttonData();
    if (!data) return;
    // Cut before the step is recorded, so the title and its undo step both hold a single line:
    // "Save\nAs" is stored as "Save".
    std::string line = firstLine(title);
    KXSystemObject_setUndoably<std::string>(
        this, line, [this] { return this->title(); }, [data](const std::string& v) { data->setTitle(v); },
        [this](const std::string& v) { setTitle(v); }, "Change Title", KXTitleStringAttribute::protocol(),
        [this] { userObjectNameBaseTemplateDidChange(); });
}

void KXSystemButton::setTitleFont(plat::Font* font)
{
    KXSystemButtonData* data = buttonData();
    if (!data) return;
    plat::Ref<plat::Font> old = titleFont();
    // An equal font ends here without an undo step, which also keeps the font setters below quiet
    // when a conversion changes nothing.
    if (sameFont(old.get(), font)) return;
    // The value type is a bare pointer; old, captured as a counted reference, keeps the former
    // font alive for the step back, which ignores its argument.
    KXSystemObject_setUndoably<plat::Font*>(
        this, font, [old] { return old.get(); }, [data](plat::Font* const& f) { data->setFont(f); },
        [this, old](plat::Font* const&) { setTitleFont(old.get()); }, "Title Font", KXTitleFontAttribute::protocol());
}

plat::Rect KXSystemButton::untransformedTitleRect()
{
    auto* geometry = plat::query<KXGeometryAttributes>(this);
    KXSystemButtonData* data = buttonData();
    if (!geometry || !data) return {};
    plat::Rect bounds { {}, geometry->size() };
    std::string title = data->title();
    // An empty title is measured as one blank, so that the rectangle has a line's height.
    if (title.empty()) data->setTitle(" ");
    KXSystemControl* control = data->systemButtonForGetAccessor();
    plat::NativeControlView* widget = control ? control->nativeView() : nullptr;
    plat::Rect rect = widget ? widget->titleRectForBounds(bounds) : plat::Rect();
    // Puts the real title back on every path past the blank, even without a widget; a return added
    // above would leave the blank in the button. The writes go straight to the node data, with no
    // undo step. The rectangle is returned as the widget gives it, without the turn KXSystemBox
    // makes.
    data->setTitle(title);
    return rect;
}

// MARK: Flags and control size

int64_t KXSystemButton::controlSize()
{
    KXSystemButtonData* data = buttonData();
    return data ? data->controlSize() : 0;
}

bool KXSystemButton::isBordered()
{
    KXSystemButtonData* data = buttonData();
    return data && data->isBordered();
}

bool KXSystemButton::isTransparent()
{
    KXSystemButtonData* data = buttonData();
    return data && data->isTransparent();
}

bool KXSystemButton::isContinuous()
{
    KXSystemButtonData* data = buttonData();
    return data && data->isContinuous();
}

bool KXSystemButton::isEnabled()
{
    KXSystemButtonData* data = buttonData();
    return data && data->isEnabled();
}

bool KXSystemButton::isSelected()
{
    KXSystemButtonData* data = buttonData();
    return data && data->isSelected();
}

// No undo step and no notification from here, unlike the setters that follow.
void KXSystemButton::setSelected(bool flag)
{
    if (KXSystemButtonData* data = buttonData()) data->setSelected(flag);
}

void KXSystemButton::setControlSize(int64_t size)
{
    KXSystemButtonData* data = buttonData();
    if (!data) return;
    // The step back runs the same setter with the former value, so it is recorded in turn and can
    // be redone. The flag setters below work alike and differ in accessor, action name and
    // attribute.
    KXSystemObject_setUndoably<int64_t>(
        this, size, [this] { return controlSize(); }, [data](const int64_t& v) { data->setControlSize(v); },
        [this](const int64_t& v) { setControlSize(v); }, "Change Button Size",
        KXSystemControlSizeAttribute::protocol());
}

void KXSystemButton::setBordered(bool flag)
{
    KXSystemButtonData* data = buttonData();
    if (!data) return;
    KXSystemObject_setUndoably<bool>(
        this, flag, [this] { return isBordered(); }, [data](const bool& v) { data->setBordered(v); },
        [this](const bool& v) { setBordered(v); }, "Change Button's Border", KXSystemButtonBorderAttribute::protocol());
}

void KXSystemButton::setTransparent(bool flag)
{
    KXSystemButtonData* data = buttonData();
    if (!data) return;
    KXSystemObject_setUndoably<bool>(
        this, flag, [this] { return isTransparent(); }, [data](const bool& v) { data->setTransparent(v); },
        [this](const bool& v) { setTransparent(v); }, "Button's Transparency",
        KXSystemTransparencyAttribute::protocol());
}

void KXSystemButton::setContinuous(bool flag)
{
    KXSystemButtonData* data = buttonData();
    if (!data) return;
    KXSystemObject_setUndoably<bool>(
        this, flag, [this] { return isContinuous(); }, [data](const bool& v) { data->setContinuous(v); },
        [this](const bool& v) { setContinuous(v); }, "Button's Continuesly",
        KXSystemButtonContinuousAttribute::protocol());
}

void KXSystemButton::setEnabled(bool flag)
{
    KXSystemButtonData* data = buttonData();
    if (!data) return;
    KXSystemObject_setUndoably<bool>(
        this, flag, [this] { return isEnabled(); }, [data](const bool& v) { data->setEnabled(v); },
        [this](const bool& v) { setEnabled(v); }, "Button Enabling", KXSystemEnabledAttribute::protocol());
}

float KXSystemButton::systemQuorFontSizeForControlSize(int64_t controlSize)
{
    switch (controlSize) {
    case 0:
        return 13;
    case 1:
        return 11;
    // Any other value, negative ones included, gets the smallest size.
    default:
        return 9;
    }
}

// Derived from the control size alone; quorFontSize reads the title font instead, so the two can
// differ.
float KXSystemButton::fontSize() { return systemQuorFontSizeForControlSize(controlSize()); }

void KXSystemButton::quorSizeToFitContentHorizontallyVertically(bool horizontally, bool vertically)
{
    auto* geometry = plat::query<KXMutableGeometryAttributes>(this);
    KXSystemButtonData* data = buttonData();
    KXSystemControl* control = data ? data->systemButtonForGetAccessor() : nullptr;
    plat::NativeControlView* widget = control ? control->nativeView() : nullptr;
    if (!geometry) return;
    plat::Size cell = widget ? widget->cellSize() : plat::Size();
    plat::Size size = geometry->size();
    // Only the requested directions change, and the centre stays put: a 100 by 40 button with a
    // cell of 70 by 22, fitted horizontally, becomes 70 by 40 and each side moves in by 15.
    geometry->setSizeAboutRelativePoint(
        { horizontally ? cell.width : size.width, vertically ? cell.height : size.height }, { 0.5, 0.5 });
}

// MARK: Fonts

std::string KXSystemButton::quorFontFamily()
{
    plat::Ref<plat::Font> font = titleFont();
    return font ? font->familyName() : std::string();
}

float KXSystemButton::quorFontSize()
{
    plat::Ref<plat::Font> font = titleFont();
    return font ? float(font->size()) : 0;
}

namespace {

bool fontHasTrait(const plat::Font* font, uint32_t trait)
{
    return font && (plat::FontManager::shared().traitsOfFont(*font) & trait) != 0;
}

} // namespace

// The temporary reference lives to the end of the full expression, so the bare pointer is valid
// during the call.
bool KXSystemButton::isQuorBold() { return fontHasTrait(titleFont().get(), plat::FontManager::BoldTrait); }
bool KXSystemButton::isQuorItalic() { return fontHasTrait(titleFont().get(), plat::FontManager::ItalicTrait); }
bool KXSystemButton::isQuorCondensed() { return fontHasTrait(titleFont().get(), plat::FontManager::CondensedTrait); }
bool KXSystemButton::isQuorExpanded() { return fontHasTrait(titleFont().get(), plat::FontManager::ExpandedTrait); }

void KXSystemButton::setQuorFontFamily(const std::string& family)
{
    plat::Ref<plat::Font> font = titleFont();
    if (!font) return;
    // A null conversion leaves the font as it is; otherwise setTitleFont adds the undo step and
    // drops an equal font.
    if (plat::Ref<plat::Font> converted = plat::FontManager::shared().convertFontToFamily(*font, family))
        setTitleFont(converted.get());
}

void KXSystemButton::setQuorFontSize(float size)
{
    plat::Ref<plat::Font> font = titleFont();
    if (!font || !std::isfinite(size) || size <= 0) return;
    if (plat::Ref<plat::Font> converted = plat::FontManager::shared().convertFontToSize(*font, size))
        setTitleFont(converted.get());
}

namespace {

// Goes through the button's public getter and setter, so a trait change is undone as a "Title
// Font" step like a family or size change.
void convertTrait(KXSystemButton* button, bool flag, uint64_t trait)
{
    plat::Ref<plat::Font> font = button->titleFont();
    if (!font) return;
    plat::FontManager& fonts = plat::FontManager::shared();
    plat::Ref<plat::Font> converted
        = flag ? fonts.convertFontToHaveTrait(*font, trait) : fonts.convertFontToNotHaveTrait(*font, trait);
    if (converted) button->setTitleFont(converted.get());
}

} // namespace

void KXSystemButton::setQuorBold(bool flag) { convertTrait(this, flag, plat::FontManager::BoldTrait); }
void KXSystemButton::setQuorItalic(bool flag) { convertTrait(this, flag, plat::FontManager::ItalicTrait); }
void KXSystemButton::setQuorCondensed(bool flag) { convertTrait(this, flag, plat::FontManager::CondensedTrait); }
void KXSystemButton::setQuorExpanded(bool flag) { convertTrait(this, flag, plat::FontManager::ExpandedTrait); }

plat::Ref<plat::Font> KXSystemButton::fontForSystemFontPanelIsMultiple(bool* multiple)
{
    // The title has a single font, so the panel is never told of several; the caller may pass null
    // for the flag.
    if (multiple) *multiple = false;
    return titleFont();
}

void KXSystemButton::applyFontWithFontConverter(const plat::FontConverter& converter)
{
    plat::Ref<plat::Font> font = titleFont();
    if (!font) return;
    if (plat::Ref<plat::Font> converted = converter.convertFont(*font)) setTitleFont(converted.get());
}

plat::Dictionary KXSystemButton::quorTextAttributes()
{
    KXSystemButtonData* data = buttonData();
    // An empty title answers with no attributes, though the node data may hold some.
    if (!data || data->title().empty()) return {};
    plat::Dictionary attributes = data->titleAttributes();
    // The font is kept apart from the title attributes, so titleFont decides: it replaces a font
    // entry in the dictionary or, when null, removes it.
    if (plat::Ref<plat::Font> font = titleFont())
        attributes.set(plat::FontAttributeName, plat::Value(font));
    else
        attributes.remove(plat::FontAttributeName);
    return attributes;
}

void KXSystemButton::applyCharacterAttributesWithAttributesConverter(const KXAttributesConverter& converter)
{
    KXSystemButtonData* data = buttonData();
    if (!data) return;
    const plat::Dictionary attributes = quorTextAttributes();
    plat::Dictionary converted = converter.convertAttributes(attributes);
    if (converted == attributes) return;
    // Observers run during the two notifications and may let go of the button; this reference
    // holds it until the second one is sent.
    plat::Ref<KXSystemButton> keep(this);
    const plat::Protocol* attribute = &KXGenericFontAttributesAttribute::protocol();
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, attribute);
    // The font is stored separately, so it is left out here; font changes come in through
    // applyFontWithFontConverter.
    converted.remove(plat::FontAttributeName);
    data->setTitleAttributes(converted);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, attribute);
}

// MARK: Highlights

bool KXSystemButton::isQuorHighlightedInInteractiveMode()
{
    KXSystemButtonData* data = buttonData();
    return data && data->isHighlighted();
}

void KXSystemButton::setQuorHighlightedInInteractiveMode(bool flag)
{
    KXSystemButtonData* data = buttonData();
    // A repeated flag sends nothing, which keeps temporary changes and restores in pairs. The
    // press loop in KXInteractiveButtonObject sets the flag at the start of a round and clears it
    // at the end.
    if (!data || flag == isQuorHighlightedInInteractiveMode()) return;
    plat::Ref<KXSystemButton> keep(this);
    const plat::Protocol* attribute = &KXSystemButtonInteractiveHighlightAttribute::protocol();
    notifyChangeOfAttributeWithUserInfo(flag ? KXAttributeWillChangeTemporarily : KXAttributeWillRestore, attribute);
    data->setHighlighted(flag);
    notifyChangeOfAttributeWithUserInfo(flag ? KXAttributeDidChangeTemporarily : KXAttributeDidRestore, attribute);
}

void KXSystemButton::setSpecialAccessHighlightActive(bool flag)
{
    // This flag is a member of the button, not of its node data, so it works without the data and
    // is announced as an ordinary change, not a temporary one.
    if (flag == specialAccessHighlightActive_) return;
    plat::Ref<KXSystemButton> keep(this);
    const plat::Protocol* attribute = &KXSystemButtonSpecialAccessHighlightAttribute::protocol();
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, attribute);
    specialAccessHighlightActive_ = flag;
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, attribute);
}

// MARK: Storing

std::vector<std::string> KXSystemButton::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXSystemObject::keysForExtraStoringWithCodingContext(context);
    // Only style coding adds the button's own keys; other coding stores just the inherited ones.
    if (EXIsObjectStyleCoding(context))
        extraAppendKeys(keys, { extraKeyForMultiRepresentations("titleFont"), "bordered", "transparent" });
    return keys;
}

std::vector<std::string> KXSystemButton::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXSystemObject::keysForExtraLoadingWithCodingContext(context);
    extraAppendKeys(keys, { extraKeyForMultiRepresentations("titleFont"), "bordered", "transparent" });
    // These five keys are read only outside style coding, so applying a style leaves the size, the
    // states and the title as they were.
    if (!EXIsObjectStyleCoding(context))
        extraAppendKeys(keys, { "controlSize", "enabled", "selected", "continuous", "title" });
    return keys;
}

plat::Dictionary KXSystemButton::attributeToNotificationMapForCodingOperation(const std::string& operation)
{
    plat::Dictionary map = KXSystemObject::attributeToNotificationMapForCodingOperation(operation);
    // The inherited map comes first, so an entry set here wins over an inherited one with the same
    // key.
    map.set("controlSize",
        plat::Value(KXProtocolIdentifier::identifierForProtocol(KXSystemControlSizeAttribute::protocol())));
    map.set("bordered",
        plat::Value(KXProtocolIdentifier::identifierForProtocol(KXSystemButtonBorderAttribute::protocol())));
    map.set(
        "hidden", plat::Value(KXProtocolIdentifier::identifierForProtocol(KXCardObjectHiddenAttribute::protocol())));
    map.set("transparent",
        plat::Value(KXProtocolIdentifier::identifierForProtocol(KXSystemTransparencyAttribute::protocol())));
    map.set("enabled", plat::Value(KXProtocolIdentifier::identifierForProtocol(KXSystemEnabledAttribute::protocol())));
    map.set("continuous",
        plat::Value(KXProtocolIdentifier::identifierForProtocol(KXSystemButtonContinuousAttribute::protocol())));
    return map;
}

plat::Object* KXSystemButton::queryInteractivePlayerItem()
{
    // Each query makes a new item, which keeps no state from an earlier one. Autoreleased, it
    // lasts until the pool drains unless the caller retains it.
    return plat::autoreleased(plat::make<KXInteractiveButtonObject>(this));
}
