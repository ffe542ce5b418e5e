// The play-sound action's stored forms (the current one, with the first entry's values under the
// older keys for older readers, and the older single-sound form read into one entry), its tablet
// exchange element "actPlaySound" and its web export.
#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/actions/KXPlaySoundAction.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXExportContext.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/runtime/Format.h"

#include <cstdlib>
#include <span>

namespace {

const char* flag(bool value) { return value ? "1" : "0"; }

// Reads a number attribute. A missing one gives 0, and so does text that does not begin with a
// number, because strtod then converts nothing.
double number(const std::string* text) { return text ? std::strtod(text->c_str(), nullptr) : 0; }

std::string exportText(const char* key)
{
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(key, "", "Export");
}

// A stored identity: a stored dictionary of one, or one the loader made already.
plat::Ref<KXUID> storedUID(const plat::Value& value)
{
    if (auto* uid = value.asObject<KXUID>()) return plat::Ref<KXUID>(uid);
    if (!value.isDictionary()) return nullptr;
    // Building an identity may throw. The failure becomes null here, which makes
    // loadOlderStoredForm give up on the older entry instead of ending the whole load.
    try {
        return objectWithExtraDictionary<KXUID>(value);
    } catch (const std::exception&) {
        return nullptr;
    }
}

} // namespace

// Describes the action to the runtime: the protocols it answers to, its stored keys with their
// getters and setters, and the method that loads it.
struct KXPlaySoundActionStoring {
    using A = KXPlaySoundAction;

    static void configure(plat::Class& c)
    {
        c.adopt(KXMergeableAction::protocol());
        c.adopt(KXActionMediaPlayerMovieOwner::protocol());
        c.adopt(KXPlaySoundActionAttributes::protocol());
        c.adopt(KXMediaCopySupport::protocol());
        c.adopt(KXSoundItemOwnerAttributes::protocol());
        c.adopt(KXActionValidation::protocol());
        c.key<A>(
            "sounds",
            [](const A& a) {
                plat::Array sounds;
                for (const auto& sound : a.sounds_) sounds.emplace_back(plat::Ref<plat::Object>(sound.get()));
                return plat::Value(std::move(sounds));
            },
            [](A& a, const plat::Value& value) {
                // Elements that are not sound items are passed over, and setSounds then drops
                // entries without media and sets owner and enabled state. A value that is not an
                // array loads as an empty list.
                std::vector<plat::Ref<KXSoundItem>> sounds;
                if (value.isArray())
                    for (const plat::Value& item : value.asArray())
                        if (auto* sound = item.asObject<KXSoundItem>()) sounds.emplace_back(sound);
                a.setSounds(std::move(sounds));
            });
        c.key<A>(
            "soundsToStopDictionary", [](const A& a) { return a.soundsToStopDictionary(); },
            [](A& a, const plat::Value& value) { a.setSoundsToStopDictionary(value); });
        c.key<A>(
            "stopsAllSounds", [](const A& a) { return a.stopsAllSounds_; },
            [](A& a, const plat::Value& value) { a.setStopsAllSounds(value.asBool()); });
        c.key<A>(
            "fadeOutTimeForStopAllSounds", [](const A& a) { return a.fadeOutTimeForStopAllSounds_; },
            [](A& a, const plat::Value& value) {
                a.setFadeOutTimeForStopAllSounds(value.isNumber() ? value.asDouble() : 0);
            });
        // Written as the current constant and ignored by this setter. The stored version matters
        // earlier, when loadOlderStoredForm reads it from the raw dictionary.
        c.key<A>(
            "playSoundActionVersion", [](const A&) { return A::playSoundActionVersion; },
            [](A&, const plat::Value&) {});
        // The first entry's values for older readers; the entries are what loads.
        c.key<A>(
            "soundFadeOutTime", [](const A& a) { return a.soundFadeOutTime(); }, [](A&, const plat::Value&) {});
        c.key<A>(
            "soundPlayRangeAsDictionary",
            [](const A& a) {
                plat::Dictionary range;
                range.set("location", plat::Value(a.soundPlayRange().location));
                range.set("length", plat::Value(a.soundPlayRange().length));
                return plat::Value(std::move(range));
            },
            [](A&, const plat::Value&) {});
        c.key<A>(
            "synchronousSound", [](const A& a) { return a.isSynchronousSound(); }, [](A&, const plat::Value&) {});
        c.key<A>(
            "volume", [](const A& a) { return double(a.volume()); }, [](A&, const plat::Value&) {});
        c.key<A>(
            "mediaUID", [](const A& a) { return plat::Value(a.mediaUID()); }, [](A&, const plat::Value&) {});
        // Loads in three steps: the older form is lifted out of a copy of the stored dictionary,
        // the general loader reads what remains, and the prepared entry is put into the object
        // that loader returned.
        c.addMethod(plat::Sel(EXInitWithExtraDictionarySelector), plat::MethodSignature { "", 2, false },
            [](plat::Object& self, std::span<const plat::Value> args) -> plat::Value {
                // Both arguments may be absent: a missing dictionary is read as null, and a
                // missing or differently typed context is passed on as a null pointer.
                const plat::Value& stored = args.empty() ? plat::Value::null() : args[0];
                auto* context = args.size() > 1 ? plat::objectCast<EXCodingContext>(args[1].asObject()) : nullptr;
                auto* action = plat::objectCast<A>(&self);
                if (!action || !stored.isDictionary())
                    return plat::Value(initWithExtraDictionaryCodingContext(&self, stored, context));
                // A copy, because loadOlderStoredForm removes the keys it consumes and the
                // caller's value must stay as it was.
                plat::Dictionary rest = stored.asDictionary();
                action->loadOlderStoredForm(rest);
                plat::Ref<plat::Object> made
                    = initWithExtraDictionaryCodingContext(&self, plat::Value(std::move(rest)), context);
                // The entry was prepared on self but belongs to the object the loader returned,
                // which need not be the same one.
                auto* loaded = plat::objectCast<A>(made.get());
                if (loaded && action->olderFormEntry_) {
                    // Set directly: loading is no user's change.
                    plat::Ref<KXSoundItem> entry = std::move(action->olderFormEntry_);
                    // Assigning the list directly bypasses setSounds and its undo step, so the
                    // owner and enabled state that adopt would give the entry are set by hand
                    // below.
                    loaded->sounds_ = { entry };
                    entry->setOwner(loaded);
                    entry->setEnabled(true);
                }
                return plat::Value(made);
            });
    }
};

QUOR_DEFINE_CLASS(KXPlaySoundAction, "KXPlaySoundAction", &KXPlaySoundActionStoring::configure)

// MARK: Stored forms

std::vector<std::string> KXPlaySoundAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    // Entries of the older form that stop their sound are converted before anything is stored.
    const_cast<KXPlaySoundAction*>(this)->convertOldVersionAttributesIfNeeded();
    // Comes after the conversion, which moves entries out of sounds_ and into soundsToStop_. Both
    // are stored under the keys below, so converting later would change what those keys give.
    std::vector<std::string> keys = KXAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys,
        { extraKeyForCollection("sounds"), "soundsToStopDictionary", "stopsAllSounds", "fadeOutTimeForStopAllSounds",
            "playSoundActionVersion", "soundFadeOutTime", "soundPlayRangeAsDictionary", "synchronousSound", "volume",
            "mediaUID" });
    return keys;
}

// Gives the same keys as for storing but leaves out the conversion, so asking what to load does
// not alter the action's sounds.
std::vector<std::string> KXPlaySoundAction::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys,
        { extraKeyForCollection("sounds"), "soundsToStopDictionary", "stopsAllSounds", "fadeOutTimeForStopAllSounds",
            "playSoundActionVersion", "soundFadeOutTime", "soundPlayRangeAsDictionary", "synchronousSound", "volume",
            "mediaUID" });
    return keys;
}

// Recognises the single-sound form and turns it into an entry left in olderFormEntry_ for the
// loading method above. It applies only if no collection of sounds is stored, the version is below
// the current one and a readable media identity is present; otherwise the dictionary keeps all its
// keys.
void KXPlaySoundAction::loadOlderStoredForm(plat::Dictionary& stored)
{
    const plat::Value* version = stored.find("playSoundActionVersion");
    const double read = version && version->isNumber() ? version->asDouble() : 0;
    const plat::Value* media = stored.find("mediaUID");
    // A missing version was read as 0 and so counts as older. The negated less-than makes a NaN
    // version count as not older.
    if (stored.find(extraKeyForCollection("sounds")) || !(read < playSoundActionVersion) || !media) return;
    plat::Ref<KXUID> uid = storedUID(*media);
    if (!uid) return;
    // Copied out first, since the loop below removes these keys from the dictionary.
    const plat::Value synchronous = stored["synchronousSound"], fadeOut = stored["soundFadeOutTime"];
    const plat::Value volume = stored["volume"], range = stored["soundPlayRangeAsDictionary"];
    for (const char* key :
        { "mediaUID", "synchronousSound", "soundFadeOutTime", "volume", "soundPlayRangeAsDictionary" })
        stored.remove(key);
    plat::Ref<KXSoundItem> entry = KXSoundItem::initWithMediaUID(uid.get());
    // An entry whose media the document does not hold would be left out at the next loading
    // (as every list leaves it out): it is left out now, so that a reload gives the same action.
    if (!entry || !entry->media()) {
        plat::log(plat::format(
            "A play-sound action names the sound %@, which the document does not hold.", { uid->stringValue() }));
        return;
    }
    // Values absent from the older form get defaults: foreground play, no fade-out and half
    // volume. A stored volume of 0.8 stays 0.8, an absent one becomes 0.5.
    entry->setSynchronousSound(synchronous.isNull() || synchronous.asBool());
    entry->setSoundFadeOutTime(fadeOut.isNumber() ? fadeOut.asDouble() : 0);
    entry->setSoundPlayRangeAsDictionary(range);
    entry->setVolume(volume.isNumber() ? volume.asFloat() : 0.5f);
    olderFormEntry_ = entry;
}

// MARK: Exchange XML

KXXMLElement KXPlaySoundAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    // Extends the base's element with at most one media reference and one behavior child. Only the
    // first entry is described, while the stop-all flag is written even when there is no entry.
    KXXMLElement element = KXToDoAction::XMLElementRepresentationInContext(context);
    auto* exporting = plat::query<KXExportContext>(context);
    // A terminated export gets the base's element as it stands, before any media is looked up or
    // converted.
    if (exporting && exporting->shouldTerminateExport()) return element;
    KXSoundItem* first = sounds_.empty() ? nullptr : sounds_.front().get();
    // A non-null identity comes from the first entry, so first needs no check of its own inside
    // this block.
    if (KXUID* uid = mediaUID()) {
        plat::Ref<KXNewMedia> media = KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid);
        // The tablet plays the file types it knows; another sound goes as its M4A copy, made once
        // per export.
        if (exporting && media && !first->isIPadExportableFileType()) {
            // The key is built from the original's identity, so several actions playing the same
            // sound in one export find the same converted copy.
            const std::string key = uid->stringValue() + "-converted-sound";
            plat::Ref<KXNewMedia> converted(exporting->convertedMediaForKey(key));
            if (!converted) {
                // A failed conversion is not remembered and leaves the original in media, which is
                // then referenced and exported instead.
                converted = first->mediaConvertedForIPadExport();
                if (converted) exporting->setConvertedMediaForKey(converted.get(), key);
            }
            if (converted) media = converted;
        }
        KXXMLElement reference;
        reference.name = "media";
        // Names the media that is really handed over, the converted copy if there is one. If the
        // accessor finds no media, the stored identity is written but nothing is added to the
        // export.
        reference.setAttribute("refId", media ? media->mediaUID()->stringValue() : uid->stringValue());
        element.children.push_back(std::move(reference));
        if (exporting && media) exporting->addMedia(media.get());
    }
    KXXMLElement behavior;
    behavior.name = "behavior";
    if (first) {
        behavior.setAttribute("volume", plat::format("%.8f", { double(first->volume()) }));
        behavior.setAttribute("isSynchronousSound", flag(first->isSynchronousSound()));
        behavior.setAttribute("playCount", plat::format("%u", { first->playCount() }));
        behavior.setAttribute("soundFadeOutTime", plat::format("%.2f", { first->soundFadeOutTime() }));
        const KXTimeRange range = first->soundPlayRange();
        // Location and length, not start and end: a range at 1.5 with length 3 is written as
        // 1.50,3.00.
        behavior.setAttribute("soundPlayRange", plat::format("%.2f,%.2f", { range.location, range.length }));
    }
    behavior.setAttribute("stopAllSounds", flag(stopsAllSounds_));
    element.children.push_back(std::move(behavior));
    return element;
}

void KXPlaySoundAction::importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context)
{
    KXToDoAction::importFromXMLElementRepresentationInContext(element, context);
    const KXXMLElement* behavior = element.firstChild("behavior");
    // Lets attributes be read without checking for the behavior element: when it is missing, each
    // lookup gives null and the fallbacks below apply.
    const auto attribute = [&](const char* key) { return behavior ? behavior->attribute(key) : nullptr; };
    const KXXMLElement* media = element.firstChild("media");
    const std::string* refId = media ? media->attribute("refId") : nullptr;
    if (plat::Ref<KXUID> uid = refId ? KXUID::UIDWithString(*refId) : nullptr) {
        plat::Ref<KXSoundItem> entry = KXSoundItem::initWithMediaUID(uid.get());
        if (entry && entry->media()) {
            // Missing attributes read as volume 0, background play, play count 0 and no fade-out.
            // These fallbacks differ from those of the older stored form, which assumes foreground
            // play and half volume.
            entry->setVolume(float(number(attribute("volume"))));
            const std::string* synchronous = attribute("isSynchronousSound");
            entry->setSynchronousSound(synchronous && quorBoolValue(*synchronous));
            const std::string* count = attribute("playCount");
            entry->setPlayCount(count ? quorUnsignedValue(*count) : 0);
            entry->setSoundFadeOutTime(number(attribute("soundFadeOutTime")));
            // Stays the default range when the attribute is missing or has no comma. The text
            // 1.50,3.00 splits into location 1.5 and length 3.
            KXTimeRange range;
            if (const std::string* text = attribute("soundPlayRange")) {
                const size_t comma = text->find(',');
                if (comma != std::string::npos) {
                    const std::string location = text->substr(0, comma), length = text->substr(comma + 1);
                    range = KXMakeTimeRange(number(&location), number(&length));
                }
            }
            entry->setSoundPlayRange(range);
            // Added only after its values are set, so the change notices sent by addSound already
            // describe the finished entry.
            addSound(entry.get());
        } else {
            plat::log(plat::format(
                "A play-sound element names the sound %@, which the package does not hold.", { uid->stringValue() }));
        }
    }
    const std::string* stopAll = attribute("stopAllSounds");
    // A missing flag counts as false and clears the setting, whatever the action held before.
    setStopsAllSounds(stopAll && quorBoolValue(*stopAll));
}

// MARK: Web export

plat::Value KXPlaySoundAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    // Builds the web player's dictionary, or an empty value if the base gives none or the first
    // entry cannot be exported. Only the first entry is sent, although sounds is an array.
    plat::Value base = KXToDoAction::HTML5DictionaryRepresentationInContext(context);
    if (!base.isDictionary()) return {};
    plat::Dictionary representation = base.asDictionary();
    // Stopping everything wins: the action's own sounds and stop list are left out, and an empty
    // sounds array goes out next to the flag.
    if (stopsAllSounds_) {
        representation.set("stopAllSounds", "1");
        representation.set("sounds", plat::Value(plat::Array()));
        return plat::Value(std::move(representation));
    }
    KXSoundItem* first = sounds_.empty() ? nullptr : sounds_.front().get();
    std::string documentType;
    if (auto* exporting = plat::query<KXExportContext>(context)) documentType = exporting->documentType();
    if (!first || !first->mediaUID() || !first->canBeExportedToHTML5DocumentType(documentType)) return {};
    plat::Dictionary sound;
    sound.set("object", first->mediaUID()->stringValue());
    sound.set("playCount", plat::format("%u", { first->playCount() }));
    // Times and volume go out as text rounded to two decimals, so a volume of 0.456 is sent as
    // 0.46.
    sound.set("startTime", plat::format("%.2f", { first->soundPlayRange().location }));
    sound.set("length", plat::format("%.2f", { first->soundPlayRange().length }));
    sound.set("volume", plat::format("%.2f", { double(first->volume()) }));
    // The sense is inverted against the exchange element: a foreground entry gives 0 here and 1
    // there.
    sound.set("isBackgroundSound", flag(!first->isSynchronousSound()));
    sound.set("isEnabled", flag(first->isEnabled()));
    sound.set("fadeOutTime", plat::format("%.2f", { first->soundFadeOutTime() }));
    representation.set("sounds", plat::Value(plat::Array { plat::Value(std::move(sound)) }));
    plat::Array toStop;
    // Collected once before the loop, since gathering the actions walks the whole stack.
    const std::vector<plat::Ref<KXPlaySoundAction>> actions = playSoundActionsInUseForStack(stack());
    // The stop list names entries by item identity, while the web dictionary names media. Each
    // identity is therefore searched among the sounds of the stack's actions, and the media of the
    // first match is exported with the time kept here.
    for (const auto& [uid, seconds] : soundsToStop_) {
        KXSoundItem* found = nullptr;
        for (const auto& action : actions) {
            for (const auto& entry : action->sounds_)
                if (KXSameUID(entry->itemUID(), uid.get())) {
                    found = entry.get();
                    break;
                }
            if (found) break;
        }
        // An identity whose entry is no longer in the stack, or has no media, is passed over.
        if (!found || !found->mediaUID()) continue;
        plat::Dictionary stop;
        stop.set("id", found->mediaUID()->stringValue());
        stop.set("fadeOutTime", plat::format("%.2f", { seconds }));
        toStop.emplace_back(std::move(stop));
    }
    representation.set("soundsToStop", plat::Value(std::move(toStop)));
    return plat::Value(std::move(representation));
}

plat::Value KXPlaySoundAction::HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType)
{
    // Background play is reported for every document type; volume, fade-out and stop lists are
    // reported only for this one.
    const bool book = documentType == KXiBooksAuthorDocumentType;
    std::vector<const char*> keys;
    const auto add = [&](const char* key) {
        // Compares pointers, not text, so each key has to come from a single literal in a single
        // place. The same words written in two places could be listed twice.
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    };
    for (const auto& sound : sounds_) {
        if (!sound->isSynchronousSound()) add("KXHTML5UnsupportedFeaturePlaySoundBackground");
        if (book && sound->volume() != 1) add("KXHTML5UnsupportedFeaturePlaySoundVolume");
        if (book && sound->soundFadeOutTime() != 0) add("KXHTML5UnsupportedFeaturePlaySoundFadeOut");
        if (book && !soundsToStop_.empty()) add("KXHTML5UnsupportedFeatureSoundsToStop");
    }
    plat::Array texts;
    // Translated only once duplicates are gone. Two background entries at volume 0.5, without
    // fade-outs or a stop list, give two texts for a book and one for other types.
    for (const char* key : keys) texts.emplace_back(exportText(key));
    return plat::Value(std::move(texts));
}

bool KXPlaySoundAction::hasUnsupportedHTML5FeaturesForDocumentType(const std::string& documentType)
{
    // Derived from the full list, so both answers follow the same conditions.
    const plat::Value features = HTML5UnsupportedFeaturesForDocumentType(documentType);
    return features.isArray() && !features.asArray().empty();
}
