#include "deckcore/model/KXCard.h"

#include "deckcore/model/KXActionEventTypes.h"
#include "deckcore/model/KXCardAttributes.h"
#include "deckcore/model/KXCardGroupController.h"
#include "deckcore/model/KXImageObjectAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXCommentsAttributes.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXNodeStorageRecord.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/node/KXUniqueNameGenerator.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Pasteboard.h"

#include <charconv>

namespace {

// Keys of the grid settings cards once had: accepted on loading, nothing kept.
constexpr const char* kFormerGridKeys[] = { "_isGridVisible", "_layoutGrid", "gridOffsetAsString",
    "_isSnapToGridEnabled", "_isSnapToGuidesEnabled", "_isSnapToObjectsEnabled" };

} // namespace

QUOR_DEFINE_CLASS(KXCard, "KXCard", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXCard(); });
    c.adopt(KXSizeAdditionalAttributes::protocol());
    c.adopt(KXActorOwner::protocol());
    c.adopt(KXMutableBackgroundAttributes::protocol());
    c.adopt(KXGraphicsDelegate::protocol());
    c.adopt(KXImageRectSubattributes::protocol());
    c.adopt(KXWebPageObjectRegistry::protocol());
    c.adopt(KXGenericSolidColorAttributes::protocol());
    // Loading stores the graphics as read (no undo, no announcement); what is not graphics is
    // not applied.
    c.key<KXCard>(
        "backgroundGraphics", [](const KXCard& card) { return plat::Value(card.backgroundGraphics()); },
        [](KXCard& card, const plat::Value& value) {
            if (auto* graphics = value.asObject<KXGraphics>())
                card.KXBackgroundAttributesContainerPrimitives_setBackgroundGraphics(graphics);
        });
    // A value of another kind than the key's is not applied: the card keeps what it has. (The
    // getters answer values so that the setters see what was read, not a conversion of it.)
    c.key<KXCard>(
        "_title", [](const KXCard& card) { return card.title() ? plat::Value(*card.title()) : plat::Value(); },
        [](KXCard& card, const plat::Value& value) {
            if (value.isString()) card.setTitle(value.asString());
        });
    c.key<KXCard>(
        "cardIdOldFileFormatAsString",
        [](const KXCard& card) { return plat::Value(card.cardIdOldFileFormatAsString()); },
        [](KXCard& card, const plat::Value& value) {
            if (value.isString()) card.setCardIdOldFileFormatAsString(value.asString());
        });
    c.key<KXCard>(
        "cardGroupUID",
        [](const KXCard& card) { return card.cardGroupUID() ? plat::Value(card.cardGroupUID()) : plat::Value(); },
        [](KXCard& card, const plat::Value& value) {
            if (value.isObject()) card.setCardGroupUID(plat::objectCast<KXUID>(value.asObject()));
        });
    c.key<KXCard>(
        "markedCard", [](const KXCard& card) { return plat::Value(card.isMarkedCard()); },
        [](KXCard& card, const plat::Value& value) {
            if (value.isBool() || value.isNumber()) card.storeMarkedCard(value.asBool());
        });
    c.key<KXCard>(
        "_isMenuBarVisible", [](const KXCard& card) { return plat::Value(card.isMenuBarVisible()); },
        [](KXCard& card, const plat::Value& value) {
            if (value.isBool() || value.isNumber()) card.setMenuBarVisible(value.asBool());
        });
    for (const char* key : kFormerGridKeys)
        c.key<KXCard>(
            key, [](const KXCard&) { return plat::Value(); }, [](KXCard&, const plat::Value&) {});
})

plat::Ref<KXCard> KXCard::cardWithDataPasteboard(std::span<const uint8_t> data, plat::Object*)
{
    plat::Ref<plat::FileWrapper> wrapper = plat::FileWrapper::createWithSerializedRepresentation(data);
    // A lone file is a leaf node, never a card.
    if (!wrapper || !wrapper->isDirectory()) return {};
    plat::Ref<KXNode> node
        = KXNode::nodeWithFileWrapperExplicitNodeDataProvider(KXCard::classObject(), wrapper.get(), nullptr);
    return plat::objectCast<KXCard>(node.get());
}

plat::Dictionary KXCard::defaultUnitClassNames() const
{
    return plat::Dictionary { { KXEditableBackgroundUnitRole, "KXEditableImageNodeUnit" },
        { KXSizeUnitRole, "KXSizeNodeUnit" } };
}

KXNode* KXCard::stack()
{
    KXNode* parent = quorParent();
    auto* support = plat::query<KXUserObjectSupport>(parent);
    return support && support->stack() == parent ? parent : nullptr;
}

plat::Size KXCard::cardSize()
{
    auto* size = plat::query<KXSizeAttributes>(this);
    return size ? size->size() : plat::Size();
}

// MARK: Title

void KXCard::setTitle(std::optional<std::string> title)
{
    title_ = std::move(title);
    userObjectNameBaseTemplateDidChange();
}

void KXCard::setQuorTitle(const std::string& title)
{
    if (title_ && *title_ == title) return;
    plat::Ref<KXCard> keep(this);
    plat::UndoManager* undo = undoManager();
    if (undo) undo->registerUndo(this, [this, old = quorTitle()] { setQuorTitle(old); });
    // A template-named card renames itself here; the step is still the title's (named first: the
    // document's undo manager keeps a group's first name).
    if (undo) undo->setActionName(KXLocalizedUndoActionName("Change Title"));
    setTitle(title);
    if (undo) undo->setActionName(KXLocalizedUndoActionName("Change Title"));
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXCardTitleAttribute::protocol());
}

void KXCard::quorRefreshTitle()
{
    auto generator = plat::make<KXUniqueNameGenerator>();
    // Every card of the stack, with its title as its name; a card alone names nothing.
    generator->initWithItemsAndNames(
        [this] {
            std::vector<plat::Ref<plat::Object>> cards;
            if (KXNode* parent = quorParent())
                for (const auto& child : parent->quorChildren()) cards.emplace_back(child.get());
            return cards;
        },
        [](plat::Object* item) {
            auto* card = plat::objectCast<KXCard>(item);
            return card ? card->quorTitle() : std::string();
        });
    generator->setUniqueSeparator(" ");
    const std::string unique = generator->uniqueNameOmittingItemIdenticalTo(quorTitle(), this);
    if (unique != quorTitle()) setQuorTitle(unique);
}

std::vector<std::string> KXCard::nameBaseTemplates()
{
    if (!title_) return {};
    return { *title_ };
}

// MARK: Older format, marking

void KXCard::setCardIdOldFileFormatAsString(const std::string& text)
{
    // The text's leading integer, as the older format wrote it; 0 when it has none.
    int32_t value = 0;
    const char* begin = text.data();
    while (begin < text.data() + text.size() && *begin == ' ') ++begin;
    std::from_chars(begin, text.data() + text.size(), value);
    cardIdOldFileFormat_ = value;
}

void KXCard::setMarkedCard(bool marked)
{
    if (markedCard_ == marked) return;
    plat::Ref<KXCard> keep(this);
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName("Set Marked Card"));
        undo->registerUndo(this, [this, old = markedCard_] { setMarkedCard(old); });
    }
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXCardMarkedAttribute::protocol());
    markedCard_ = marked;
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXCardMarkedAttribute::protocol());
}

// MARK: Background

KXEditableImageNodeUnit* KXCard::editableBackground()
{
    return plat::objectCast<KXEditableImageNodeUnit>(unitForRole(KXEditableBackgroundUnitRole));
}

plat::Object* KXCard::backgroundImage()
{
    KXCard_setDefaultBackgroundIfNeeded();
    KXEditableImageNodeUnit* unit = editableBackground();
    plat::Object* image = unit ? unit->image() : nullptr;
    // The placeholder has no pixels to stretch: it only follows the card's size.
    if (auto* placeholder = plat::objectCast<KXCard_KXDefaultBackgroundImage>(image)) {
        const plat::Size size = cardSize();
        if (size.width != 0 || size.height != 0) placeholder->setImageSize(size);
    }
    return image;
}

void KXCard::setBackgroundImage(plat::Object* image)
{
    if (KXEditableImageNodeUnit* unit = editableBackground()) unit->setImage(image);
}

plat::Rect KXCard::backgroundBounds() const
{
    auto* stack = plat::objectCast<KXStack>(const_cast<KXCard*>(this)->stack());
    return stack ? plat::Rect(plat::Point(), stack->quorCardSize()) : plat::Rect();
}

void KXCard::KXBackgroundAttributesContainerPrimitives_setBackgroundGraphics(KXGraphics* graphics)
{
    if (storeBackgroundGraphics(backgroundGraphics_, graphics, isInDocument())) backgroundThumbnail_ = nullptr;
}

bool KXCard::isEmpty()
{
    if (quorCount() != 0) return false;
    if (!plat::query<KXPlaceholderImage>(backgroundImage())) return false;
    KXUserObjectActor* own = userObjectActor();
    return !own || !own->hasQuorActions();
}

// MARK: Pasting

int32_t KXCard::incrementPasteCount()
{
    const int64_t changeCount = plat::Pasteboard::generalPasteboard()->changeCount();
    if (changeCount == pasteboardChangeCount_) return ++pasteCount_;
    pasteboardChangeCount_ = changeCount;
    pasteCount_ = 0;
    return pasteCount_;
}

// MARK: Card groups

KXCardGroupController* KXCard::groupController()
{
    plat::Object* controller = support() ? cardGroupController() : nodeDataProvider();
    return plat::objectCast<KXCardGroupController>(controller);
}

void KXCard::makeNewGroupCard()
{
    if (KXCardGroupController* controller = groupController()) controller->makeNewGroupCard(this);
}

void KXCard::makeGroupCardWithGroupUID(KXUID* uid)
{
    if (KXCardGroupController* controller = groupController()) controller->makeGroupCardGroupUID(this, uid);
}

void KXCard::makeNonGroupCard()
{
    if (KXCardGroupController* controller = groupController()) controller->makeNonGroupCard(this);
}

void KXCard::notifyWillChangeCardGroupAttribute()
{
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this] { notifyDidChangeCardGroupAttribute(); });
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXCardGroupAttribute::protocol());
}

void KXCard::notifyDidChangeCardGroupAttribute()
{
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this] { notifyWillChangeCardGroupAttribute(); });
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXCardGroupAttribute::protocol());
}

std::vector<plat::Ref<KXUserObjectActor>> KXCard::otherActorsFromGroup(KXUserObjectActor* actor)
{
    KXCardGroupController* controller = isGroupCard() ? groupController() : nullptr;
    auto actors = controller ? controller->allActorsForGroupUID(cardGroupUID_.get()) : std::nullopt;
    if (!actors) return {};
    std::erase_if(*actors, [actor](const plat::Ref<KXUserObjectActor>& other) { return other.get() == actor; });
    return *actors;
}

KXCursor* KXCard::quorCursor()
{
    if (KXCardGroupController* controller = isGroupCard() ? groupController() : nullptr)
        if (KXCursor* cursor = controller->cardGroupCursorForCard(this)) return cursor;
    return KXVisualUserObject::quorCursor();
}

void KXCard::setCursor(KXCursor* cursor)
{
    KXVisualUserObject::setCursor(cursor);
    if (KXCardGroupController* controller = isGroupCard() ? groupController() : nullptr)
        controller->setCardGroupCursorForCard(cursor, this);
}

void KXCard::removeFromQuorParent()
{
    KXCardGroupController* controller = isGroupCard() && quorParent() ? groupController() : nullptr;
    if (!controller) {
        KXVisualUserObject::removeFromQuorParent();
        return;
    }
    controller->removeGroupCard(this);
}

// MARK: Actions

bool KXCard::supportsActionTypeForEvent(const std::string& actionType, const std::string& event)
{
    return KXPageSupportsActionTypeForEvent(actionType, event);
}

// MARK: Comments

std::string KXCard::childrenComments()
{
    std::string text;
    for (const auto& child : quorChildren()) {
        auto* comments = plat::query<KXCommentsAttributes>(child.get());
        if (!comments) continue;
        const std::string piece = comments->quorComments();
        if (piece.empty()) continue;
        // Each piece after the first starts after a blank line.
        if (!text.empty())
            while (text.size() < 2 || text.compare(text.size() - 2, 2, "\n\n") != 0) text += '\n';
        text += piece;
    }
    return text;
}

// MARK: Storing

std::vector<std::string> KXCard::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXVisualUserObject::keysForExtraStoringWithCodingContext(context);
    keys.insert(keys.end(), { "backgroundGraphics", "_title" });
    if (EXIsObjectStyleCoding(context)) return keys;
    keys.insert(keys.end(), { "cardIdOldFileFormatAsString", "cardGroupUID", "markedCard", "_isMenuBarVisible" });
    return keys;
}

std::vector<std::string> KXCard::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXVisualUserObject::keysForExtraLoadingWithCodingContext(context);
    for (const std::string& key : keysForExtraStoringWithCodingContext(context))
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    if (!EXIsObjectStyleCoding(context))
        keys.insert(keys.end(), std::begin(kFormerGridKeys), std::end(kFormerGridKeys));
    return keys;
}

void KXCard::didLoadExtraDictionaryRepresentation(const EXCodingContext* context)
{
    KXVisualUserObject::didLoadExtraDictionaryRepresentation(context);
    // The placeholder is put in lazily, when something asks the card for its background; what
    // draws the card asks the editable-image unit instead, which for a card read without a
    // picture (nobody painted it, so nothing was stored) holds none: the card would draw nothing
    // where a new card draws white.
    KXCard_setDefaultBackgroundIfNeeded();
}

void KXCard::didLoadChildrenFromFileWrapper()
{
    // A picture object whose picture was not found stays on the card: removing it here would make
    // the loss final at the next save, and the picture may come back (a media folder restored).
    // Each one is reported with the other problems met reading the card.
    KXNodeStorageRecord* record = nullptr;
    auto report = [this, &record](plat::Error problem) {
        problem.userInfo.set("KXRecoverable", plat::Value(true));
        plat::log(problem.description());
        if (!record) record = storageRecord();
        record->problems.push_back(std::move(problem));
    };
    for (const auto& child : quorChildren()) {
        // An object naming shared data that no group of the stack holds has no attributes to
        // show; it is kept as read (its data may come back with the group) and reported.
        if (KXUID* shared = child->sharedNodeDataUID(); shared && !child->nodeData()) {
            report(plat::Error(plat::CocoaErrorDomain, plat::FileReadCorruptFileError,
                plat::format("An object on the card \"%@\" uses shared attributes (%@) that no card group holds; "
                             "the object is kept as it was read.",
                    { quorTitle(), shared->stringValue() })));
            continue;
        }
        auto* image = plat::query<KXImageObjectAttributes>(child.get());
        if (!image || image->hasQuorImage()) continue;
        std::string name;
        if (auto* object = plat::query<KXObjectAttributes>(child.get())) name = object->quorName();
        report(plat::Error(plat::CocoaErrorDomain, plat::FileReadCorruptFileError,
            plat::format("The picture of the object \"%@\" on the card \"%@\" could not be found; the object is kept.",
                { name, quorTitle() })));
    }
}
