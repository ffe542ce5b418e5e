// The web export's dictionaries of user objects, card objects, shadowed objects and cards, and
// the features of user objects and card objects that the web player does not have. The stack's
// dictionary is in deckcore/document/KXStack+HTML5Export.cpp; each kind adds its own keys on top.
//
// Numbers are written as texts in the formats the web player reads ("%.1f" for places and sizes,
// "%.2f" for delays), flags as "1" and "0". Media an entry refers to is handed to the export
// context and named by its path, "Resources/" and its file name. A missing answer (no cursor
// picture, no export picture, no PNG) leaves out the keys that depend on it.
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXAutomaticTimer.h"
#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/actions/KXHTML5ExporterHelper.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXEditableImageAttributes.h"
#include "deckcore/model/KXHighlightAttributes.h"
#include "deckcore/model/KXMovieObjectAttributes.h"
#include "deckcore/model/KXMutableSnapOptionsNodeUnit.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/render/KXUserObject+KXUserObjectVisualExtensions.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// The pattern must take exactly one double. The text is cut at 63 characters, because snprintf
// never writes past the buffer and always ends it; format("%.1f", 12.34) gives "12.3".
std::string format(const char* pattern, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, value);
    return buffer;
}

plat::Value text(const std::string& string) { return plat::Value(string); }
plat::Value bit(bool flag) { return plat::Value(flag ? "1" : "0"); }

std::string exportText(const char* key)
{
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(key, "", "Export");
}

// Keeps the first place of a feature and drops repeats, so a subclass can add to the list its base
// returned without checking it. The comparison is on the localized text, not on the key.
void addFeature(plat::Array& features, const std::string& feature)
{
    if (std::find(features.begin(), features.end(), plat::Value(feature)) == features.end())
        features.push_back(plat::Value(feature));
}

bool isElectronicBook(const std::string& documentType) { return documentType == KXiBooksAuthorDocumentType; }

std::string documentTypeOf(KXHTML5ExportContext* context) { return context ? context->documentType() : std::string(); }

// The item's path once it is handed to the export; empty (and nothing handed) when the item has
// no file name.
std::string addedMediaPath(KXHTML5ExportContext* context, KXNewMedia* media)
{
    // The path is worked out first, so that an item without one is never handed over. Without a
    // context the path is still returned, but nothing is registered for export.
    const std::string path = KXHTML5ExporterHelper::resourcePathForMedia(media);
    if (path.empty()) return {};
    if (context) context->addMedia(media);
    return path;
}

// A picture as a PNG item named `name` at its size rounded up to whole pixels; null without PNG.
plat::Ref<KXNewMedia> pngMedia(plat::PlatformImage* picture, plat::Size size, const char* name)
{
    if (!picture) return nullptr;
    // Rounds up so that no partly covered pixel is cut off: 10.2 becomes 11. Zero, negative,
    // infinite and NaN extents become 0, since converting a non-finite double to an integer is
    // undefined.
    const auto whole
        = [](double extent) { return extent > 0 && std::isfinite(extent) ? int64_t(std::ceil(extent)) : int64_t(0); };
    const plat::Data png = quorPNGRepresentationWithWideHigh(*picture, whole(size.width), whole(size.height));
    if (png.size() == 0) return nullptr;
    return KXNewMedia::initWithDataNameType(png, std::string(name), "png");
}

// The cursor keys of `cursor`: "url(<path>), pointer" and the hot spot; nothing when its picture
// gives no item.
void setCursorKeys(plat::Dictionary& d, KXCursor* cursor, KXHTML5ExportContext* context)
{
    // The cursor must not be null. Its stored media item is preferred, and a bare image is wrapped
    // in a new item only when there is none. The three keys are written together or not at all;
    // "pointer" in the value is the CSS fallback for a picture the browser cannot show.
    plat::Ref<KXNewMedia> media = cursor->imageMedia();
    if (!media && cursor->image()) media = KXNewMedia::mediaWithImage(cursor->image());
    const std::string path = addedMediaPath(context, media.get());
    if (path.empty()) return;
    d.set("cursor", text("url(" + path + "), pointer"));
    d.set("hotSpotX", text(format("%.1f", cursor->hotSpot().x)));
    d.set("hotSpotY", text(format("%.1f", cursor->hotSpot().y)));
}

bool isHandCursor(KXCursor* cursor)
{
    // A hand cursor can be a separate object from the shared one, so the name and then equality
    // are tried after identity. The cursor must not be null, as its name is read.
    KXCursor* hand = KXCursor::actionCursor();
    return cursor == hand || cursor->name() == KXPointingHandCursor || (hand && cursor->isEqual(hand));
}

// The angle of the object's frame in radians, 0 up to 2π.
double rotationOf(const plat::AffineTransform& t, bool flippedHorizontally)
{
    // A horizontal flip negates the first column of the matrix, and the sign takes that back
    // before the angle is read. A flipped, unrotated object with a = -1 and b = 0 thus gives 0 and
    // not π.
    const double sign = flippedHorizontally ? -1 : 1;
    // The angle normally comes from the transformed x axis. When that axis has collapsed to zero,
    // the y axis is used, less the quarter turn between them: c = 0 and d = 1 give π/2 - π/2 = 0
    // for an unflipped object.
    double angle = (t.a != 0 || t.b != 0) ? std::atan2(sign * t.b, sign * t.a)
                                          : std::atan2(sign * t.d, sign * t.c) - std::numbers::pi / 2;
    // One added turn is enough, because the lowest value possible above is -π - π/2. For example,
    // -π/2 becomes 3π/2.
    if (angle < 0) angle += 2 * std::numbers::pi;
    return angle;
}

} // namespace

// MARK: User objects

plat::Value KXUserObject::HTML5DictionaryRepresentationInContext(plat::Object* contextObject)
{
    plat::AutoreleasePool pool;
    // Builds the keys common to cards, stacks and card objects; the overrides below call this
    // first, then add or replace keys. The context may be null, in which case paths are still
    // written but no media is registered.
    auto* context = plat::query<KXHTML5ExportContext>(contextObject);
    const std::string documentType = documentTypeOf(context);
    plat::Dictionary d;

    // Electronic books get the plain pointer even for an object with its own cursor, and the
    // unsupported-features list reports that loss. For other types, an own cursor whose picture
    // gives no item leaves the object without a cursor key.
    KXCursor* ownCursor = quorCursor();
    if (!ownCursor || isElectronicBook(documentType))
        d.set("cursor", text("pointer"));
    else
        setCursorKeys(d, ownCursor, context);

    // Line feeds are removed, not replaced by spaces, so "a", a line feed and "b" become "ab".
    // Notes made only of line feeds leave no key.
    std::string notes = quorComments();
    notes.erase(std::remove(notes.begin(), notes.end(), '\n'), notes.end());
    if (!notes.empty()) d.set("comments", text(notes));

    KXActor* actions = actor();
    if (KXAutomaticTimer* timer = actions ? actions->existingAutomaticTimer() : nullptr;
        timer && timer->runActionsAutomatically()) {
        // Written only for a timer that runs by itself. A delay of 1.5 seconds becomes "1.50", and
        // a missing "interval" means that the actions do not repeat.
        d.set("timer", text(format("%.2f", timer->delayBeforeRunActionsAutomatically())));
        if (timer->delayBetweenRepeatingActions() > 0)
            d.set("interval", text(format("%.2f", timer->delayBetweenRepeatingActions())));
    }

    plat::Dictionary eventLists;
    plat::Array clicks;
    if (actions) {
        clicks = actions->actionsHTML5RepresentationForEventInContext(KXActionEvent::click(), contextObject);
        // Copied rather than moved, because the click list is tested again below to decide whether
        // a silhouette is needed. The arrive and leave lists have no later use and are moved.
        if (!clicks.empty()) eventLists.set("click", plat::Value(clicks));
        // Arrive and leave actions are exported for cards and stacks alone; a card object's actor
        // contributes its click list here.
        if (plat::objectCast<KXCard>(this) || plat::objectCast<KXStack>(this)) {
            plat::Array arrive
                = actions->actionsHTML5RepresentationForEventInContext(KXActionEvent::arrive(), contextObject);
            if (!arrive.empty()) {
                // Asked for only once there are arrive actions to run, because the request itself
                // makes a timer for an object that has none.
                if (KXAutomaticTimer* timer = actions->automaticTimerForActionEvent(KXActionEvent::arrive())) {
                    d.set("arrive-timer", text(format("%.2f", timer->delayBeforeRunActionsAutomatically())));
                    if (timer->delayBetweenRepeatingActions() > 0)
                        d.set("interval", text(format("%.2f", timer->delayBetweenRepeatingActions())));
                }
                eventLists.set("arrive", plat::Value(std::move(arrive)));
            }
            plat::Array leave
                = actions->actionsHTML5RepresentationForEventInContext(KXActionEvent::leave(), contextObject);
            if (!leave.empty()) eventLists.set("leave", plat::Value(std::move(leave)));
        }
    }
    if (!eventLists.empty()) d.set("actions", plat::Value(std::move(eventLists)));

    // An object not drawn as a picture is complete here as far as this base is concerned. What
    // follows adds only the picture, its silhouette and the highlight flag.
    if (!shouldBeExportedAsImage()) return plat::Value(std::move(d));

    // The objects of a card group share one picture and one silhouette.
    KXUID* group = sharedNodeDataUID();
    // A path found here was recorded by an earlier object of the same group, which also handed
    // over its media. The picture then stays null and nothing is drawn again.
    std::string imagePath = context && group ? context->mediaNameForGroupUID(group) : std::string();
    std::string shapePath = context && group ? context->shapeNameForGroupUID(group) : std::string();
    plat::Ref<plat::PlatformImage> picture;
    if (imagePath.empty()) {
        picture = KXUserObjectVisualExtensions::imageForHTML5Export(this);
        if (!picture) return plat::Value(std::move(d));
        plat::Ref<KXNewMedia> media = pngMedia(picture.get(), picture->size(), "image");
        imagePath = addedMediaPath(context, media.get());
        // Without a usable picture the entry keeps its cursor, timer and actions but gets no
        // "type" or "src", so these two keys never appear with an empty path.
        if (imagePath.empty()) return plat::Value(std::move(d));
        // Recorded only after a path exists, so a failed attempt leaves the next object of the
        // group free to try again.
        if (context && group) context->addGroupUIDWithMediaName(group, imagePath);
    }
    d.set("type", text("image"));
    auto* highlight = plat::query<KXHighlightAttributes>(this);
    d.set("isHighlight", bit(highlight && highlight->canBeHighlighted()));
    d.set("src", text(imagePath));
    if (!clicks.empty()) {
        // The silhouette takes its size from the picture, so that the two match, and is therefore
        // drawn only by a call that drew the picture. Objects reusing a group's picture rely on
        // the recorded silhouette path.
        if (shapePath.empty() && picture) {
            plat::Ref<plat::PlatformImage> shape
                = KXUserObjectVisualExtensions::shapeImageWithSize(this, picture->size());
            plat::Ref<KXNewMedia> media = shape ? pngMedia(shape.get(), picture->size(), "shape") : nullptr;
            shapePath = addedMediaPath(context, media.get());
            if (!shapePath.empty() && context && group) context->addGroupUIDWithShapeName(group, shapePath);
        }
        if (!shapePath.empty()) d.set("shapeFile", text(shapePath));
    }
    return plat::Value(std::move(d));
}

// The only feature reported at this level is a custom cursor; card objects append theirs to this
// list.
plat::Value KXUserObject::HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType)
{
    plat::Array features;
    if (hasUnsupportedHTML5FeaturesForDocumentType(documentType))
        addFeature(features, exportText("KXiPadUnsupportedFeatureCustomCursors"));
    return plat::Value(std::move(features));
}

// Only electronic books lose a custom cursor, since the dictionary writes "pointer" for them. The
// hand cursor is not counted, because that is what "pointer" shows anyway.
bool KXUserObject::hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType)
{
    KXCursor* own = quorCursor();
    return isElectronicBook(documentType) && own && !isHandCursor(own);
}

// MARK: Card objects

plat::Value KXConcreteCardObject::HTML5DictionaryRepresentationInContext(plat::Object* contextObject)
{
    // The base's keys come first so that the ones set below win. The type check falls back to an
    // empty dictionary if the base returns something else.
    plat::Value base = KXUserObject::HTML5DictionaryRepresentationInContext(contextObject);
    plat::Dictionary d = base.isDictionary() ? base.asDictionary() : plat::Dictionary {};
    plat::AutoreleasePool pool;
    auto* context = plat::query<KXHTML5ExportContext>(contextObject);
    const std::string documentType = documentTypeOf(context);

    d.set("isDraggable", bit(isDraggable()));
    d.set("isResizable", bit(isResizable()));
    d.set("isRotatable", bit(isRotatable()));
    d.set("isDropOffOnly", bit(isDropOffOnly()));
    d.set("isGroupObject", bit(isGroupObject()));
    d.set("isVisible", bit(!isHidden()));
    // For electronic books the flag is written as "0" even when set, and the object is listed with
    // the unsupported no-click feature instead.
    d.set("isNoClick", bit(isNoClick() && !isElectronicBook(documentType)));

    if (isDraggable()) {
        // A draggable object shows its own cursor, or the draggable one when it has none. The
        // base's keys are removed first because setCursorKeys may write nothing, and an old
        // pointer or hot spot would otherwise remain.
        KXCursor* dragCursor = quorCursor() ? quorCursor() : KXCursor::draggableCursor();
        d.remove("cursor");
        d.remove("hotSpotX");
        d.remove("hotSpotY");
        if (dragCursor) setCursorKeys(d, dragCursor, context);
        auto* targetID = plat::query<KXMutableSnappingTargetUIDIdentification>(this);
        KXUID* targetUID = targetID ? targetID->dropOffTargetUID() : nullptr;
        // The drop-off target is looked up by UID in the tree of this object's card. A target that
        // is not there, is no card object or has no snap options leaves out "snapping" altogether.
        auto* onCard = targetUID ? plat::objectCast<KXUserObject>(card()) : nullptr;
        KXNode* target = onCard ? onCard->childInTreeWithUID(targetUID) : nullptr;
        auto* targetObject = plat::query<KXMutableCardObjectAttributes>(target);
        auto* snap = targetObject ? plat::query<KXMutableSnapOptionsAttributes>(target) : nullptr;
        if (snap) {
            plat::Dictionary snapping;
            // The range and the sound are the target's settings, not those of the dragged object.
            // An enabled range of 40 gives "40"; with snapping disabled the delta is "0", but the
            // target is still named.
            snapping.set("delta",
                text(format("%.0f", snap->isDropOffSnappingEnabled() ? double(snap->dropOffSnappingRange()) : 0.0)));
            snapping.set("target", text(targetUID->stringValue()));
            if (snap->playDropOffRewardSound()) {
                const std::string sound = addedMediaPath(context, snap->dropOffRewardSoundMedia());
                if (!sound.empty()) snapping.set("rewardSound", text(sound));
            }
            d.set("snapping", plat::Value(std::move(snapping)));
        }
    }

    auto* ownSnap = plat::query<KXMutableSnapOptionsAttributes>(this);
    // This flag also decides the geometry below: a drop-off target is placed by its real frame
    // even when it is exported as a picture.
    const bool dropOffTarget = ownSnap && ownSnap->isDropOffTarget();
    if (!plat::query<KXMovieObjectAttributes>(this)) d.set("isDropOffTarget", bit(dropOffTarget));

    d.set("opacity", text("1"));
    if (KXUID* uid = quorUID()) d.set("id", text(uid->stringValue()));
    // The position among the parent's children, counted from zero, so the third child gets "2".
    if (KXNode* parent = quorParent()) d.set("order", text(format("%.0f", double(parent->indexOfQuorChild(this)))));

    auto* geometry = plat::query<KXGeometryAttributes>(this);
    // Two ways of placing an object. Live objects and drop-off targets give their unrotated frame
    // and an angle; other pictures give the bounding box of the drawn result, with the angle fixed
    // at "0".
    if ((!shouldBeExportedAsImage() || dropOffTarget) && geometry) {
        const plat::AffineTransform t = geometry->affineTransform();
        const double w = geometry->width();
        const double h = geometry->height();
        const double angle = rotationOf(t, geometry->isFlippedHorizontally());
        // Maps the middle of the frame through the transform, since a rotation about the centre
        // leaves that point in place. With w = 100, h = 50, a = 0, b = 1, c = -1, d = 0, tx = 200
        // and ty = 100 the centre is (175, 150), so the corner is written as 125.0, 125.0, the
        // size stays 100.0 by 50.0 and the angle is 90.
        const double centreX = t.a * w / 2 + t.c * h / 2 + t.tx;
        const double centreY = t.b * w / 2 + t.d * h / 2 + t.ty;
        d.set("xCoord", text(format("%.1f", float(centreX - w / 2))));
        d.set("yCoord", text(format("%.1f", float(centreY - h / 2))));
        d.set("xSize", text(format("%.1f", w)));
        d.set("ySize", text(format("%.1f", h)));
        const float degrees = float(angle * 180 / std::numbers::pi);
        // Angles up to 0.0005 radians, about 0.03 degrees, count as zero, so that rounding noise
        // in the matrix does not turn the object. The relative part of the tolerance has no effect
        // on larger angles.
        const bool zero = std::fabs(angle) <= 0.0005 * std::max(1.0, std::fabs(angle));
        d.set("rotationAngle", text(format("%f", zero ? 0.0 : double(degrees))));
    } else {
        // The box includes the shadow because the picture does; using the plain frame would
        // squeeze the picture and shift it.
        const plat::Rect bounds = KXUserObjectVisualExtensions::affineFrameBoundingRectIncludingShadow(this);
        d.set("xCoord", text(format("%.1f", bounds.origin.x)));
        d.set("yCoord", text(format("%.1f", bounds.origin.y)));
        d.set("xSize", text(format("%.1f", bounds.size.width)));
        d.set("ySize", text(format("%.1f", bounds.size.height)));
        d.set("rotationAngle", text("0"));
    }
    return plat::Value(std::move(d));
}

plat::Value KXConcreteCardObject::HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType)
{
    plat::Value base = KXUserObject::HTML5UnsupportedFeaturesForDocumentType(documentType);
    plat::Array features = base.isArray() ? base.asArray() : plat::Array {};
    if (isRotatable()) addFeature(features, exportText("KXHTML5UnsupportedFeatureRotatable"));
    if (isResizable()) addFeature(features, exportText("KXHTML5UnsupportedFeatureResizable"));
    if (isNoClick() && isElectronicBook(documentType))
        addFeature(features, exportText("KXHTML5UnsupportedFeatureNoClick"));
    return plat::Value(std::move(features));
}

// Answers whether the list above would have entries without building it. The conditions must stay
// the same in both methods.
bool KXConcreteCardObject::hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType)
{
    return KXUserObject::hasUnsupportedHTML5FeaturesForDocumentType(documentType) || isRotatable() || isResizable()
        || (isNoClick() && isElectronicBook(documentType));
}

// MARK: Shadowed objects

plat::Value KXShadowedObject::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value base = KXConcreteCardObject::HTML5DictionaryRepresentationInContext(context);
    plat::Dictionary d = base.isDictionary() ? base.asDictionary() : plat::Dictionary {};
    // A picture already contains its shadow, so the flag is "0" to keep the player from drawing a
    // second one. A live object without a shadow gets no "hasShadow" key.
    if (shouldBeExportedAsImage()) {
        d.set("hasShadow", text("0"));
    } else if (isQuorShadowEnabled()) {
        d.set("hasShadow", text("1"));
        const plat::Size offset = quorShadowOffset();
        plat::Dictionary shadow;
        shadow.set("xOffset", text(format("%.1f", offset.width)));
        // The vertical offset is written with the opposite sign: a height of -3 becomes "3.0".
        shadow.set("yOffset", text(format("%.1f", -offset.height)));
        shadow.set("blur", text(format("%.1f", quorShadowBlurRadius())));
        shadow.set("shadowAngle", text(format("%.1f", quorShadowAngle())));
        shadow.set("shadowOpacity", text(format("%.1f", quorShadowOpacity())));
        shadow.set("shadowDistance", text(format("%.1f", quorShadowDistance())));
        d.set("shadow", plat::Value(std::move(shadow)));
    }
    return plat::Value(std::move(d));
}

// MARK: Cards

plat::Value KXCard::HTML5DictionaryRepresentationInContext(plat::Object* contextObject)
{
    plat::Value base = KXUserObject::HTML5DictionaryRepresentationInContext(contextObject);
    plat::Dictionary d = base.isDictionary() ? base.asDictionary() : plat::Dictionary {};
    auto* context = plat::query<KXHTML5ExportContext>(contextObject);
    const std::string documentType = documentTypeOf(context);

    d.set("name", text(quorTitle()));
    KXNode* owner = stack();
    // The id is the card's index in its stack, not its UID, because exported go-to actions name
    // cards by index. The first card is "0", and so is a card without a stack.
    d.set("id", text(format("%.0f", owner ? double(owner->indexOfQuorChild(this)) : 0.0)));
    d.set("isMarkedCard", bit(isMarkedCard()));
    d.set("isGroupCard", bit(isGroupCard()));

    const std::string ownUID = quorUID() ? quorUID()->stringValue() : std::string();
    // The background file is named after the image's media UID when there is one, so cards sharing
    // an image share one file; otherwise the card's own UID is used. The preview is always named
    // after the card. Only names are set here, and the code writing the files must form them the
    // same way.
    std::string backgroundUID = ownUID;
    if (auto* editable = plat::query<KXEditableImageMediaAttributes>(this))
        if (KXNewMedia* media = editable->editableImageMedia(); media && media->mediaUID())
            backgroundUID = media->mediaUID()->stringValue();
    plat::Dictionary images;
    images.set("background", text("background_" + backgroundUID + ".png"));
    images.set("preview", text("preview_" + ownUID + ".png"));
    d.set("images", plat::Value(std::move(images)));

    plat::Array objects;
    std::vector<KXActor*> exportedActors;
    for (const plat::Ref<KXNode>& child : quorChildren()) {
        // Checked before each child so that a cancelled export stops early; the dictionary then
        // holds just the objects gathered so far.
        if (context && context->shouldTerminateExport()) break;
        plat::AutoreleasePool pool;
        if (child->isTemporary() || !child->canBeExportedToHTML5DocumentType(documentType)) continue;
        plat::Value representation = child->HTML5DictionaryRepresentationInContext(contextObject);
        // The actor is remembered even when the child gave no entry of its own, since its actions
        // may still need off-card objects. Children skipped above contribute nothing.
        if (auto* object = plat::objectCast<KXUserObject>(child.get()))
            if (KXActor* childActor = object->actor()) exportedActors.push_back(childActor);
        if (!representation.isNull()) objects.push_back(std::move(representation));
    }
    auto appendOffCard = [&](KXActor* from) {
        if (!from) return;
        for (plat::Value& representation : from->nonCardObjectRepsInContext(contextObject))
            objects.push_back(std::move(representation));
    };
    // Off-card objects go after all the card's children: first those of the card's own actions,
    // then those of each exported child in child order.
    appendOffCard(actor());
    for (KXActor* childActor : exportedActors) appendOffCard(childActor);
    d.set("objects", plat::Value(std::move(objects)));
    return plat::Value(std::move(d));
}
