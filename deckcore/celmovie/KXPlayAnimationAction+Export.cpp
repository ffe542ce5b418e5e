// The play-animation action outside the stack: its tablet-package element "actPlayAnimation"
// (the base's attributes, the animation's element, then "animatedObject" with the object's own
// element) and its dictionary for the web player ("KXAnimationAction": the object, the path's
// key-frame points as frame origins, the playback values), with notes on the options the web
// player does not play.
//
// Object elements exist for the kinds of the element-name table (the object's local part only:
// its shared part and actions stay with the object on its card); an object of another kind
// writes no "animatedObject", and such an element reads back as no object (the action is then
// not valid).
#include "deckcore/animation/KXAnimation.h"
#include "deckcore/animation/KXPlayAnimationAction.h"
#include "deckcore/celmovie/KXGIFMovieObject.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXiPadImporterHelper.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"

#include <cstdio>
#include <functional>

namespace {

// Shared by the writer and the reader below; with a changed name, packages already written would
// import without their object.
constexpr const char* kAnimatedObjectElement = "animatedObject";

// Formats one number with a printf format for a double, so the caller picks the decimals: "%.3f"
// turns 1.5 into "1.500", "%.1f" turns 12.34 into "12.3".
std::string printed(const char* format, double value)
{
    // snprintf writes at most these 64 bytes, ending zero included, so a longer text is cut rather
    // than written past the buffer.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

std::string printedInt(int value) { return std::to_string(value); }

// The dictionary carries switches as the strings "1" and "0", just as it carries its numbers as
// text.
const char* flag(bool value) { return value ? "1" : "0"; }

// The texts of the notes; the English text without the "Export" table.
std::string exportText(const char* key, const char* english)
{
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(key, english, "Export");
}

} // namespace

// MARK: Object elements

KXXMLElement KXPlayAnimationAction::XMLElementOfAnimatedObject(KXConcreteCardObject* object, plat::Object* context)
{
    // A nameless element is the answer for no object and for a kind without a table entry; the
    // caller tests the name before it writes anything.
    KXXMLElement element;
    if (!object) return element;
    element.name = KXiPadImporterHelper::iPadObjectNameForCardObjectClassName(object->className());
    if (element.name.empty()) return element;
    object->storeLocalPropertiesInXMLElementRepresentation(element, context);
    return element;
}

plat::Ref<KXConcreteCardObject> KXPlayAnimationAction::animatedObjectFromXMLElement(
    const KXXMLElement& element, plat::Object* context)
{
    // The inverse of the lookup on export: the element's name gives the class name, and an
    // unlisted name ends the import of the object here.
    const std::string className = KXiPadImporterHelper::cardObjectClassNameForIPadObjectName(element.name);
    if (className.empty()) return nullptr;
    const plat::Class* cls = plat::Class::named(className);
    // The table yields only a name, so the class is checked before a node is made from it: an
    // unregistered class, or one that is not a card object, gives null.
    if (!cls || !cls->isSubclassOf(KXConcreteCardObject::classObject())) return nullptr;
    plat::Ref<KXConcreteCardObject> object
        = plat::objectCast<KXConcreteCardObject>(KXNode::rootNodeWithChildrenSupport(*cls, {}, nullptr));
    // An object whose defaults did not load is dropped before the element's values are put on it.
    if (!object || object->didFailToLoadDefaults()) return nullptr;
    object->importLocalPropertiesFromXMLElementRepresentation(element, context);
    return object;
}

// MARK: Exchange XML

KXXMLElement KXPlayAnimationAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    KXXMLElement element = KXToDoAction::XMLElementRepresentationInContext(context);
    // Without an animation that can be stored, the element has just what the base wrote; the
    // object is left out too, since it is reached through the animation.
    if (!animation_ || !animation_->canBeStoredAsXMLElement()) return element;
    element.children.push_back(animation_->XMLElementRepresentationInContext(context));
    KXXMLElement object = XMLElementOfAnimatedObject(animation_->animatedObject(), context);
    // An empty name means that the object has no element, so no empty holder is written. Otherwise
    // the object's element becomes the holder's single child, which is where the import looks for
    // it.
    if (!object.name.empty()) {
        KXXMLElement holder;
        holder.name = kAnimatedObjectElement;
        holder.children.push_back(std::move(object));
        element.children.push_back(std::move(holder));
    }
    return element;
}

void KXPlayAnimationAction::importFromXMLElementRepresentationInContext(
    const KXXMLElement& element, plat::Object* context)
{
    KXToDoAction::importFromXMLElementRepresentationInContext(element, context);
    // The import builds a new animation rather than changing the present one, so nothing of an
    // earlier animation mixes with the values read. Without an animation element the new one keeps
    // the values it was made with.
    auto animation = plat::make<KXAnimation>();
    if (const KXXMLElement* own = element.firstChild(KXAnimation::XMLElementName()))
        animation->importFromXMLElementRepresentationInContext(*own, context);
    // Only the holder's first child is read. An empty holder, or an object that cannot be made,
    // leaves the new animation without an object and does not stop the import.
    if (const KXXMLElement* holder = element.firstChild(kAnimatedObjectElement); holder && !holder->children.empty())
        if (plat::Ref<KXConcreteCardObject> object = animatedObjectFromXMLElement(holder->children.front(), context))
            animation->setAnimatedObject(object.get());
    // Set last, so that setAnimation is handed an animation that already has its values and its
    // object.
    setAnimation(animation.get());
}

// MARK: Web export

plat::Value KXPlayAnimationAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    // Objects the web player cannot animate (video services, live video, panoramas) are not
    // card objects of this system: an animated object is always one it can show.
    if (!isValid()) return {};
    // The code below uses the animation and its object without null checks, so it depends on
    // isValid answering no when either is missing.
    KXConcreteCardObject* object = animation_->animatedObject();
    KXUID* uid = object->quorUID();
    const std::string uidString = uid ? uid->stringValue() : std::string();
    // The dictionary names the object by this string, so an object without an identifier exports
    // as a null value instead of as an action that points at nothing.
    if (uidString.empty()) return {};
    plat::Value base = KXToDoAction::HTML5DictionaryRepresentationInContext(context);
    // Starts from the base's entries, or from an empty dictionary when the base gives none; keys
    // set from here on replace base entries of the same name, "type" included.
    plat::Dictionary representation = base.isDictionary() ? base.asDictionary() : plat::Dictionary();
    representation.set("type", "KXAnimationAction");
    representation.set("object", uidString);

    auto* geometry = plat::query<KXGeometryAttributes>(object);
    // Half the frame's size is taken off each path point to turn the object's middle into its
    // frame origin. With a frame 40 wide and 20 high, the point (100, 80) becomes x "80.0" and y
    // "70.0". Without geometry the halves are 0 and the points keep their position.
    const float halfWidth = geometry ? geometry->affineFrameWidth() / 2.0f : 0.0f;
    const float halfHeight = geometry ? geometry->affineFrameHeight() / 2.0f : 0.0f;
    KXAnimationStructure* structure = animation_->structure();
    plat::Array points;
    // Writes one entry for each key-frame time, in the order pathKeyFrames gives them. A path
    // without key frames still gets its "points" key, with an empty array.
    for (double time : structure->pathKeyFrames()) {
        const plat::Point point = structure->pathPointAtTime(time);
        plat::Dictionary entry;
        entry.set("t", printed("%.3f", time));
        entry.set("x", printed("%.1f", static_cast<float>(point.x) - halfWidth));
        entry.set("y", printed("%.1f", static_cast<float>(point.y) - halfHeight));
        points.push_back(plat::Value(std::move(entry)));
    }
    representation.set("points", plat::Value(std::move(points)));
    // The flips are written for GIF movies alone; for other objects this method adds neither key.
    if (plat::objectCast<KXGIFMovieObject>(object)) {
        representation.set("isFlippedHorizontally", flag(geometry && geometry->isFlippedHorizontally()));
        representation.set("isFlippedVertically", flag(geometry && geometry->isFlippedVertically()));
    }

    const KXAnimationOptions* options = animation_->options();
    // The loop counts and seconds are written in every loop mode, not just in the one that would
    // use them.
    representation.set("loopMode", printedInt(options->loopMode()));
    representation.set("loopPathRepeats", printedInt(options->loopPathRepeats()));
    representation.set("loopSeconds", printed("%.1f", options->loopSeconds()));
    representation.set("loopFrameRepeats", printedInt(options->loopFrameRepeats()));
    representation.set("restartMode", printedInt(options->restartMode()));
    representation.set("playbackDirection", printedInt(options->playbackDirection()));
    representation.set("autoReverse", flag(options->playBackAndForth()));
    representation.set("matchToMovement", flag(options->matchToMovement()));
    representation.set("speedMode", printedInt(options->speedMode()));
    representation.set("speedMultiplier", printed("%.2f", options->speedMultiplier()));
    representation.set("clampedDuration", printed("%.1f", options->clampedDuration()));
    representation.set("timesPerSecond", printedInt(animation_->timesPerSecond()));
    representation.set("layer", printedInt(options->layer()));
    representation.set("goingAbsoluteLayer", printedInt(options->goingAbsoluteLayer()));
    representation.set("returningAbsoluteLayer", printedInt(options->returningAbsoluteLayer()));
    // The options keep the opposite sense, so both erase values are negated: a true dontEraseGoing
    // gives "0".
    representation.set("eraseGoing", flag(!options->dontEraseGoing()));
    representation.set("eraseReturning", flag(!options->dontEraseReturning()));
    representation.set("horizontalFlipAtStart", flag(options->horizontalFlipAtStart()));
    representation.set("verticalFlipAtStart", flag(options->verticalFlipAtStart()));
    representation.set("horizontalFlipAtFinish", flag(options->horizontalFlipAtFinish()));
    representation.set("verticalFlipAtFinish", flag(options->verticalFlipAtFinish()));
    return plat::Value(std::move(representation));
}

// Collects one localized note for each option in use that the player does not play. The document
// type has no influence on the result.
plat::Value KXPlayAnimationAction::HTML5UnsupportedFeaturesForDocumentType(const std::string&)
{
    plat::Array notes;
    // Without an animation there is nothing to report, and the answer is an empty array, not a
    // null value.
    if (!animation_) return plat::Value(std::move(notes));
    const KXAnimationOptions* options = animation_->options();
    // Mode 4 plays for a number of movie frames and mode 3, below, for a number of seconds, as
    // their notes say. An animation has one loop mode, so at most one of these two notes appears,
    // with the note on clones possibly after it.
    if (options->loopMode() == 4)
        notes.push_back(plat::Value(exportText("KXHTML5UnsupportedFeaturePlayAnimationSeveralFrames",
            "Playing an animation for a number of movie frames")));
    if (options->loopMode() == 3)
        notes.push_back(plat::Value(exportText(
            "KXHTML5UnsupportedFeaturePlayAnimationSeveralSeconds", "Playing an animation for a number of seconds")));
    if (options->useClones())
        notes.push_back(plat::Value(exportText(
            "KXHTML5UnsupportedFeaturePlayAnimationAllowClones", "Several copies of one animation at once")));
    return plat::Value(std::move(notes));
}

bool KXPlayAnimationAction::hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType)
{
    // Builds the full list and tests whether it is empty, so this answer cannot disagree with the
    // notes, and a note added above counts here without a change.
    const plat::Value notes = HTML5UnsupportedFeaturesForDocumentType(documentType);
    return notes.isArray() && !notes.asArray().empty();
}
