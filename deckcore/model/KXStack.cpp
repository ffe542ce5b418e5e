/*
 * Keeps the data shared by a whole deck of cards and carries a change of it down to the cards and
 * their objects. Values arrive by two paths: a table of named keys writes loaded values straight
 * into the fields, while the editing setters compare first, then register undo and announce the
 * change before and after. Storing runs the other way, with a list of key names picked by the
 * coding context and read back through the same table. A new card size goes first to the stack and
 * its cards, then to the objects as scale factors worked out from the old size. The card groups
 * and their controller are tied together in initUserObject, which has to run before groups are
 * set.
 */
#include "deckcore/model/KXStack.h"

#include "deckcore/model/KXActionEventTypes.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardAttributes.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXGenericFontAttributes.h"
#include "deckcore/model/KXGridSettings.h"
#include "deckcore/model/KXHypertextLinkContainerAttributes.h"
#include "deckcore/model/KXUserObjectDefaultAttributesProvider.h"
#include "deckcore/node/KXCommentsAttributes.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Document.h"

#include <cmath>
#include <unordered_set>

namespace {

bool isFileStoring(const EXCodingContext* context)
{
    // No context at all counts as file storing, so a caller that passes null gets the full set of
    // keys.
    return !context || context->codingOperation() == EXDefaultCodingOperation;
}

// Keys of older files: accepted, nothing kept (the grid came back as the editor's settings).
constexpr const char* kOlderKeys[] = { "_layoutGrid", "_isGridVisible", "presentationBasicWindowMode" };

// One value for the whole process: it affects stacks initialised after it is set, not those that
// already exist.
plat::Size newStackSize;

// Halves away from zero; numbers a float cannot hold, and what is not a number, are 0 (unset).
double wholeNumber(double value)
{
    // The limit itself still passes: 16777216 is kept and 16777217 becomes 0. The check comes
    // before the rounding, so NaN and infinity do not reach std::round.
    if (!std::isfinite(value) || std::fabs(value) > 16777216.0) return 0;
    return std::round(value);
}

// Wraps a plain getter as a key getter. The cast to bool makes the stored value a boolean whatever
// type the getter answers.
template <class Getter> auto boolKey(Getter getter)
{
    return [getter](const KXStack& stack) { return plat::Value(bool(getter(stack))); };
}

} // namespace

// The key names below are the same strings that keysForExtraStoringWithCodingContext and its
// loading twin list. Renaming one means changing both places, and files already saved still carry
// the old name.
QUOR_DEFINE_CLASS(KXStack, "KXStack", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXStack(); });
    // The card objects report a change of their player visibility by name.
    c.method("addHiddenInPlayerObject:", &KXStack::addHiddenInPlayerObject);
    // The limits of the card count, found by name by the value-constraint lookup.
    c.method("quorCountMinValue", &KXStack::quorCountMinValue);
    c.method("quorCountMaxValue", &KXStack::quorCountMaxValue);
    // Values of another kind than the key's are not applied: the stack keeps what it has.
    c.key<KXStack>(
        "cardSizeAsString", [](const KXStack& s) { return plat::Value(s.cardSizeAsString()); },
        [](KXStack& s, const plat::Value& v) {
            if (v.isString()) s.setCardSizeAsString(v.asString());
        });
    c.key<KXStack>(
        "stackCompression",
        [](const KXStack& s) {
            // The cast is needed because protection() has no const form; the digest is only read
            // here. Without a digest the key answers an empty value.
            const auto& digest = const_cast<KXStack&>(s).protection().stackCompression();
            return digest ? plat::Value(*digest) : plat::Value();
        },
        [](KXStack& s, const plat::Value& v) {
            if (v.isString()) s.protection().setStackCompression(v.asString());
        });
    c.key<KXStack>("_isStackProtected",
        boolKey([](const KXStack& s) { return const_cast<KXStack&>(s).protection().stackProtectedFlag(); }),
        [](KXStack& s, const plat::Value& v) {
            if (v.isNumber()) s.protection().setStackProtected(v.asBool());
        });
    c.key<KXStack>("_isSnapToGridEnabled", boolKey([](const KXStack& s) { return s.isSnapToGridEnabled(); }),
        [](KXStack& s, const plat::Value& v) {
            if (v.isNumber()) s.storeSnapToGrid(v.asBool());
        });
    // Reads and writes the flag kept for files, not isSnapToObjectsEnabled(), which answers from
    // the user defaults. Loading a stack therefore leaves the user's editor preference alone.
    c.key<KXStack>("_isSnapToObjectsEnabled", boolKey([](const KXStack& s) { return s.snapToObjectsFlag(); }),
        [](KXStack& s, const plat::Value& v) {
            if (v.isNumber()) s.storeSnapToObjects(v.asBool());
        });
    // Mind the names: "presentationPlaysInFullScreen" holds the title-bar bit, and
    // "shouldPlayInFullScreen" holds the real full-screen bit. Swapping them would change how
    // saved stacks open.
    const struct {
        const char* key;
        uint8_t bit;
    } flags[] = { { "presentationMenuVisible", KXStack::MenuVisible },
        { "presentationPlaysInFullScreen", KXStack::WithoutTitleBar },
        { "shouldPlayInFullScreen", KXStack::FullScreen },
        { "presentationCoveringDesktopMode", KXStack::CoverDesktop } };
    // Each closure copies its bit, because the table is a local array that is gone by the time the
    // keys are used.
    for (const auto& flag : flags)
        c.key<KXStack>(
            flag.key,
            [bit = flag.bit](const KXStack& s) {
                switch (bit) {
                case KXStack::MenuVisible:
                    return plat::Value(s.isPresentationMenuVisible());
                case KXStack::WithoutTitleBar:
                    return plat::Value(s.isPresentationPlaysWithoutTitleBar());
                case KXStack::FullScreen:
                    return plat::Value(s.shouldPlayInFullScreen());
                // CoverDesktop, the one bit of the table not named above.
                default:
                    return plat::Value(s.isPresentationCoveringDesktopMode());
                }
            },
            [bit = flag.bit](KXStack& s, const plat::Value& v) {
                if (v.isNumber()) s.storePresentationFlag(bit, v.asBool());
            });
    c.adopt(KXMutableBackgroundAttributes::protocol());
    c.adopt(KXGraphicsDelegate::protocol());
    c.key<KXStack>(
        "backgroundGraphics", [](const KXStack& s) { return plat::Value(s.backgroundGraphics()); },
        [](KXStack& s, const plat::Value& value) {
            if (auto* graphics = value.asObject<KXGraphics>())
                s.KXBackgroundAttributesContainerPrimitives_setBackgroundGraphics(graphics);
        });
    // Stored for every coding operation, and only while some card carries a group.
    c.key<KXStack>(
        "cardGroups",
        [](const KXStack& s) {
            // Reading this key is not a pure read: cardGroupsInUse() also drops unused groups from
            // the stack, which is why constness is cast away. An empty list answers an empty value
            // instead of an empty array.
            plat::Array groups;
            for (const auto& group : const_cast<KXStack&>(s).cardGroupsInUse()) groups.emplace_back(group);
            return groups.empty() ? plat::Value() : plat::Value(std::move(groups));
        },
        [](KXStack& s, const plat::Value& value) {
            std::vector<plat::Ref<KXCardGroup>> groups;
            if (value.isArray())
                for (const plat::Value& item : value.asArray())
                    if (auto* group = item.asObject<KXCardGroup>()) groups.emplace_back(group);
            s.setCardGroups(std::move(groups));
        });
    for (const char* key : kOlderKeys)
        c.key<KXStack>(
            key, [](const KXStack&) { return plat::Value(); }, [](KXStack&, const plat::Value&) {});
})

KXStack::KXStack() = default;

// MARK: Comments

namespace {

// Joins `piece` to `text`, starting it on a new line unless the text is empty or already ends
// with one; an empty piece adds nothing.
void appendComment(std::string& text, const std::string& piece)
{
    if (piece.empty()) return;
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += piece;
}

} // namespace

std::string KXStack::childrenComments()
{
    std::string text;
    for (const auto& card : quorChildren())
        if (auto* comments = plat::query<KXCommentsAttributes>(card.get()))
            appendComment(text, comments->quorComments());
    return text;
}

std::string KXStack::deepComments()
{
    // With "A" on the stack and "B" and "C" on two cards the text becomes A, B and C on three
    // lines, and that whole text is put into the localized format.
    std::string text = quorComments();
    const std::string children = childrenComments();
    // The separator follows the stack's own comments even when the cards have none.
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += children;
    // Leaves before formatting, so a stack without comments does not show the format's fixed
    // wording around nothing.
    if (text.empty()) return {};
    return plat::format(
        DeckcoreID::localizedStringFromTable("KXStackCommentsFormat", "Deckcore"), { plat::Value(text) });
}

KXStack::~KXStack()
{
    // The controller is reference-counted and may outlive the stack, so its pointer back has to be
    // cleared here. It is null when initUserObject never ran.
    if (groupController_) groupController_->setOwner(nullptr);
}

void KXStack::initUserObject()
{
    KXUserObject::initUserObject();
    // The controller is made here and not in the constructor. setCardGroups uses it without a null
    // check, so groups can be set only after this step.
    groupController_ = plat::make<KXCardGroupController>();
    groupController_->setOwner(this);
    // Shared node data resolves through the groups while the stack has no document.
    setExplicitNodeDataProvider(groupController_.get());
    // One non-zero side is enough for the preset size to be used; the default applies when both
    // are zero.
    const plat::Size start = newStackSize;
    cardSize_
        = (start.width != 0 || start.height != 0) ? start : KXUserObjectDefaultAttributesProvider::defaultCardSize();
}

KXNode* KXStack::card() { return quorCount() ? quorChildAtIndex(0) : nullptr; }

plat::Dictionary KXStack::defaultUnitClassNames() const
{
    return plat::Dictionary { { KXHypertextLinksContainerUnitRole, "KXHypertextLinksContainerNodeUnit" } };
}

// MARK: Desktop cover

void KXStack::KXBackgroundAttributesContainerPrimitives_setBackgroundGraphics(KXGraphics* graphics)
{
    storeBackgroundGraphics(backgroundGraphics_, graphics, isInDocument());
}

// MARK: Card groups

void KXStack::setCardGroups(std::vector<plat::Ref<KXCardGroup>> groups)
{
    // The loop has to walk the member, since the move has emptied the parameter. Node data that
    // still had another owner would not resolve through this stack's controller.
    cardGroups_ = std::move(groups);
    for (const auto& group : cardGroups_)
        for (const auto& data : group->groupData())
            groupController_->setOwnerForNodeData(groupController_.get(), data.get());
}

std::vector<plat::Ref<KXCardGroup>> KXStack::cardGroupsInUse()
{
    // Collects each group UID once, comparing by value because two cards may hold separate UID
    // objects for the same group. For cards carrying A, A, no group and B this gives A and B; a
    // stored list of A, B and C then loses C.
    std::vector<plat::Ref<KXUID>> used;
    for (const auto& child : quorChildren()) {
        auto* card = plat::objectCast<KXCard>(child.get());
        KXUID* uid = card ? card->cardGroupUID() : nullptr;
        if (uid && std::none_of(used.begin(), used.end(), [uid](const auto& u) { return u->isEqual(uid); }))
            used.emplace_back(uid);
    }
    if (used.empty()) {
        cardGroups_.clear();
        return {};
    }
    // Equal counts are taken to mean that nothing is unused, without comparing UIDs. This relies
    // on every UID a card carries having exactly one group in the list.
    if (used.size() == cardGroups_.size()) return cardGroups_;
    std::erase_if(cardGroups_, [&used](const plat::Ref<KXCardGroup>& group) {
        return std::none_of(used.begin(), used.end(), [&](const auto& u) { return u->isEqual(group->groupUID()); });
    });
    return cardGroups_;
}

void KXStack::cardGroupControllerAddCardsAtIndexes(
    KXCardGroupController*, const KXNode::NodeArray& cards, const std::vector<size_t>& indexes)
{
    // Cards go in one after the other, so each index counts the cards inserted before it. With 3
    // cards, inserting at 1 and then 4 works because the count is 4 by the second step. An index
    // beyond the end is skipped, and surplus cards or indexes are ignored.
    for (size_t i = 0; i < cards.size() && i < indexes.size(); ++i)
        if (indexes[i] <= quorCount()) insertQuorChildAtIndex(cards[i].get(), indexes[i]);
}

void KXStack::cardGroupControllerRemoveCardsAtIndexes(KXCardGroupController*, const std::vector<size_t>& indexes)
{
    // The indexes refer to the list before any removal, so the cards are gathered first. For
    // indexes 1 and 2 of A, B, C, D this takes B and C; removing one at a time would take B and
    // then D.
    KXNode::NodeArray cards;
    for (size_t index : indexes)
        if (index < quorCount()) cards.emplace_back(quorChildAtIndex(index));
    removeQuorChildren(cards);
}

// MARK: Card size

plat::Size KXStack::newStackCardSize() { return newStackSize; }
void KXStack::setNewStackCardSize(plat::Size size) { newStackSize = size; }

plat::Size KXStack::quorCardSize()
{
    // Unset means that both sides are zero; a size with a single zero side is answered as it is.
    if (cardSize_.width == 0 && cardSize_.height == 0) cardSize_ = plat::Size(640, 480);
    return cardSize_;
}

std::string KXStack::cardSizeAsString() const { return KXStringFromSize(cardSize_); }

void KXStack::setCardSizeAsString(const std::string& text)
{
    const plat::Size size = KXSizeFromString(text);
    // Each number is judged on its own: 640.4 and 479.5 give 640 x 480, and a number out of range
    // turns to 0 without touching the other. Only the stored size changes; cards already in the
    // stack are not resized and nothing is announced.
    cardSize_ = plat::Size(wholeNumber(size.width), wholeNumber(size.height));
}

void KXStack::insertChildAtIndex(KXNode* child, size_t index)
{
    // The size is set before the base class inserts the child, so the card already has it when it
    // enters the tree. Asking quorCardSize() also settles an unset stack size.
    if (auto* size = plat::query<KXMutableSizeAttributes>(child)) size->setSize(quorCardSize());
    if (auto* card = plat::objectCast<KXCard>(child)) card->KXCard_cardSizeDidChange(quorCardSize());
    KXUserObject::insertChildAtIndex(child, index);
}

void KXStack::setQuorCardSize(plat::Size size)
{
    // Returning early keeps an unchanged size from leaving an empty undo step or an announcement.
    if (size == cardSize_) return;
    // Observers run during the change and might release the stack; this reference keeps it alive
    // until the end.
    plat::Ref<KXStack> keep(this);
    // Must be read before resizeCardsTo overwrites the field, or both factors would come out as 1.
    const plat::Size old = cardSize_;
    resizeCardsTo(size);
    // Going from 640 x 480 to 960 x 480 gives 1.5 across and 1 down. An old side of zero gives a
    // factor of 1, which avoids dividing by zero and leaves the objects alone in that direction.
    const double sx = old.width != 0 ? size.width / old.width : 1;
    const double sy = old.height != 0 ? size.height / old.height : 1;
    resizeCardObjectsWithScaleFactor(sx, sy);
    // The objects' resizes and moves name their own steps; the user changed the card size.
    if (plat::UndoManager* undo = undoManager()) undo->setActionName(KXLocalizedUndoActionName("Change Card Size"));
}

void KXStack::resizeCardsTo(plat::Size size)
{
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXStackCardSizeAttribute::protocol());
    // The undo step calls this same method with the old size, so running it registers the opposite
    // step and redo works too. It covers the stack and its cards but not the objects, which are
    // changed separately.
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName("Change Card Size"));
        undo->registerUndo(this, [this, old = cardSize_] { resizeCardsTo(old); });
    }
    cardSize_ = plat::Size(wholeNumber(size.width), wholeNumber(size.height));
    // Cards get the rounded size from the field, not the argument, so they agree with the stack
    // exactly.
    for (const auto& card : quorChildren()) {
        if (auto* cardSize = plat::query<KXMutableSizeAttributes>(card.get())) cardSize->setSize(cardSize_);
        if (auto* own = plat::objectCast<KXCard>(card.get())) own->KXCard_cardSizeDidChange(cardSize_);
    }
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXStackCardSizeAttribute::protocol());
}

void KXStack::resizeCardObjectsWithScaleFactor(double sx, double sy)
{
    // Counts as enlarging only when neither side shrinks: 1.5 by 0.8 is treated as shrinking. It
    // picks the aspect-ratio rule passed to the resize below.
    const bool enlarging = sx >= 1 && sy >= 1;
    std::unordered_set<const KXNodeData*> handled;
    for (const auto& card : quorChildren()) {
        for (const auto& object : card->quorChildren()) {
            // The smaller factor is used so that text does not outgrow the tighter direction: with
            // 0.5 and 1 a size of 24 becomes 12, and 13 becomes 6.5, rounded to 7.
            if (auto* font = plat::query<KXGenericFontAttributes>(object.get()))
                font->setQuorFontSize(float(wholeNumber(std::min(sx, sy) * font->quorFontSize())));
            // Objects sharing node data (the copies of a group object) share their geometry.
            if (const KXNodeData* data = object->nodeData(); data && !handled.insert(data).second) continue;
            // Objects that offer no geometry adaptor, applier or mutable geometry are passed over
            // and keep their place and size.
            auto* adaptor = plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
                object->queryQuorInterface(KXGeometryBehaviorAdapting::protocol()));
            if (!adaptor) continue;
            plat::Ref<KXGeometryBehaviorApplier> applier = adaptor->queryGeometryBehaviorApplier();
            KXMutableGeometryAttributes* geometry = applier ? applier->mutableGeometryAttributes() : nullptr;
            if (!geometry) continue;
            // Transform and size are both read before the resize, because the centre worked out
            // below has to be the old one.
            const plat::AffineTransform t = geometry->affineTransform();
            const plat::Size size = geometry->size();
            // The width edge points along (a, b) and the height edge along (c, d) on the card, so
            // each new length is that of the stretched edge. With factors 1.5 and 1, an upright
            // 100 x 50 object becomes 150 x 50. Turned by 90 degrees its width lies along the
            // card's height, so it becomes 100 x 75.
            const plat::Size resized(
                size.width * std::hypot(t.a * sx, t.b * sy), size.height * std::hypot(t.c * sx, t.d * sy));
            // The old centre in card coordinates, found by sending the middle of the object
            // through its transform. An upright 100 x 50 object at (200, 100) has its centre at
            // (250, 125).
            const double cx = t.a * size.width / 2 + t.c * size.height / 2 + t.tx;
            const double cy = t.b * size.width / 2 + t.d * size.height / 2 + t.ty;
            applier->resizeFrameTo(resized, plat::Point(0.5, 0.5), true, KXAspectRatioMaintainingRequestNever,
                enlarging ? KXAspectRatioMaintainingRuleLargerChange : KXAspectRatioMaintainingRuleSmallerChange,
                nullptr, true);
            // Takes the centre to its scaled place, counting on the resize having left it where it
            // was. With factors 1.5 and 1 a centre at (250, 125) moves by (125, 0) to (375, 125),
            // and 375 is 250 times 1.5.
            applier->moveBy(plat::Size(cx * (sx - 1), cy * (sy - 1)));
        }
    }
}

// MARK: Protection

void KXStack::setQuorPassword(const std::optional<std::string>& password)
{
    plat::Ref<KXStack> keep(this);
    // The protection object is handed these callbacks so that it can announce a change and mark
    // the document without knowing the stack. They hold a bare pointer to the stack, which the
    // reference above keeps alive during the call.
    KXStackProtectionChangeCallbacks callbacks;
    callbacks.announce = [this](uint32_t change) {
        notifyChangeOfAttributeWithUserInfo(change, &KXStackPasswordAttribute::protocol());
    };
    // A stack without a document still changes its password; there is just no change count to
    // raise.
    callbacks.documentDidChange = [this] {
        // The document of a stack (the only one `document` answers) is a platform document.
        if (auto* owner = plat::objectCast<plat::Document>(document()))
            owner->updateChangeCount(plat::Document::ChangeDone);
    };
    protection_.setQuorPassword(password, callbacks);
}

// MARK: Presentation and editing

void KXStack::setPresentationFlag(uint8_t bit, bool flag, void (KXStack::*setter)(bool))
{
    // Besides saving work, this check is what makes the undo below correct: past it the old value
    // is known to be the opposite of the new one.
    if (bool(presentationFlags_ & bit) == flag) return;
    plat::Ref<KXStack> keep(this);
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXStackPresentationModeAttributes::protocol());
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName("Change Player View Settings"));
        // Undo goes through the public setter, so it announces the change again and registers the
        // step for redo.
        undo->registerUndo(this, [this, setter, flag] { (this->*setter)(!flag); });
    }
    // With flags at 2 (menu visible), turning on bit 4 gives 6, and the undo brings back 2; the
    // other bits stay as they were.
    storePresentationFlag(bit, flag);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXStackPresentationModeAttributes::protocol());
}

bool KXStack::isSnapToObjectsEnabled() const
{
    return plat::UserDefaults::standardUserDefaults()->boolForKey(KXSmartUntitledWindowLayoutDefaultsKey);
}

KXGridSettings* KXStack::gridSettings()
{
    if (!gridSettings_) {
        gridSettings_ = plat::make<KXGridSettings>();
        // The settings get the undo manager the stack has at this moment, so their changes join
        // the stack's own undo steps.
        gridSettings_->setUndoManager(undoManager());
    }
    return gridSettings_.get();
}

void KXStack::setGridSettings(KXGridSettings* settings)
{
    if (settings == gridSettings_.get()) return;
    // The old settings let go of the undo manager before the reference is replaced. Someone else
    // may still hold them, and their later edits must not land among this stack's undo steps.
    if (gridSettings_) gridSettings_->setUndoManager(nullptr);
    gridSettings_ = settings;
    if (gridSettings_) gridSettings_->setUndoManager(undoManager());
}

KXSmartGuidelinesSettings* KXStack::guidelinesSettings()
{
    if (!guidelinesSettings_) {
        guidelinesSettings_ = plat::make<KXSmartGuidelinesSettings>();
        // Same arrangement as for the grid settings: made on demand and tied to the stack's undo
        // manager.
        guidelinesSettings_->setUndoManager(undoManager());
    }
    return guidelinesSettings_.get();
}

void KXStack::setGuidelinesSettings(KXSmartGuidelinesSettings* settings)
{
    if (settings == guidelinesSettings_.get()) return;
    // Detach first, then replace, as in setGridSettings; the check above keeps the current
    // settings from being detached from themselves.
    if (guidelinesSettings_) guidelinesSettings_->setUndoManager(nullptr);
    guidelinesSettings_ = settings;
    if (guidelinesSettings_) guidelinesSettings_->setUndoManager(undoManager());
}

void KXStack::setSnapToGridEnabled(bool flag)
{
    if (snapToGrid_ == flag) return;
    plat::Ref<KXStack> keep(this);
    if (plat::UndoManager* undo = undoManager()) {
        undo->setActionName(KXLocalizedUndoActionName("Snap to Grid Change"));
        // The early return guarantees that the old value was the opposite, so storing the new flag
        // is enough to undo it.
        undo->registerUndo(this, [this, flag] { setSnapToGridEnabled(!flag); });
    }
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXLayoutGridSnappingAttribute::protocol());
    snapToGrid_ = flag;
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXLayoutGridSnappingAttribute::protocol());
}

// MARK: Actions

bool KXStack::supportsActionTypeForEvent(const std::string& actionType, const std::string& event)
{
    // The answer depends on the two names alone, not on the state of this stack.
    return KXPageSupportsActionTypeForEvent(actionType, event);
}

// MARK: Storing

std::vector<std::string> KXStack::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXUserObject::keysForExtraStoringWithCodingContext(context);
    // Pasting a style never brings groups along: the cards' shared data would no longer resolve.
    if (!EXIsObjectStyleCoding(context)) keys.push_back(extraKeyForCollection("cardGroups"));
    // Other coding operations end here and carry none of the stack's own settings; the list below
    // is for files.
    if (!isFileStoring(context)) return keys;
    keys.insert(keys.end(),
        { "cardSizeAsString", "backgroundGraphics", "stackCompression", "_isStackProtected", "_isSnapToGridEnabled",
            "_isSnapToObjectsEnabled", "presentationMenuVisible", "presentationPlaysInFullScreen",
            "shouldPlayInFullScreen", "presentationCoveringDesktopMode" });
    return keys;
}

std::vector<std::string> KXStack::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXUserObject::keysForExtraLoadingWithCodingContext(context);
    // The search keeps the key from being listed twice when the base class has already put it in.
    if (!EXIsObjectStyleCoding(context)
        && std::find(keys.begin(), keys.end(), extraKeyForCollection("cardGroups")) == keys.end())
        keys.push_back(extraKeyForCollection("cardGroups"));
    // The older keys are listed for loading but not added for storing, and their setters discard
    // the value.
    if (isFileStoring(context)) keys.insert(keys.end(), std::begin(kOlderKeys), std::end(kOlderKeys));
    return keys;
}

void KXStack::willLoadExtraDictionaryRepresentation(plat::Dictionary& dictionary, const EXCodingContext* context)
{
    // The defaults and rewrites below happen before the keys are applied, so a value in the file
    // still wins. A file that has desktop graphics but no covering mode gets true, one that says
    // false keeps false, and one with neither leaves the flag as it stands.
    KXUserObject::willLoadExtraDictionaryRepresentation(dictionary, context);
    // Full screen starts off: only a file that asks for it turns it on.
    storePresentationFlag(FullScreen, false);
    dictionary.remove("cardObjectsHidden");
    // Files from before the setting covered the desktop whenever they had desktop graphics.
    if (!dictionary.find("presentationCoveringDesktopMode") && dictionary.find("backgroundGraphics"))
        dictionary.set("presentationCoveringDesktopMode", plat::Value(true));
}

void KXStack::setCardObjectsVisibility(int32_t visibility)
{
    if (visibility == cardObjectsVisibility_) return;
    // Set before anyone is told, so an observer that asks during the announcement reads the new
    // mode.
    cardObjectsVisibility_ = visibility;
    // Copies: an observer may change the tree while it hears.
    for (const plat::Ref<KXNode>& card : NodeArray(children())) {
        // Children that are not cards are skipped, and below each card only concrete card objects
        // announce the change.
        if (!plat::objectCast<KXCard>(card.get())) continue;
        for (const plat::Ref<KXNode>& child : NodeArray(card->children()))
            if (auto* object = plat::objectCast<KXConcreteCardObject>(child.get()))
                object->notifyDidChangeUserObjectHitTesterAttribute();
    }
}
