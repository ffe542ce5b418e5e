// Flattening: objects of a card rendered as the player shows them, becoming one image object (with
// their actions merged) or pixels of the card's painted background.
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXAutomaticTimer.h"
#include "deckcore/actions/KXMergeableActions.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXFlattenedImageFitting.h"
#include "deckcore/model/KXShadowAttributes.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/node/KXCommentsAttributes.h"
#include "deckcore/node/KXGenericGeometryBehaviorAdaptor.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/node/KXGeometryBehaviorAttributes.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/NSMutableArray+KXWeightBehaviors.h"
#include "deckcore/render/KXUserObjectInPlayerPreviewView.h"
#include "deckcore/util/undo/NSUndoManager+MultipleActionsName.h"
#include "paintkit/core/BTImage.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

namespace {

KXFlattenedImageFitter& flattenedImageFitter()
{
    static KXFlattenedImageFitter fitter = nullptr;
    return fitter;
}

KXCard::BackgroundImagePlacer& placer()
{
    // Allocated once and left alive to the end of the process, so no static destructor can take it
    // away from a card still used during exit.
    static auto* installed = new KXCard::BackgroundImagePlacer;
    return *installed;
}

// The near-equality of stored values, for the rendered size: within 0.0005 of the larger
// magnitude (1 for zero).
bool nearlyZero(double value) { return std::fabs(value) <= 0.0005; }

std::string nameOf(KXNode* node)
{
    auto* object = plat::query<KXObjectAttributes>(node);
    return object ? object->quorName() : std::string();
}

// Names compared ignoring the case of their letters (the bytes of other characters as they are).
bool caseInsensitiveLess(const std::string& a, const std::string& b)
{
    // The bytes are taken as unsigned char because std::tolower is undefined for negative values,
    // which a signed char gives for bytes above 127.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
        [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

std::string uidOf(KXNode* node)
{
    // An object of another class or without a UID yields an empty string, and that string still
    // takes a place in the merge's lists.
    auto* object = plat::objectCast<KXUserObject>(node);
    KXUID* uid = object ? object->UID() : nullptr;
    return uid ? uid->stringValue() : std::string();
}

// The ten kinds whose actions merge, the seven exclusive ones among them, and what each merge is
// given (the replaced UIDs, the image object's UID).
struct MergeKind {
    const char* className;
    // Copying an action of such a kind raises exclusiveTaken, after which no further KXNBAAction
    // is copied.
    bool exclusive;
    // When false the merge gets null instead of the list of replaced UIDs; the priority list is
    // passed either way.
    bool takesReplaced;
    bool takesImageObject;
};
constexpr MergeKind kMergeKinds[] = {
    { "KXPlaySoundAction", false, false, false },
    { "KXPlayMovieAction", false, true, false },
    { "KXShowHideObjectAction", false, true, true },
    { "KXArduinoWatcherAction", true, true, false },
    { "KXKeyMapperAction", true, true, true },
    { "KXSpeechRecognitionAction", true, true, true },
    { "KXButtonListerAction", true, true, false },
    { "KXButtonStepperAction", true, true, false },
    { "KXGhostWriterAction", true, true, false },
    { "KXSequencerAction", true, true, false },
};

const MergeKind* mergeKindOf(const KXAction* action)
{
    // The first matching row wins. The row's address also serves as the key of the merge's
    // targets, so the table must stay in static storage.
    for (const MergeKind& kind : kMergeKinds)
        if (action->isKindOfType(kind.className)) return &kind;
    return nullptr;
}

plat::Ref<KXActor> actorCopy(KXActor* actor)
{
    if (!actor) return nullptr;
    // The copy goes through the actor's dictionary form; an exception on the way gives null, and
    // convertObjectToImage then leaves the merged actions in place.
    try {
        return plat::objectCast<KXActor>(
            objectWithExtraDictionary(KXActor::classObject(), extraDictionaryRepresentation(actor)).get());
    } catch (const plat::Exception&) {
        return nullptr;
    }
}

} // namespace

void KXSetFlattenedImageFitter(KXFlattenedImageFitter fitter) { flattenedImageFitter() = fitter; }

void KXCard::setBackgroundImagePlacer(BackgroundImagePlacer installed) { placer() = std::move(installed); }

// MARK: Merging actions

std::vector<plat::Ref<KXAction>> KXCard::KXCard_mergeActionsFromObjectsToObjectFirstName(
    const KXNode::NodeArray& objects, KXNode* imageObject, std::string* firstName)
{
    std::vector<plat::Ref<KXAction>> dropped;
    auto* image = plat::objectCast<KXUserObject>(imageObject);
    if (!image) return dropped;
    KXNode::NodeArray sorted = objects;
    // The sort is stable, so names that differ only in case keep the caller's order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const plat::Ref<KXNode>& a, const plat::Ref<KXNode>& b) {
        return caseInsensitiveLess(nameOf(a.get()), nameOf(b.get()));
    });
    // Two lists of the same UIDs: this one in name order, replaced in string order without
    // duplicates. For objects "b" with UID 7 and "A" with UID 9, byPriority is 9, 7 and replaced
    // is 7, 9.
    std::vector<std::string> byPriority;
    for (const auto& object : sorted) byPriority.push_back(uidOf(object.get()));
    std::vector<std::string> replaced = byPriority;
    std::sort(replaced.begin(), replaced.end());
    replaced.erase(std::unique(replaced.begin(), replaced.end()), replaced.end());
    KXUID* imageUID = image->UID();

    std::vector<plat::Ref<KXAction>> merged;
    std::map<const MergeKind*, plat::Ref<KXAction>> targets;
    // Holds exact classes, while targets goes by kind, so an action of a class not met before can
    // be copied although its kind already has a target.
    std::set<const plat::Class*> classesTaken;
    bool takeawayMet = false, exclusiveTaken = false;
    // The first object in name order whose click actions run on their own lends the image object
    // its timing.
    KXActionEvent* defaultEvent = KXActionEvent::actionEventOfType(kKXDefaultActionEventType);
    KXActor* imageActor = image->actor();
    KXAutomaticTimer* imageTimer = imageActor ? imageActor->automaticTimerForActionEvent(defaultEvent) : nullptr;
    for (const auto& object : sorted) {
        auto* owner = plat::objectCast<KXUserObject>(object.get());
        KXActor* actor = owner ? owner->actor() : nullptr;
        if (!actor) continue;
        KXAutomaticTimer* timer = actor->existingAutomaticTimer();
        // Once the image's timer runs by itself the first test fails, so a later object's delays
        // don't overwrite those of the first.
        if (imageTimer && !imageTimer->runActionsAutomatically() && timer && timer->runActionsAutomatically()) {
            imageTimer->setRunActionsAutomatically(true);
            imageTimer->setDelayBetweenRepeatingActions(timer->delayBetweenRepeatingActions());
            imageTimer->setDelayBeforeRunActionsAutomatically(timer->delayBeforeRunActionsAutomatically());
        }
        for (const plat::Ref<KXAction>& action : actor->quorActions()) {
            // Three rules decide whether the action is copied: a takeaway action only if it is the
            // first one met, a KXNBAAction only while no exclusive kind was taken, others once per
            // exact class. What isn't copied may still be merged further down.
            bool take;
            if (action->isKindOfType("KXTakeawayAction")) {
                take = !takeawayMet;
                takeawayMet = true;
            } else if (action->isKindOfType("KXNBAAction")) {
                take = !exclusiveTaken;
            } else {
                take = !classesTaken.contains(&action->isa());
            }
            const MergeKind* kind = mergeKindOf(action.get());
            if (take) {
                // The copy is to refer to the image object where the action referred to the
                // flattened ones, which are about to leave the card. Without a copy the class
                // isn't marked as taken, so a later action of it gets its turn.
                plat::Ref<KXAction> copy
                    = action->copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(replaced, byPriority, imageUID);
                if (!copy) continue;
                classesTaken.insert(&action->isa());
                merged.push_back(copy);
                if (kind) {
                    targets[kind] = copy;
                    if (kind->exclusive) exclusiveTaken = true;
                }
                continue;
            }
            // With two objects that each carry a plain action of one listed class, the first is
            // copied and becomes the target; the second finds its class taken and is merged into
            // that copy. An action outside the table has no target.
            auto target = kind ? targets.find(kind) : targets.end();
            auto* mergeable = target != targets.end() ? plat::query<KXMergeableAction>(target->second.get()) : nullptr;
            if (mergeable) {
                mergeable->mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(action.get(),
                    kind->takesReplaced ? &replaced : nullptr, byPriority, kind->takesImageObject ? imageUID : nullptr);
                continue;
            }
            // Neither taken nor merged: the caller decides (a sequencer after a key mapper would
            // otherwise vanish without a word).
            plat::logFormat("Flattening objects drops the action %@ of \"%@\": no action of its kind takes it.",
                { action->actionType(), nameOf(object.get()) });
            dropped.push_back(action);
        }
    }
    if (KXActor* own = image->actor()) own->setQuorActions(std::move(merged));
    if (firstName && !sorted.empty()) *firstName = nameOf(sorted.front().get());
    return dropped;
}

// MARK: Objects into one image object

plat::Ref<KXNode> KXCard::flatObjectsToImageObjectAddToCard(
    const KXNode::NodeArray& objects, bool addToCard, std::vector<plat::Ref<KXAction>>* dropped)
{
    // Holds a reference to the card until the method returns, so the steps below can't free it
    // midway.
    plat::Ref<KXCard> keep(this);
    // Takes only direct children of the card: these are rendered, lend their comments and are
    // removed. The remaining flags and the actions come from all the objects passed in.
    KXNode::NodeArray listed;
    // Each flag starts true, and a single object without it, or without the attributes at all,
    // clears it for good; the image object gets only what the objects share. The shadow is judged
    // on the card's direct children alone.
    bool allShadowed = true, allHidden = true, allDraggable = true, allResizable = true, allRotatable = true,
         allNoClick = true, allGroup = true, allDropOffOnly = true;
    for (const auto& object : objects) {
        // Invisible shape buttons are made borderless once the button kinds come.
        if (object->quorParent() == this) {
            listed.push_back(object);
            auto* shadow = plat::query<KXShadowAttributes>(object.get());
            if (!shadow || !shadow->isQuorShadowEnabled()) allShadowed = false;
        }
        auto* flags = plat::query<KXCardObjectAttributes>(object.get());
        allHidden = allHidden && flags && flags->isHidden();
        allDraggable = allDraggable && flags && flags->isDraggable();
        allResizable = allResizable && flags && flags->isResizable();
        allRotatable = allRotatable && flags && flags->isRotatable();
        allNoClick = allNoClick && flags && flags->isNoClick();
        allGroup = allGroup && flags && flags->isGroupObject();
        allDropOffOnly = allDropOffOnly && flags && flags->isDropOffOnly();
    }
    plat::UndoManager* undo = undoManager();
    setMultipleActionsName(undo, KXLocalizedUndoActionName("Flat to Image"));

    auto setAllHidden = [&objects](bool hidden) {
        for (const auto& object : objects)
            if (auto* flags = plat::query<KXMutableCardObjectAttributes>(object.get())) flags->setHidden(hidden);
    };
    // When everything is hidden the objects are shown for the rendering, and the image object is
    // hidden in their place at the end. In a mixed set nothing is shown, so hidden objects stay
    // hidden.
    const bool madeVisible = allHidden && !objects.empty();
    if (madeVisible) setAllHidden(false);

    plat::Point origin;
    plat::Ref<plat::PlatformImage> picture
        = KXUserObjectInPlayerPreviewView::previewImageForObjectsRenderingOrigin(listed, &origin);
    plat::Ref<KXNode> made;
    if (picture && !(nearlyZero(picture->size().width) && nearlyZero(picture->size().height))) {
        auto* owner = plat::query<KXStackDocument>(document());
        plat::Ref<KXNewMedia> media = KXNewMedia::mediaWithImage(picture.get());
        if (owner && media) made = owner->userObjectWithMedia(media.get());
    }
    // Nothing has been removed or merged yet, so putting the hidden flags back is all the undoing
    // this failure needs.
    if (!made) {
        if (madeVisible) setAllHidden(true);
        return nullptr;
    }
    if (auto* adaptor = plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
            made->queryQuorInterface(KXGeometryBehaviorAdapting::protocol())))
        if (plat::Ref<KXGeometryBehaviorApplier> applier = adaptor->queryGeometryBehaviorApplier())
            applier->moveFrameBoundingRectOriginTo(origin);
    if (!allShadowed)
        if (auto* shadow = plat::query<KXMutableShadowAttributes>(made.get())) shadow->setQuorShadowEnabled(false);
    auto* image = plat::objectCast<KXUserObject>(made.get());
    if (image) {
        plat::Array commented;
        for (const auto& object : listed) commented.emplace_back(object.get());
        image->appendQuorCommentsFromObjects(commented);
    }
    std::string firstName;
    std::vector<plat::Ref<KXAction>> lost
        = KXCard_mergeActionsFromObjectsToObjectFirstName(objects, made.get(), &firstName);
    if (dropped) *dropped = std::move(lost);

    quorRemoveChildrenBeginGrouping();
    // The list holds its own references, so an object leaving its parent isn't freed during the
    // loop, and the loop doesn't walk the child list it is changing.
    for (const auto& object : listed) object->removeFromQuorParent();
    quorRemoveChildrenEndGrouping();

    // The frame fits the flattened picture's visible pixels, which become its border outline.
    if (const KXFlattenedImageFitter fit = flattenedImageFitter()) fit(made.get());
    if (auto* flags = plat::query<KXMutableCardObjectAttributes>(made.get())) {
        flags->setHidden(allHidden);
        flags->setDraggable(allDraggable);
        flags->setResizable(allResizable);
        flags->setRotatable(allRotatable);
        flags->setNoClick(allNoClick);
        flags->setDropOffOnly(allDropOffOnly);
    }
    if (addToCard) {
        // A caller passing false names and adds the image itself, as convertObjectToImage does.
        if (image) image->setQuorName(firstName);
        addQuorChild(made.get());
        if (allGroup)
            if (auto* flags = plat::query<KXMutableCardObjectAttributes>(made.get())) flags->makeGroupObject();
    }
    // The removal and the setters named their own steps; the user flattened.
    setMultipleActionsName(undo, KXLocalizedUndoActionName("Flat to Image"));
    return made;
}

// Flattens a single object and then puts its identity back: name, actor, cursor, comments and
// group state are read first, because flattening removes the object from the card and gives the
// image merged actions. The image is added only after it has its name.
plat::Ref<KXNode> KXCard::convertObjectToImage(KXNode* object)
{
    auto* original = plat::objectCast<KXUserObject>(object);
    if (!original) return nullptr;
    plat::Ref<KXCard> keep(this);
    plat::Ref<KXUserObject> keepOriginal(original);
    plat::UndoManager* undo = undoManager();
    setMultipleActionsName(undo, KXLocalizedUndoActionName("Convert to Image"));
    plat::Ref<KXActor> actor = actorCopy(original->actor());
    const std::string name = original->quorName();
    plat::Ref<KXCursor> cursor = original->quorCursor();
    const std::string comments = original->quorComments();
    auto* flags = plat::query<KXCardObjectAttributes>(original);
    const bool group = flags && flags->isGroupObject();

    plat::Ref<KXNode> made = flatObjectsToImageObjectAddToCard({ plat::Ref<KXNode>(object) }, false);
    if (auto* image = plat::objectCast<KXUserObject>(made.get())) {
        image->setQuorName(name);
        addQuorChild(image);
        // Replaces the merged actions with the copied actor; when copying failed the merged ones
        // stay.
        if (actor) image->setActor(actor.get());
        image->setCursor(cursor.get());
        // Written over the comments the flattening appended, so the original's text is the whole
        // comment.
        image->setComments(comments);
        if (group)
            if (auto* imageFlags = plat::query<KXMutableCardObjectAttributes>(image)) imageFlags->makeGroupObject();
    }
    setMultipleActionsName(undo, KXLocalizedUndoActionName("Convert to Image"));
    return made;
}

// MARK: Objects into the background

void KXCard::flatObjectsToBackground(const KXNode::NodeArray& objects)
{
    plat::Ref<KXCard> keep(this);
    plat::UndoManager* undo = undoManager();
    setMultipleActionsName(undo, KXLocalizedUndoActionName("Flat To Background"));
    KXNode::NodeArray listed;
    // Objects that aren't direct children of the card are passed over: neither drawn nor removed.
    for (const auto& object : objects)
        if (object->quorParent() == this) listed.push_back(object);
    // Puts the objects in the card's order, so the caller's order affects neither the comments nor
    // what the renderer is given.
    sortByQuorOrder(listed);
    plat::Array commented;
    for (const auto& object : listed) commented.emplace_back(object.get());
    appendQuorCommentsFromObjects(commented);
    quorRemoveChildrenBeginGrouping();
    // The objects leave the card before they are rendered, the reverse of
    // flatObjectsToImageObjectAddToCard; the references in the list keep them alive until the
    // picture is made.
    for (const auto& object : listed) object->removeFromQuorParent();
    quorRemoveChildrenEndGrouping();
    plat::Point origin;
    plat::Ref<plat::PlatformImage> picture
        = KXUserObjectInPlayerPreviewView::previewImageForObjectsRenderingOrigin(listed, &origin);
    if (picture) KXCard_setBackgroundImageInRectDraw(picture.get(), plat::Rect(origin, picture->size()), true);
    setMultipleActionsName(undo, KXLocalizedUndoActionName("Flat To Background"));
}

void KXCard::KXCard_setBackgroundImageInRectDraw(plat::PlatformImage* image, plat::Rect rect, bool draw)
{
    plat::Ref<KXCard> keep(this);
    if (!placer()) {
        // No editor to take the pixels: the card draws them into its background itself, as one
        // edit that undoes with the rest (the objects' removal). The picture is placed by its
        // lower left corner, in the background picture's own coordinates.
        if (draw) {
            auto* background = plat::query<BTImage>(backgroundImage());
            const plat::Size size = background ? background->imageSize() : cardSize();
            // The lower left corner lies at y plus height, as y grows downwards on the card: a
            // rect at (10, 20) with height 30 gives (10, 50) before the transform.
            const plat::Point corner = plat::pointApplyTransform(
                plat::Point(rect.origin.x, rect.origin.y + rect.size.height), KXCard_cardToBackgroundPicture(size));
            importBackgroundFromImageToPointEraseBackground(image, corner, false);
        }
        return;
    }
    // Each call registers its opposite. Drawing registers a call with draw false; undoing runs
    // that call, which gives the placer nothing and registers the drawing again, so redo places
    // the same picture. The closure's reference keeps the picture alive meanwhile.
    if (plat::UndoManager* undo = undoManager())
        undo->registerUndo(this, [this, picture = plat::Ref<plat::PlatformImage>(image), rect, draw] {
            KXCard_setBackgroundImageInRectDraw(picture.get(), rect, !draw);
        });
    if (draw) placer()(this, image, rect);
}
