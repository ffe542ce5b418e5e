// The show/hide action's stored forms (both written, both read, the UID-and-entry array last),
// its exchange XML element and its HTML5 dictionary.
#include "deckcore/actions/KXShowHideObjectAction.h"
#include "deckcore/model/KXDocumentVersions.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

// Converts the entries, an ordered list of UIDs each with a dictionary of values, to stored data,
// exchange XML and a web dictionary, and reads the first two back. A stored load first lets the
// superclass initialise the object without the two map keys, then passes the maps to their
// setters, which send each entry through loadEntry for checking. XML import adds its objects
// through the same method that merging uses. The order of the entries carries over into the stored
// array, the XML children and the web objects.
constexpr const char* kOldStoredKey = "UIDStringsToActionsMap";
// Both key names are part of the stored format: changing one would leave that map in existing
// documents unread.
constexpr const char* kNewStoredKey = "objectUIDsToActionsMapForSerialization";
// Builds whose document version is above this read the array form alone.
constexpr double kArrayFormOnlyAboveVersion = 434;

// A missing, empty or non-numeric version counts as not above the limit. The comparison is strict:
// 434 still gives false, 435 gives true.
bool readsArrayFormOnly()
{
    std::optional<std::string> version = KXCurrentDocumentVersion();
    if (!version || version->empty()) return false;
    char* end = nullptr;
    const double number = std::strtod(version->c_str(), &end);
    return end != version->c_str() && number > kArrayFormOnlyAboveVersion;
}

// Accepts a UID that is already an object, or its dictionary form with the text under
// "stringValue", and gives null for anything else. The callers treat null as an entry to leave
// out.
plat::Ref<KXUID> storedUID(const plat::Value& value)
{
    if (auto* uid = value.asObject<KXUID>()) return plat::Ref<KXUID>(uid);
    // Read from the text itself: a stored UID whose text is no UUID must not load as a new one.
    const plat::Value& text = value.isDictionary() ? value["stringValue"] : plat::Value::null();
    return text.isString() ? KXUID::UIDWithString(text.asString()) : nullptr;
}

} // namespace

// The stored keys; loading goes through the action's own initialisation so that the two forms
// load in their order (the array last), whatever order the stored dictionary lists them in.
struct KXShowHideObjectActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXShowHideObjectAction;
        c.adopt(KXShowHideObjectActionAttributes::protocol());
        c.adopt(KXMergeableAction::protocol());
        c.key<A>(
            kOldStoredKey, [](const A& a) { return a.UIDStringsToActionsMap(); },
            [](A& a, const plat::Value& value) { a.setUIDStringsToActionsMap(value); });
        c.key<A>(
            kNewStoredKey, [](const A& a) { return a.objectUIDsToActionsMapForSerialization(); },
            [](A& a, const plat::Value& value) { a.setObjectUIDsToActionsMapForSerialization(value); });
        // Takes the place of the inherited initialiser for this class. The arguments are the
        // stored value and the coding context; either may be missing, and a stored value that is
        // no dictionary goes to the generic initialisation unchanged.
        c.addMethod(plat::Sel(EXInitWithExtraDictionarySelector), plat::MethodSignature { "", 2, false },
            [](plat::Object& self, std::span<const plat::Value> args) -> plat::Value {
                const plat::Value& stored = args.empty() ? plat::Value::null() : args[0];
                auto* context = args.size() > 1 ? plat::objectCast<EXCodingContext>(args[1].asObject()) : nullptr;
                if (!stored.isDictionary())
                    return plat::Value(initWithExtraDictionaryCodingContext(&self, stored, context));
                plat::Dictionary rest = stored.asDictionary();
                // Both maps are held as values of their own, because their keys are removed from
                // `rest` next. If the keys stayed in, the superclass's load could set them through
                // the registered setters in whatever order it meets them.
                const plat::Value oldForm = rest[kOldStoredKey];
                const plat::Value newForm = rest[kNewStoredKey];
                rest.remove(kOldStoredKey);
                rest.remove(kNewStoredKey);
                plat::Ref<plat::Object> loaded
                    = loadThroughSuperclass(self, plat::Value(std::move(rest)), plat::Value(context));
                // The initialiser may hand back another object than `self`, so the maps are set on
                // what it returned. If that is no show/hide action, it is passed on without them.
                auto* action = plat::objectCast<A>(loaded.get());
                if (!action) return plat::Value(loaded);
                // The dictionary is skipped only if this build wants the array alone and an array
                // is there. A document holding just the dictionary therefore still loads in a
                // build above 434, and a build at 434 or below reads both.
                if (!oldForm.isNull() && !(readsArrayFormOnly() && !newForm.isNull()))
                    action->setUIDStringsToActionsMap(oldForm);
                if (!newForm.isNull()) action->setObjectUIDsToActionsMapForSerialization(newForm);
                return plat::Value(loaded);
            });
    }

    // The base's own initialisation from a stored dictionary when it has one, else the generic one.
    static plat::Ref<plat::Object> loadThroughSuperclass(
        plat::Object& self, const plat::Value& stored, const plat::Value& context)
    {
        static const plat::Sel initSel(EXInitWithExtraDictionarySelector);
        // The method is looked up on the superclass and its implementation is called directly with
        // `self`. Sending the selector to `self` would reach the initialiser registered above
        // again and never end.
        if (const plat::Class::Method* m = KXShowHideObjectAction::super::classObject().method(initSel)) {
            plat::Value args[2] = { stored, context };
            return plat::Ref<plat::Object>(m->imp(self, args).asObject());
        }
        return initWithExtraDictionaryCodingContext(
            &self, stored, plat::objectCast<EXCodingContext>(context.asObject()));
    }
};

QUOR_DEFINE_CLASS(KXShowHideObjectAction, "KXShowHideObjectAction", &KXShowHideObjectActionStoring::configure)

std::vector<std::string> KXShowHideObjectAction::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    // The superclass's keys come first and must be kept, or its own values would no longer be
    // stored.
    std::vector<std::string> keys = super::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { kOldStoredKey, kNewStoredKey });
    return keys;
}

plat::Value KXShowHideObjectAction::UIDStringsToActionsMap() const
{
    plat::Dictionary map;
    for (const Entry& entry : entries_) map.set(entry.uid->stringValue(), plat::Value(entry.values));
    return plat::Value(std::move(map));
}

// A flat list in which each UID is followed by its values, so two entries make four items: UID,
// values, UID, values. The setter depends on this pairing.
plat::Value KXShowHideObjectAction::objectUIDsToActionsMapForSerialization() const
{
    plat::Array array;
    for (const Entry& entry : entries_) {
        array.push_back(extraDictionaryRepresentation(entry.uid.get()));
        array.push_back(plat::Value(entry.values));
    }
    return plat::Value(std::move(array));
}

// Adds to the entries present and replaces those with the same UID, but does not clear the rest.
// Null changes nothing, and a bad item is logged and skipped without stopping the others.
void KXShowHideObjectAction::setUIDStringsToActionsMap(const plat::Value& map)
{
    if (map.isNull()) return;
    if (!map.isDictionary()) {
        plat::log(plat::format(
            "A show/hide action's %@ is a %s, not a dictionary: left out.", { kOldStoredKey, map.kindName() }));
        return;
    }
    for (const auto& [text, entry] : map.asDictionary()) {
        plat::Ref<KXUID> uid = KXUID::UIDWithString(text);
        if (!uid) {
            plat::log(plat::format("A show/hide action names the object \"%@\", which is no UID: left out.", { text }));
            continue;
        }
        loadEntry(uid.get(), entry, false);
    }
}

// Null or a value that is no array leaves the entries as they are. Otherwise the list is rebuilt
// with the array's entries ahead of those loaded before.
void KXShowHideObjectAction::setObjectUIDsToActionsMapForSerialization(const plat::Value& array)
{
    if (array.isNull()) return;
    if (!array.isArray()) {
        plat::log(plat::format(
            "A show/hide action's %@ is a %s, not an array: left out.", { kNewStoredKey, array.kindName() }));
        return;
    }
    const plat::Array& items = array.asArray();
    if (items.size() % 2)
        plat::log(plat::format(
            "A show/hide action's %@ holds an odd number of items: the last is left out.", { kNewStoredKey }));
    // The array keeps its order (the UID-text dictionary has none of its own): its entries come
    // first, in that order, then those only the dictionary named.
    std::vector<Entry> others = std::move(entries_);
    // loadEntry overwrites an entry in place when the UID is already listed. Starting empty makes
    // it append instead, which gives the array's order.
    entries_.clear();
    // Testing `i + 1` keeps a lone last item from being read as a pair: with five items the pairs
    // at 0 and 2 are read and item 4 is not.
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
        plat::Ref<KXUID> uid = storedUID(items[i]);
        if (!uid) {
            plat::log(plat::format(
                "A show/hide action names an object by a %s that is no UID: left out.", { items[i].kindName() }));
            continue;
        }
        loadEntry(uid.get(), items[i + 1], true);
    }
    // With A, B, C from the dictionary and C, A in the array, the result is C, A, B. If loadEntry
    // turned down the array's entry for a UID, the dictionary's entry for it is still unclaimed
    // and is kept here.
    for (Entry& entry : others)
        if (!entryFor(entry.uid.get())) entries_.push_back(std::move(entry));
}

// Both stored forms pass through here, so this is where an entry is checked before it joins the
// list. It works on a copy of the stored dictionary, and keys it does not look at stay in that
// copy.
void KXShowHideObjectAction::loadEntry(KXUID* uid, const plat::Value& stored, bool fromArray)
{
    if (!stored.isDictionary()) {
        plat::log(plat::format("A show/hide action's entry for %@ is a %s, not a dictionary: left out.",
            { uid->stringValue(), stored.kindName() }));
        return;
    }
    plat::Dictionary values = stored.asDictionary();
    const plat::Value& action = values[KXVisibilityActionKey];
    const int64_t number = action.isNumber() ? action.asInt() : 0;
    // The range test counts on the show, hide and toggle constants being consecutive, with show
    // the lowest and toggle the highest. A new action outside that range would be dropped on
    // loading.
    if (number < KXShowVisibilityAction || number > KXToggleVisibilityAction) {
        plat::log(plat::format("A show/hide action's entry for %@ has no action to show, hide or toggle: left out.",
            { uid->stringValue() }));
        return;
    }
    // Stored back as a plain integer, whatever kind of number was read.
    values.set(KXVisibilityActionKey, plat::Value(int(number)));
    for (const char* key : { KXShowEffectSettingsKey, KXHideEffectSettingsKey }) {
        plat::Value* settings = values.find(key);
        if (!settings) continue;
        // Settings of the wrong kind are dropped on their own; the object keeps its action and is
        // then treated as having no settings for that direction.
        if (!settings->isDictionary()) {
            values.remove(key);
            continue;
        }
        // "No Transition" runs no transition: the array form says so with its duration.
        const plat::Value& name = (*settings)[KXShowHideTransitionNameKey];
        // An array entry named KXNoTransitionName with a duration of 1.5 loads with 0, while the
        // same entry from the dictionary keeps 1.5.
        if (fromArray && name.isString() && name.asString() == KXNoTransitionName)
            settings->mutableDictionary().set(KXShowHideTransitionDurationKey, plat::Value(0.0));
    }
    // Replacing in place keeps one entry per UID, at its first position: for A, B, A the result is
    // A with the last values, then B.
    if (Entry* present = entryFor(uid))
        present->values = std::move(values);
    else
        entries_.push_back({ plat::Ref<KXUID>(uid), std::move(values) });
}

// MARK: Exchange XML

namespace {

// Settings that are absent, or hold neither a name nor a numeric duration, give an element without
// attributes, which the caller takes as a sign to leave it out.
KXXMLElement transitionSettingsElement(const char* name, const std::optional<plat::Dictionary>& settings)
{
    KXXMLElement element { name, {}, {} };
    if (!settings) return element;
    const plat::Value& transition = (*settings)[KXShowHideTransitionNameKey];
    if (transition.isString()) element.setAttribute("name", transition.asString());
    const plat::Value& duration = (*settings)[KXShowHideTransitionDurationKey];
    if (duration.isNumber()) {
        char text[64];
        // Written to three decimals, so 0.5 becomes "0.500" and 0.12345 comes back as 0.123 on
        // import.
        std::snprintf(text, sizeof text, "%.3f", duration.asDouble());
        element.setAttribute("duration", text);
    }
    return element;
}

// An element without attributes gives an empty dictionary. With at least one attribute the
// duration is set in any case, to 0 if it is missing.
plat::Dictionary transitionSettingsFromElement(const KXXMLElement& element)
{
    plat::Dictionary settings;
    if (element.attributes.empty()) return settings;
    if (const std::string* name = element.attribute("name")) settings.set(KXShowHideTransitionNameKey, *name);
    double duration = 0;
    if (const std::string* text = element.attribute("duration")) {
        char* end = nullptr;
        duration = std::strtod(text->c_str(), &end);
        // strtod leaves `end` at the start when it finds no number, so "abc" gives 0. The finite
        // test does the same for "inf" and "nan", which strtod accepts.
        if (end == text->c_str() || !std::isfinite(duration)) duration = 0;
    }
    settings.set(KXShowHideTransitionDurationKey, duration);
    return settings;
}

} // namespace

// These words are the "actionType" values in the XML. The empty string stands for no action, and
// the XML writer leaves the attribute out in that case.
std::string KXShowHideObjectAction::visibilityActionTypeToString(int action)
{
    switch (action) {
    case KXShowVisibilityAction:
        return "showEffect";
    case KXHideVisibilityAction:
        return "hideEffect";
    case KXToggleVisibilityAction:
        return "toggleEffect";
    default:
        return {};
    }
}

// Compares against the words of the function above, so the two directions cannot drift apart.
// Unknown or empty text gives KXNoVisibilityAction.
int KXShowHideObjectAction::visibilityActionTypeFromString(const std::string& text)
{
    for (int action : { KXShowVisibilityAction, KXHideVisibilityAction, KXToggleVisibilityAction })
        if (text == visibilityActionTypeToString(action)) return action;
    return KXNoVisibilityAction;
}

void KXShowHideObjectAction::appendShowHideObjectsToXMLElement(KXXMLElement& element) const
{
    for (const Entry& entry : entries_) {
        KXXMLElement object { "showHideObject", {}, {} };
        object.setAttribute("uid", entry.uid->stringValue());
        const int action = actionForObjectWithUID(entry.uid.get());
        // An entry without an action is still written, but with its UID alone.
        if (action != KXNoVisibilityAction) {
            object.setAttribute("actionType", visibilityActionTypeToString(action));
            KXXMLElement transition { "transition", {}, {} };
            for (auto&& [name, settings] : { std::pair { "showSettings", showEffectSettingsWithUID(entry.uid.get()) },
                     std::pair { "hideSettings", hideEffectSettingsWithUID(entry.uid.get()) } }) {
                KXXMLElement child = transitionSettingsElement(name, settings);
                // Empty settings are not written, and if neither direction has any, the
                // "transition" element is left out as well. The import then passes null for both.
                if (!child.attributes.empty()) transition.children.push_back(std::move(child));
            }
            if (!transition.children.empty()) object.children.push_back(std::move(transition));
        }
        element.children.push_back(std::move(object));
    }
}

// Adds to the entries already present and does not clear them. Children with other names are
// passed over, so the element can also hold content of the superclass.
void KXShowHideObjectAction::importShowHideObjectsFromXMLElement(const KXXMLElement& element)
{
    for (const KXXMLElement& object : element.children) {
        if (object.name != "showHideObject") continue;
        const std::string* text = object.attribute("uid");
        plat::Ref<KXUID> uid = text ? KXUID::UIDWithString(*text) : nullptr;
        if (!uid) {
            plat::log("A show/hide object without a readable \"uid\" is left out of the imported action.");
            continue;
        }
        // These stay unset when their element is absent, which passes null, whereas an element
        // without attributes passes an empty dictionary.
        std::optional<plat::Dictionary> show, hide;
        if (const KXXMLElement* transition = object.firstChild("transition")) {
            if (const KXXMLElement* settings = transition->firstChild("showSettings"))
                show = transitionSettingsFromElement(*settings);
            if (const KXXMLElement* settings = transition->firstChild("hideSettings"))
                hide = transitionSettingsFromElement(*settings);
        }
        // Without a known "actionType" the call gets KXNoVisibilityAction, the value the merging
        // code uses to take an entry out.
        const std::string* type = object.attribute("actionType");
        addObjectUIDActionShowEffectSettingsHideEffectSettings(uid.get(),
            visibilityActionTypeFromString(type ? *type : std::string()), show ? &*show : nullptr,
            hide ? &*hide : nullptr);
    }
}

KXXMLElement KXShowHideObjectAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    KXXMLElement element = super::XMLElementRepresentationInContext(context);
    appendShowHideObjectsToXMLElement(element);
    return element;
}

void KXShowHideObjectAction::importFromXMLElementRepresentationInContext(
    const KXXMLElement& element, plat::Object* context)
{
    // The superclass reads its own part from the same element first; the objects are added after
    // it.
    super::importFromXMLElementRepresentationInContext(element, context);
    importShowHideObjectsFromXMLElement(element);
}

// MARK: HTML5

namespace {

// Absent settings, or settings without a text name, are exported under the name that belongs to
// KXNoTransitionName, so the web side gets an effect name in either case.
std::string exportedName(const std::optional<plat::Dictionary>& settings)
{
    const plat::Value& name = settings ? (*settings)[KXShowHideTransitionNameKey] : plat::Value::null();
    return KXTransitionEffectProvider::exportTransitionNameForTransitionName(
        name.isString() ? name.asString() : std::string(KXNoTransitionName));
}

// Gives the duration as text, and "0" if the settings or a numeric duration are missing.
std::string exportedDuration(const std::optional<plat::Dictionary>& settings)
{
    const plat::Value& duration = settings ? (*settings)[KXShowHideTransitionDurationKey] : plat::Value::null();
    return plat::format("%@", { duration.isNumber() ? duration : plat::Value(0) });
}

} // namespace

// Extends the dictionary the caller supplies and sets "type" itself, whatever the base held there.
// An action that is not valid gives no dictionary.
std::optional<plat::Dictionary> KXShowHideObjectAction::HTML5DictionaryRepresentationWithBase(
    plat::Dictionary base) const
{
    if (!isValid()) return std::nullopt;
    base.set("type", "KXHideShowAction");
    base.set("count", plat::format("%i", { int(entries_.size()) }));
    plat::Array objects;
    for (const Entry& entry : entries_) {
        const int action = actionForObjectWithUID(entry.uid.get());
        if (action == KXNoVisibilityAction) continue;
        const std::optional<plat::Dictionary> show = showEffectSettingsWithUID(entry.uid.get());
        const std::optional<plat::Dictionary> hide = hideEffectSettingsWithUID(entry.uid.get());
        // Numbers are written as text here, the mode through "%i" and the durations through
        // exportedDuration. Both directions are included whatever the action is.
        objects.push_back(
            plat::Value::dict({ { "object", entry.uid->stringValue() }, { "mode", plat::format("%i", { action }) },
                { "showEffect", exportedName(show) }, { "hideEffect", exportedName(hide) },
                { "showDuration", exportedDuration(show) }, { "hideDuration", exportedDuration(hide) } }));
    }
    base.set("objects", plat::Value(std::move(objects)));
    return base;
}

// Validity is tested before the superclass is asked, so an invalid action gives null at once. A
// base that is no dictionary is replaced by an empty one.
plat::Value KXShowHideObjectAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    if (!isValid()) return {};
    plat::Value base = super::HTML5DictionaryRepresentationInContext(context);
    std::optional<plat::Dictionary> dictionary
        = HTML5DictionaryRepresentationWithBase(base.isDictionary() ? base.asDictionary() : plat::Dictionary());
    return dictionary ? plat::Value(std::move(*dictionary)) : plat::Value();
}

// Turns the names found by hasUnsupportedTransitionNames into messages for the user. If the
// localized format is empty, the bare transition name is the message.
plat::Value KXShowHideObjectAction::HTML5UnsupportedFeaturesForDocumentType(const std::string&)
{
    std::vector<std::string> names;
    hasUnsupportedTransitionNames(&names);
    plat::Array features;
    const std::string format = KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(
        "KXHTML5UnsupportedFeatureTransition", "", "Export");
    for (const std::string& name : names) {
        plat::Value feature(plat::format(format.empty() ? "%@" : format, { name }));
        // The names can repeat, since each entry reports its own. Two objects with the same
        // unsupported transition give one message, at the place of the first.
        if (std::find(features.begin(), features.end(), feature) == features.end()) features.push_back(feature);
    }
    return plat::Value(std::move(features));
}

// With null `names` this is a plain test that stops at the first hit. With a list it goes through
// every entry and appends each name found, repeats included.
bool KXShowHideObjectAction::hasUnsupportedTransitionNames(std::vector<std::string>* names) const
{
    bool found = false;
    for (const Entry& entry : entries_) {
        const int action = actionForObjectWithUID(entry.uid.get());
        // Only settings the action can play are checked: a shown object's hide settings are
        // ignored, while a toggle is checked in both directions and can add two names.
        std::vector<std::optional<plat::Dictionary>> used;
        if (action == KXShowVisibilityAction || action == KXToggleVisibilityAction)
            used.push_back(showEffectSettingsWithUID(entry.uid.get()));
        if (action == KXHideVisibilityAction || action == KXToggleVisibilityAction)
            used.push_back(hideEffectSettingsWithUID(entry.uid.get()));
        for (const auto& settings : used) {
            // Absent settings or a missing name mean nothing to report.
            const plat::Value& name = settings ? (*settings)[KXShowHideTransitionNameKey] : plat::Value::null();
            if (!name.isString() || !KXTransitionEffectProvider::isUnsupportedTransitionEffectName(name.asString()))
                continue;
            if (!names) return true;
            found = true;
            names->push_back(name.asString());
        }
    }
    return found;
}
