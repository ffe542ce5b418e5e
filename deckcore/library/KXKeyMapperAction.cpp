/*
 * Connects keys to objects of the stack and hands the resulting table to the execution context
 * when the action runs. The mappings are kept as raw records, so entries this code does not know
 * survive, and each use parses the fields it needs. Before a run, records without a UID entry are
 * matched to objects by title; then each record is resolved to a key and an object. The flattening
 * methods rewrite the same records when several objects are replaced by one image. Changes go
 * through setKeyMappings, while loading from storage writes the list directly.
 */
#include "deckcore/library/KXKeyMapperAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionSettingChange.h"
#include "deckcore/actions/KXKeyMapping.h"
#include "deckcore/actions/KXLibraryActionMerges.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cmath>
#include <glib.h>
#include <map>

QUOR_DEFINE_PROTOCOL(KXKeyMappingsAttribute, "KXKeyMappingsAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXKeyMapperActionAttributes, "KXKeyMapperActionAttributes", &KXKeyMappingsAttribute::protocol())

struct KXKeyMapperActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXKeyMapperAction;
        c.adopt(KXKeyMapperActionAttributes::protocol());
        c.adopt(KXMergeableAction::protocol());
        // Reading goes through loadKeyMappings instead of the setter, so loading a file makes no
        // undoable change.
        c.key<A>(
            "keyMappings", [](const A& a) { return plat::Value(a.keyMappings_); },
            [](A& a, const plat::Value& value) { a.loadKeyMappings(value); });
    }
};

QUOR_DEFINE_CLASS(KXKeyMapperAction, "KXKeyMapperAction", &KXKeyMapperActionStoring::configure)

namespace {

using KXLibraryActionMerges::UIDText;

// The UID text a record names (canonical), empty for none.
std::string recordUID(const plat::Value& record)
{
    return record.isDictionary() ? UIDText(record[KXKeyMapperActionObjectUIDKey]) : std::string();
}

// A record's character code, when it holds a usable one.
std::optional<uint16_t> recordCode(const plat::Value& record)
{
    const plat::Value& code = record[KXKeyMapperActionCharacterCodeKey];
    if (code.isNull()) return std::nullopt;
    if (!code.isNumber() && !code.isString()) return std::nullopt;
    const double number = code.asDouble();
    // Accepts whole numbers from 0 to 65535 only: 65 passes, while 65.5, -1 and 65536 do not. The
    // finite test also keeps NaN out, which every comparison after it would let through or compare
    // wrongly.
    if (!std::isfinite(number) || number < 0 || number > 0xFFFF || number != std::floor(number)) return std::nullopt;
    return uint16_t(number);
}

// The key's UTF-16 unit: the first of the character, else the code (0 when there is none);
// nothing for a code that is no 16-bit number.
std::optional<uint16_t> recordCharacter(const plat::Value& record)
{
    const plat::Value& character = record[KXKeyMapperActionCharacterKey];
    if (character.isString() && !character.asString().empty()) {
        gunichar2* units = nullptr;
        glong count = 0;
        // Returns null for text that is not valid UTF-8, in which case the character code is used
        // instead.
        units = g_utf8_to_utf16(
            character.asString().c_str(), glong(character.asString().size()), nullptr, &count, nullptr);
        std::optional<uint16_t> first;
        // A character beyond the 16-bit range gives only its high surrogate: U+1F600 becomes
        // 0xD83D.
        if (units && count > 0) first = uint16_t(units[0]);
        g_free(units);
        if (first) return first;
    }
    const plat::Value& code = record[KXKeyMapperActionCharacterCodeKey];
    // A record with neither character nor code still yields a key, 0, and is not dropped; only an
    // unusable code drops it.
    if (code.isNull()) return uint16_t(0);
    std::optional<uint16_t> parsed = recordCode(record);
    if (!parsed)
        plat::logFormat("A key mapping's character code %@ is no 16-bit character: the key is left out.",
            { code.description().substr(0, 40) });
    return parsed;
}

// A record's value as the web form writes it: a number's text ("1" or "0" for flags), a text as
// it is.
std::string textOf(const plat::Value& value)
{
    // Flags are written as digits, never as words. The %g below keeps six significant digits, so
    // 0.5 gives "0.5" and 1234567.0 gives "1.23457e+06".
    if (value.isBool()) return value.asBool() ? "1" : "0";
    if (value.isInteger()) return plat::format("%lld", { value.asInt() });
    if (value.isReal()) return plat::format("%g", { value.asDouble() });
    if (value.isString()) return value.asString();
    if (auto* uid = value.asObject<KXUID>()) return uid->stringValue();
    return value.description();
}

// The position, for every UID the records name, of the last record naming it.
std::map<std::string, size_t> lastRecordOfEachUID(const plat::Array& records)
{
    // Later positions overwrite earlier ones: records naming A, B, A give A at 2 and B at 1.
    // Records without a UID are not entered. The positions hold only while the list is unchanged.
    std::map<std::string, size_t> last;
    for (size_t i = 0; i < records.size(); ++i)
        if (std::string uid = recordUID(records[i]); !uid.empty()) last[uid] = i;
    return last;
}

// Copies the record and changes only its object UID, so the key and all other entries carry over.
// The record must be a dictionary and the image must not be null.
plat::Value recordForImage(const plat::Value& record, const KXUID* image)
{
    plat::Dictionary copy = record.asDictionary();
    copy.set(KXKeyMapperActionObjectUIDKey, image->stringValue());
    return plat::Value(std::move(copy));
}

} // namespace

// MARK: Mappings

void KXKeyMapperAction::setKeyMappings(plat::Array mappings)
{
    // An equal list is no change, so it makes no undo step and no notice.
    if (mappings == keyMappings_) return;
    plat::Ref<KXKeyMapperAction> keep(this);
    // The old list is copied into the undo closure before the change is made. Undoing calls this
    // setter again, so it passes through the same steps, and the closure's reference keeps the
    // action alive as long as the step exists.
    KXChangeActionSetting(
        this, "Set Key Mappings", [keep, old = keyMappings_] { keep->setKeyMappings(old); },
        { &KXActionValidationStatusAttribute::protocol(), &KXKeyMappingsAttribute::protocol() },
        [&] { keyMappings_ = std::move(mappings); });
}

void KXKeyMapperAction::loadKeyMappings(const plat::Value& value)
{
    // A null or a value that is no list leaves the present mappings untouched; only the latter is
    // logged.
    if (value.isNull()) return;
    if (!value.isArray()) {
        plat::logFormat("A key mapper's keyMappings is a %s, not a list: no keys.", { value.kindName() });
        return;
    }
    // Kept as the file holds it: nested stored objects back to their stored form.
    keyMappings_ = KXStoredValueKeptAsRead(value).asArray();
}

bool KXKeyMapperAction::isUsedShiftForKey(uint16_t character)
{
    // Uppercase letters give false even though Shift types them; only other shifted characters
    // count.
    return KXKeyMapping::isTypedWithShift(character) && !g_unichar_isupper(gunichar(character));
}

std::optional<std::string> KXKeyMapperAction::specialStringKeyFromCode(uint16_t code)
{
    // The values from 0xF700 on are the function-key characters of AppKit, stored as character
    // codes.
    switch (code) {
    case 3:
        return "Enter";
    case 9:
        return "Tab";
    case 13:
        return "Return";
    case 27:
        return "Escape";
    case 127:
        return "Delete";
    case 0xF700:
        return "Up";
    case 0xF701:
        return "Down";
    case 0xF702:
        return "Left";
    case 0xF703:
        return "Right";
    case 0xF729:
        return "Home";
    case 0xF72B:
        return "End";
    case 0xF72C:
        return "PageUp";
    case 0xF72D:
        return "PageDown";
    case 0xF739:
        return "Clear";
    case 0xF746:
        return "Help";
    default:
        // The offset makes the number: 0xF704 - 0xF703 gives "F1" and 0xF712 - 0xF703 gives "F15".
        // Other codes have no name, and the caller then uses the record's own character.
        if (code >= 0xF704 && code <= 0xF712) return plat::format("F%d", { int(code) - 0xF703 });
        return std::nullopt;
    }
}

// Walks all nodes of the stack on each call and returns the first with an equal UID. Null comes
// back for a null UID, for an action without a stack and when nothing matches. The pointer is not
// an owning one.
plat::Object* KXKeyMapperAction::buttonWithUID(const KXUID* uid)
{
    KXStack* owner = stack();
    if (!owner || !uid) return nullptr;
    KXNodeEnumerator nodes = owner->quorDeepEnumerator();
    while (KXNode* node = nodes.nextObject()) {
        auto* attributes = plat::query<KXObjectAttributes>(node);
        KXUID* own = attributes ? attributes->quorUID() : nullptr;
        if (own && own->isEqual(uid)) return node;
    }
    return nullptr;
}

bool KXKeyMapperAction::isKeyMappingsWithoutUIDKey() const
{
    // Tests for the presence of the entry, not for a usable value: a record with an empty UID is
    // not reported.
    for (const plat::Value& record : keyMappings_)
        if (record.isDictionary() && !record.asDictionary().contains(KXKeyMapperActionObjectUIDKey)) return true;
    return false;
}

// Adds UIDs to records that know their object by title only. It needs the stack, so it does
// nothing while the action has none.
void KXKeyMapperAction::addUIDKeyToKeyMappings()
{
    KXStack* owner = stack();
    if (!owner) return;
    // Collected once, so that the node tree is not walked again for every record.
    std::vector<KXObjectAttributes*> objects;
    KXNodeEnumerator nodes = owner->quorDeepEnumerator();
    while (KXNode* node = nodes.nextObject())
        if (auto* attributes = plat::query<KXObjectAttributes>(node)) objects.push_back(attributes);
    plat::Array repaired;
    for (const plat::Value& record : keyMappings_) {
        // Records that already have the entry, and ones that are no dictionaries, pass through
        // unchanged, which keeps the number and order of records.
        if (!record.isDictionary() || record.asDictionary().contains(KXKeyMapperActionObjectUIDKey)) {
            repaired.push_back(record);
            continue;
        }
        plat::Dictionary copy = record.asDictionary();
        const plat::Value& title = record[KXKeyMapperActionObjectTitleKey];
        if (title.isString())
            for (KXObjectAttributes* object : objects)
                if (object->quorName() == title.asString()) {
                    // The first object with the title decides, even when it has no UID. A record
                    // left without a match stays as it was and is looked at again at the next run.
                    if (KXUID* uid = object->quorUID()) copy.set(KXKeyMapperActionObjectUIDKey, uid->stringValue());
                    break;
                }
        repaired.emplace_back(std::move(copy));
    }
    plat::UndoManager* manager = undoManager();
    // The repair is no edit by the user, so it must not appear as an undo step. The enabling call
    // below has to balance this one.
    if (manager) manager->disableUndoRegistration();
    setKeyMappings(std::move(repaired));
    if (manager) manager->enableUndoRegistration();
}

void KXKeyMapperAction::checkKeyMappingsForUIDKey()
{
    if (isKeyMappingsWithoutUIDKey()) addUIDKeyToKeyMappings();
}

// MARK: Running

void KXKeyMapperAction::startInContext(KXActionExecutionContext* context)
{
    // The finish notice may release the last other reference to this action.
    plat::Ref<KXKeyMapperAction> keep(this);
    // Must come before the loop, which finds objects by UID only and would skip records that have
    // just a title.
    checkKeyMappingsForUIDKey();
    KXActionExecutionContext::KeyMappings table;
    for (const plat::Value& record : keyMappings_) {
        if (!record.isDictionary()) continue;
        std::optional<uint16_t> character = recordCharacter(record);
        if (!character) continue;
        const std::string uidText = recordUID(record);
        plat::Ref<KXUID> uid = uidText.empty() ? nullptr : KXUID::UIDWithString(uidText);
        plat::Object* object = buttonWithUID(uid.get());
        // Keys whose object is no longer in the stack are left out, as are records without a UID.
        if (!object) continue;
        const plat::Value& command = record[KXKeyMapperActionUseCommandKeyKey];
        plat::Ref<KXKeyMapping> key = KXKeyMapping::keyMappingForStoredCharacter(
            *character, (command.isNumber() || command.isString()) && command.asBool());
        // Keys are compared by value after parsing, so one key can appear only once in the table.
        // If two records give the same key, first for X and then for Y, the single entry points to
        // Y.
        auto same = std::find_if(
            table.begin(), table.end(), [&](const auto& entry) { return entry.first->isEqual(key.get()); });
        if (same != table.end())
            same->second = object;
        else
            table.emplace_back(key, plat::Ref<plat::Object>(object));
    }
    // An empty table is handed over as well when no record could be used.
    if (context) context->setKeyMappings(std::move(table));
    notifyDidFinish();
}

// MARK: Web form

bool KXKeyMapperAction::canBeExportedToHTML5DocumentType(const std::string& documentType)
{
    return documentType != "KXiBooksAuthorDocumentType";
}

plat::Value KXKeyMapperAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value representation = KXNBAAction::HTML5DictionaryRepresentationInContext(context);
    // A base result that is no dictionary cannot take the mappings and is returned as it is.
    if (!representation.isDictionary()) return representation;
    plat::Array mappings;
    for (const plat::Value& record : keyMappings_) {
        if (!record.isDictionary()) continue;
        plat::Dictionary entry;
        // Character and code are held back here because the character is written separately below
        // and the code is not written at all. The other entries go out as text.
        for (const auto& [key, value] : record.asDictionary())
            if (key != KXKeyMapperActionCharacterKey && key != KXKeyMapperActionCharacterCodeKey)
                entry.set(key, textOf(value));
        std::optional<std::string> name;
        // A named key wins over the stored character: code 0xF700 is written as "Up", while code
        // 97 has no name and leaves the character "a". With neither a name nor a character, the
        // entry has none.
        if (std::optional<uint16_t> code = recordCode(record)) name = specialStringKeyFromCode(*code);
        if (name)
            entry.set(KXKeyMapperActionCharacterKey, *name);
        else if (const plat::Value& character = record[KXKeyMapperActionCharacterKey]; !character.isNull())
            entry.set(KXKeyMapperActionCharacterKey, textOf(character));
        mappings.emplace_back(std::move(entry));
    }
    representation.mutableDictionary().set("mappings", plat::Value(std::move(mappings)));
    return representation;
}

// MARK: Flattening

plat::Ref<KXAction> KXKeyMapperAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority, KXUID* imageObject) const
{
    // The base makes the copy, and all changes below are made to that copy; this action stays as
    // it is.
    plat::Ref<KXAction> copied
        = KXNBAAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(replaced, byPriority, imageObject);
    auto* copy = plat::objectCast<KXKeyMapperAction>(copied.get());
    if (!copy || !imageObject) return copied;
    // Positions refer to the copy's list, which is not changed until setKeyMappings at the end, so
    // they stay valid throughout.
    const std::map<std::string, size_t> last = lastRecordOfEachUID(copy->keyMappings_);
    plat::Array appended;
    std::vector<bool> removed(copy->keyMappings_.size(), false);
    bool changed = false;
    for (const std::string& uid : byPriority) {
        // The UID text is brought to the same canonical form as the map's keys, so differently
        // written texts of one UID still match.
        auto found = last.find(UIDText(plat::Value(uid)));
        if (found == last.end()) continue;
        // Only the first match gives the image its key; later matches are just removed. With
        // records for A, B and C and the priority B, A, the result is C followed by B's record,
        // now naming the image.
        if (!changed) appended.push_back(recordForImage(copy->keyMappings_[found->second], imageObject));
        removed[found->second] = true;
        changed = true;
    }
    if (!changed) return copied;
    plat::Array records;
    for (size_t i = 0; i < copy->keyMappings_.size(); ++i)
        if (!removed[i]) records.push_back(copy->keyMappings_[i]);
    records.insert(records.end(), appended.begin(), appended.end());
    copy->setKeyMappings(std::move(records));
    return copied;
}

// Takes over records of another key mapper and leaves that one unchanged. If this one names A, the
// other names B and C, and B is merged into image I, the result is A, then B's record naming I,
// then C. An action of another kind, or this one itself, changes nothing.
void KXKeyMapperAction::mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(KXAction* other,
    const std::vector<std::string>* replaced, const std::vector<std::string>& byPriority, KXUID* imageObject)
{
    auto* theirs = plat::objectCast<KXKeyMapperAction>(other);
    if (!theirs || theirs == this) return;
    const KXLibraryActionMerges::UIDSet merged
        = replaced ? KXLibraryActionMerges::canonicalUIDs(*replaced) : KXLibraryActionMerges::UIDSet();
    // Collected before anything is added and not updated later, so only records this action
    // already had can hold back the other's.
    KXLibraryActionMerges::UIDSet named;
    for (const plat::Value& record : keyMappings_)
        if (std::string uid = recordUID(record); !uid.empty()) named.insert(uid);
    plat::Array records = keyMappings_;
    bool changed = false;
    // A mapping this action already has for the image is kept, and none is then taken from the
    // other.
    if (imageObject && !named.contains(imageObject->stringValue())) {
        const std::map<std::string, size_t> last = lastRecordOfEachUID(theirs->keyMappings_);
        for (const std::string& uid : byPriority) {
            auto found = last.find(UIDText(plat::Value(uid)));
            if (found == last.end()) continue;
            records.push_back(recordForImage(theirs->keyMappings_[found->second], imageObject));
            changed = true;
            break;
        }
    }
    for (const plat::Value& record : theirs->keyMappings_) {
        if (!record.isDictionary()) continue;
        const std::string uid = recordUID(record);
        // Objects already named here keep their own mappings, and merged objects are represented
        // by the image. A record without a UID cannot be compared and is taken over.
        if (!uid.empty() && (named.contains(uid) || merged.contains(uid))) continue;
        records.push_back(record);
        changed = true;
    }
    // All additions are set in one call, so the merge is a single change.
    if (changed) setKeyMappings(std::move(records));
}

std::vector<std::string> KXKeyMapperAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    // The base's keys come first; the name added must match the one registered in configure.
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { "keyMappings" });
    return keys;
}
