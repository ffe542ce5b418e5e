/*
 * Holds a button's stored state: the title's styling, one background per style, and a mask of
 * flags per button type. The current background is found by looking up backgroundStyle_ in the
 * background dictionary; it supplies the size and the button type, and the type in turn selects
 * the flag mask. Default backgrounds and the flag table are made on first use, so some reads
 * change the object. Backgrounds point back to this data as their owner, and that link is kept up
 * whenever the dictionary is replaced or the data destroyed. Content measurements come from a
 * temporary button cell filled from the current state.
 */
#include "deckcore/buttons/KXButtonObjectData.h"

#include "deckcore/buttons/KXButtonObjectBackground.h"
#include "deckcore/canvas/KXInteractiveObjectKinds.h"
#include "deckcore/model/KXObjectDataSupport.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/text/NSFont+KXFont.h"
#include "platform/text/TextLayout.h"
#include "platform/ui/ButtonCell.h"

#include <algorithm>

// Makes the fields reachable by name. The names used for storing are listed again in
// keysForExtraStoringWithCodingContext, so a new stored field has to be added in both places.
QUOR_DEFINE_CLASS(KXButtonObjectData, "KXButtonObjectData", [](plat::Class& c) {
    using D = KXButtonObjectData;
    // The getter creates the default colour when none is set and so is not const, hence the
    // const_cast. Reading this key can change the object.
    c.key<D>(
        "titleColor", [](const D& d) { return plat::Ref<plat::Color>(const_cast<D&>(d).titleColor()); },
        [](D& d, const plat::Ref<plat::Color>& color) { d.setTitleColor(color.get()); });
    c.property("quorUnderlined", &D::isQuorUnderlined, &D::setQuorUnderlined);
    c.property("quorOutlineEnabled", &D::isQuorOutlineEnabled, &D::setQuorOutlineEnabled);
    c.property("quorOutlineColor", &D::quorOutlineColor, &D::setQuorOutlineColor);
    c.property("quorOutlineWidth", &D::quorOutlineWidth, &D::setQuorOutlineWidth);
    c.property("titleShadowEnabled", &D::isTitleShadowEnabled, &D::setTitleShadowEnabled);
    c.property("titleShadowOffsetAsString", &D::titleShadowOffsetAsString, &D::setTitleShadowOffsetAsString);
    c.property("titleShadowBlurRadius", &D::titleShadowBlurRadius, &D::setTitleShadowBlurRadius);
    c.key<D>(
        "titleVisible", [](const D& d) { return const_cast<D&>(d).isTitleVisible(); },
        [](D& d, bool flag) { d.setTitleVisible(flag); });
    c.property("iconVisible", &D::isIconVisible, &D::setIconVisible);
    c.key<D>(
        "hasHighlight", [](const D& d) { return const_cast<D&>(d).hasHighlight(); },
        [](D& d, bool flag) { d.setHasHighlight(flag); });
    KXAddOpacityKey(c);
    // Reading builds the two default backgrounds if there are none yet. Writing goes through the
    // setter so that the owners of old and new backgrounds are updated.
    c.key<D>(
        KXButtonBackgroundDictionaryKey, [](const D& d) { return const_cast<D&>(d).backgroundsValue(); },
        [](D& d, const plat::Value& backgrounds) {
            d.setBackgroundStyleToBackroundDictionary(plat::fromValue<plat::Dictionary>(backgrounds));
        });
    // An empty style is read as a null value, and writing null makes the style empty again. A
    // value of another kind, such as a number, is ignored and the style stays as it was.
    c.key<D>(
        "backgroundStyle",
        [](const D& d) { return d.backgroundStyle().empty() ? plat::Value() : plat::Value(d.backgroundStyle()); },
        [](D& d, const plat::Value& style) {
            if (style.isString() || style.isNull()) d.setBackgroundStyle(style.isString() ? style.asString() : "");
        });
    // The size belongs to the current background. Written while there is none, it is dropped by
    // setSize, so the background style has to be in place first.
    c.key<D>(
        "sizeAsString", [](const D& d) { return const_cast<D&>(d).sizeAsString(); },
        [](D& d, const std::string& text) { d.setSizeAsString(text); });
    c.property("contentOverlapsBackground", &D::contentOverlapsBackground, &D::setContentOverlapsBackground);
    c.property("quorSpaceBetweenCharacters", &D::quorSpaceBetweenCharacters, &D::setQuorSpaceBetweenCharacters);
})

namespace {

// Return presses a button with the system background of the default push button.
[[maybe_unused]] const bool defaultPushButtonQuestionInstalled = [] {
    // Runs once during static initialization; the bool exists only so that the lambda is executed.
    KXSetDefaultPushButtonQuestion([](plat::Object* node) {
        auto* user = plat::objectCast<KXUserObject>(node);
        auto* data = user ? plat::objectCast<KXButtonObjectData>(user->nodeData()) : nullptr;
        // A node that is not a user object, or whose data is of another class, ends here with
        // false, as does a button of another style. The dictionary may still lack the system
        // entry, which is why the background is tested as well.
        if (!data || data->backgroundStyle() != KXButtonObjectSystemBackgroundStyle) return false;
        KXButtonObjectBackground* background = data->background();
        return background && background->buttonType() == "KXDefaultSystemButtonType";
    });
    return true;
}();

} // namespace

KXButtonObjectData::~KXButtonObjectData()
{
    // Looks at the field itself and not at backgroundsValue, which would create new backgrounds in
    // the middle of destruction. If none were ever made there is no owner to clear.
    if (!backgrounds_.isDictionary()) return;
    // The backgrounds may be held elsewhere and outlive this data, so their pointer back to it has
    // to be cleared. These two styles are the only ones that are given an owner.
    for (const char* style : { KXButtonObjectSystemBackgroundStyle, KXButtonObjectShapeBackgroundStyle })
        if (const plat::Value* b = backgrounds_.asDictionary().find(style))
            if (auto* background = b->asObject<KXButtonObjectBackground>()) background->setOwner(nullptr);
}

// Supplies the keys of the flag table. setFlagBit writes the types in this list and no others, so
// a new type must be added here for its flags to be kept.
const std::vector<std::string>& KXButtonObjectData::allButtonTypes()
{
    static const std::vector<std::string> types { "KXRegularSystemButtonType", "KXDefaultSystemButtonType",
        "KXRectangleSystemButtonType", "KXDropShadowRectangleSystemButtonType", "KXTexturedBackgroundSystemButtonType",
        "KXInvisibleShapeButtonType", "KXFreehandAreaShapeButtonType", "KXExpandingAreaShapeButtonType",
        "KXLassoAreaShapeButtonType", "KXRoundedOldstyleButtonType", "KXRoundedDefaultOldstyleButtonType",
        "KXRectangleOldstyleButtonType", "KXDropShadowRectangleOldstyleButtonType" };
    return types;
}

// MARK: Title style

plat::Color* KXButtonObjectData::titleColor()
{
    // Opaque black is the default and is stored on the first read. After setTitleColor with null
    // the next read gives black again.
    if (!titleColor_) titleColor_ = plat::Color::createSRGB(0, 0, 0, 1);
    return titleColor_.get();
}

void KXButtonObjectData::setTitleColor(plat::Color* color)
{
    // Equal colours and null on both sides count as no change; going from null to a colour or back
    // does. Setting black before the colour was ever read is thus a change, because the field is
    // still null.
    if (titleColor_ && color && titleColor_->isEqual(color)) return;
    if (!titleColor_ && !color) return;
    titleColor_ = color;
    titleStyleChanged();
}

void KXButtonObjectData::setQuorUnderlined(bool flag)
{
    // As in the other title setters, an unchanged value returns before titleStyleChanged, so that
    // call is made only for real changes.
    if (flag == underlined_) return;
    underlined_ = flag;
    titleStyleChanged();
}

void KXButtonObjectData::setQuorOutlineEnabled(bool flag)
{
    if (flag == outlineEnabled_) return;
    outlineEnabled_ = flag;
    titleStyleChanged();
}

void KXButtonObjectData::setQuorOutlineColor(plat::Color* color)
{
    // Same comparison as in setTitleColor. Null is accepted and removes the colour.
    if (outlineColor_ && color && outlineColor_->isEqual(color)) return;
    if (!outlineColor_ && !color) return;
    outlineColor_ = color;
    titleStyleChanged();
}

void KXButtonObjectData::setQuorOutlineWidth(float width)
{
    if (width == outlineWidth_) return;
    outlineWidth_ = width;
    titleStyleChanged();
}

void KXButtonObjectData::setTitleShadowEnabled(bool flag)
{
    if (flag == titleShadowEnabled_) return;
    titleShadowEnabled_ = flag;
    titleStyleChanged();
}

void KXButtonObjectData::setTitleShadowOffset(plat::Size offset)
{
    // A nearly equal offset is not stored at all. Since the comparison is with the kept value, a
    // series of tiny steps adds up until the difference is large enough to be taken over.
    if (KXNearlyEqualSizes(offset, titleShadowOffset_)) return;
    titleShadowOffset_ = offset;
    titleStyleChanged();
}

std::string KXButtonObjectData::titleShadowOffsetAsString() const { return KXStringFromSize(titleShadowOffset_); }

void KXButtonObjectData::setTitleShadowOffsetAsString(const std::string& text)
{
    // Goes through the size setter, so text that gives nearly the same offset changes nothing.
    setTitleShadowOffset(KXSizeFromString(text));
}

void KXButtonObjectData::setTitleShadowBlurRadius(float radius)
{
    if (radius == titleShadowBlurRadius_) return;
    titleShadowBlurRadius_ = radius;
    titleStyleChanged();
}

void KXButtonObjectData::setQuorSpaceBetweenCharacters(float space)
{
    if (space == spaceBetweenCharacters_) return;
    spaceBetweenCharacters_ = space;
    titleStyleChanged();
}

void KXButtonObjectData::setCachedAttributedTitle(plat::Object* title)
{
    // The pointer test also covers null on both sides. For an equal title the old object is kept,
    // so callers cannot count on getting back the very object they passed. No titleStyleChanged
    // here, since this stores a derived title and not a style.
    if (title == cachedAttributedTitle_.get()
        || (title && cachedAttributedTitle_ && title->isEqual(cachedAttributedTitle_.get())))
        return;
    cachedAttributedTitle_ = title;
}

// MARK: Backgrounds

const plat::Value& KXButtonObjectData::backgroundsValue()
{
    // Both backgrounds are made together, so each style has one as soon as the dictionary exists.
    // An empty dictionary that was set from outside counts as present and is not filled with
    // defaults.
    if (!backgrounds_.isDictionary()) {
        auto system = plat::make<KXButtonObjectSystemBackground>();
        auto shape = plat::make<KXButtonObjectShapeBackground>();
        system->setOwner(this);
        shape->setOwner(this);
        plat::Dictionary made;
        made.set(KXButtonObjectSystemBackgroundStyle, plat::Value(system));
        made.set(KXButtonObjectShapeBackgroundStyle, plat::Value(shape));
        backgrounds_ = plat::Value(std::move(made));
    }
    return backgrounds_;
}

void KXButtonObjectData::setBackgroundStyleToBackroundDictionary(const plat::Dictionary& dictionary)
{
    auto styled = [](const plat::Dictionary& d, const char* style) -> KXButtonObjectBackground* {
        const plat::Value* b = d.find(style);
        return b ? b->asObject<KXButtonObjectBackground>() : nullptr;
    };
    // For each style the old owner is cleared before the new one is set. If the same background
    // object stands under the same style in both dictionaries, the reverse order would leave it
    // without an owner.
    for (const char* style : { KXButtonObjectSystemBackgroundStyle, KXButtonObjectShapeBackgroundStyle }) {
        if (backgrounds_.isDictionary())
            if (KXButtonObjectBackground* old = styled(backgrounds_.asDictionary(), style)) old->setOwner(nullptr);
        if (KXButtonObjectBackground* background = styled(dictionary, style)) background->setOwner(this);
    }
    // The whole dictionary is kept, including entries under other keys, but those are given no
    // owner.
    backgrounds_ = plat::Value(dictionary);
}

// Null when the style is empty, when the dictionary has no entry for it, or when the entry is not
// a background. Callers have to test the result.
KXButtonObjectBackground* KXButtonObjectData::background()
{
    if (backgroundStyle_.empty()) return nullptr;
    const plat::Value* b = backgroundStyleToBackroundDictionary().find(backgroundStyle_);
    return b ? b->asObject<KXButtonObjectBackground>() : nullptr;
}

std::string_view KXButtonObjectData::buttonTypeName()
{
    KXButtonObjectBackground* b = background();
    return b ? b->buttonType() : std::string_view();
}

KXNode* KXButtonObjectData::buttonObjectForButtonObjectBackground(const KXButtonObjectBackground*) const
{
    // The parameter is not used: all backgrounds of this data belong to the one node that owns the
    // data.
    return KXOwningObjectOfNodeData(this);
}

// MARK: Flags

const plat::Dictionary& KXButtonObjectData::buttonTypeToButtonFlagsMaskDictionary()
{
    // The first request gives each known type a mask of 0, so all flags start out clear.
    if (!flags_) {
        flags_ = plat::Dictionary();
        for (const std::string& type : allButtonTypes()) flags_->set(type, plat::Value(uint32_t(0)));
    }
    return *flags_;
}

uint32_t KXButtonObjectData::buttonFlagsMaskForButtonType(std::string_view type)
{
    const plat::Value* mask = buttonTypeToButtonFlagsMaskDictionary().find(type);
    // A type without an entry, or with a value that is not a number, reads as 0.
    return mask && mask->isNumber() ? uint32_t(mask->asUnsigned()) : 0;
}

void KXButtonObjectData::setFlagBit(uint32_t bit, bool flag)
{
    // Only the current type's bit decides whether there is anything to do. If it already matches,
    // the masks of the other types are not looked at.
    if (bool(buttonFlagsMaskForButtonType(buttonTypeName()) & bit) == flag) return;
    // The bit is written for all types, so the flag stays the same when the button's type changes
    // later. The other bits of each mask are kept: with bit 4, a mask of 3 becomes 7 when set, and
    // 7 becomes 3 when cleared.
    for (const std::string& type : allButtonTypes()) {
        uint32_t mask = buttonFlagsMaskForButtonType(type);
        mask = flag ? (mask | bit) : (mask & ~bit);
        // flags_ surely holds a table here, because reading the mask above builds it when needed.
        flags_->set(type, plat::Value(mask));
    }
}

// MARK: Size and content

std::string KXButtonObjectData::KXSizeText(plat::Size size) { return KXStringFromSize(size); }

// Each style's background has its own size, so changing the style can change the button's size
// without a call to setSize.
plat::Size KXButtonObjectData::size()
{
    KXButtonObjectBackground* b = background();
    return b ? b->size() : plat::Size();
}

void KXButtonObjectData::setSize(plat::Size newSize)
{
    KXButtonObjectBackground* b = background();
    // Without a current background there is nowhere to keep a size and the call has no effect. A
    // nearly equal size leaves the old one in place.
    if (!b || KXNearlyEqualSizes(newSize, b->size())) return;
    b->setSize(plat::Size(float(newSize.width), float(newSize.height)));
}

void KXButtonObjectData::setSizeAsString(const std::string& text) { setSize(KXSizeFromString(text)); }

// Gives 0 for no icon, 1 for the icon alone, and otherwise the set image position. The icon is
// tested first, so with both icon and title hidden the result is 0.
int64_t KXButtonObjectData::visualIconPosition()
{
    if (!iconVisible_) return 0;
    if (!isTitleVisible()) return 1;
    return imagePosition();
}

namespace {

// The button's content cell: title and icon by the visual position, 4 points between them, and
// the bezel's margins when bordered.
plat::Ref<plat::ButtonCell> contentCell(KXButtonObjectData& data, const std::string& title)
{
    // A new cell is filled on each call, so measurements follow the current title, font and icon
    // and nothing has to be invalidated.
    const int64_t position = data.visualIconPosition();
    auto cell = plat::ButtonCell::create();
    cell->setTitle(title);
    plat::Ref<plat::Font> f = data.font();
    // A button without a font of its own is measured with the default text font.
    if (!f) f = KXDefaultTextFont();
    cell->setFont(f.get());
    // The image is looked up only when the icon is shown. If there is no media or no image, the
    // cell keeps the position but is measured without an image.
    if (position != 0)
        if (KXNewMedia* media = data.imageMedia())
            if (plat::Ref<plat::PlatformImage> image = media->image()) cell->setImage(image.get());
    cell->setImagePosition(unsigned(position));
    cell->setBordered(data.isBordered());
    return cell;
}

} // namespace

plat::Rect KXButtonObjectData::titleRectForBounds(plat::Rect bounds)
{
    // An empty title is replaced by a single space, so the cell still has text to place and the
    // result shows where a title would go. contentSize uses the title as it is.
    const std::string current = title();
    return contentCell(*this, current.empty() ? std::string(" ") : current)->titleRectForBounds(bounds);
}

plat::Size KXButtonObjectData::contentSize() { return contentCell(*this, title())->cellSize(); }

plat::Size KXButtonObjectData::sizeIncludingContent()
{
    plat::Size background = backgroundSize();
    // Only a background of zero width and zero height ends here; if just one side is 0 the
    // calculation goes on. Otherwise the larger value is taken per side: a background of 80 by 20
    // with content of 95 by 16 gives 95 by 20.
    if (background.width == 0 && background.height == 0) return plat::Size();
    plat::Size content = contentSize();
    return plat::Size(std::max(background.width, content.width), std::max(background.height, content.height));
}

// MARK: Storing

plat::Dictionary KXButtonObjectData::nodeDataKeysToNodeKeysMap() const
{
    // Extends the inherited map with the two fields that are stored under a derived key. The same
    // key helpers are used in the list of stored keys below, and both places must agree for a
    // stored value to find its field.
    plat::Dictionary map = KXSystemSquareButtonData::nodeDataKeysToNodeKeysMap();
    map.set("titleColor", extraKeyForMultiRepresentations("titleColor"));
    map.set(KXButtonBackgroundDictionaryKey, extraKeyForCollection(KXButtonBackgroundDictionaryKey));
    return map;
}

std::vector<std::string> KXButtonObjectData::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXSystemSquareButtonData::keysForExtraStoringWithCodingContext(context);
    // The inherited keys come first and are kept. Title colour and backgrounds are listed by their
    // derived keys, the rest by the plain names.
    extraAppendKeys(keys,
        { extraKeyForMultiRepresentations("titleColor"), "quorUnderlined", "quorOutlineEnabled", "quorOutlineColor",
            "quorOutlineWidth", "titleShadowEnabled", "titleShadowOffsetAsString", "titleShadowBlurRadius",
            "titleVisible", "iconVisible", "hasHighlight", "opacity",
            extraKeyForCollection(KXButtonBackgroundDictionaryKey), "backgroundStyle", "sizeAsString",
            "contentOverlapsBackground", "quorSpaceBetweenCharacters" });
    return keys;
}
