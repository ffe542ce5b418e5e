// The small tools the recreation handlers share.
#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatImportServices.h"
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/legacy/KXOldFormatText.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/PlatformImage.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

// A property-list resource of the core whose root is an array of texts.
std::vector<std::string> resourceStrings(const char* name)
{
    // A resource that can't be read is reported on stderr and the import goes on with no strings
    // from it. Items that aren't strings are left out, so the ones after them move up a place.
    std::vector<std::string> strings;
    const plat::Bundle* bundle = DeckcoreID::bundle();
    const std::string path = bundle ? bundle->pathForResource(name, "plist") : std::string();
    plat::Value list = path.empty() ? plat::Value() : plat::PropertyList::readFile(path);
    if (!list.isArray()) std::fprintf(stderr, "KXOldFormatDocument: no readable \"%s\"\n", name);
    for (const plat::Value& item : list.asArray())
        if (item.isString()) strings.push_back(item.asString());
    return strings;
}

// The action event of the event kind being imported, or none.
KXActionEvent* currentActionEvent(const KXOldFormatParser& parser)
{
    // Any other kind, or none, gives no event, and adding or removing an action then does nothing.
    // The kind therefore has to be in the buffer before actions are attached.
    const plat::Value& kind = parser.valuesBufferObjectForKey("~ActionType");
    if (kind == plat::Value("clicking")) return KXActionEvent::click();
    if (kind == plat::Value("arriving")) return KXActionEvent::arrive();
    if (kind == plat::Value("leaving")) return KXActionEvent::leave();
    return nullptr;
}

} // namespace

// The target may be one object or an array of them. Each item is tried on its own, so one that
// can't act is passed over and the rest still get the action.
void KXOldFormatDocument::addQuorAction(KXAction* action, const plat::Value& target, const KXOldFormatParser& parser)
{
    if (target.isArray()) {
        for (const plat::Value& item : target.asArray()) addQuorActionOneItem(action, item.asObject(), parser);
        return;
    }
    addQuorActionOneItem(action, target.asObject(), parser);
}

void KXOldFormatDocument::addQuorActionOneItem(KXAction* action, plat::Object* object, const KXOldFormatParser& parser)
{
    KXActor* actor = plat::query<KXActor>(object);
    KXActionEvent* event = currentActionEvent(parser);
    // Needs an object that can act, a known event kind and an action; if one of them is absent,
    // the call has no effect.
    if (actor && event && action) actor->addQuorActionForEvent(action, event);
}

// The event comes from the buffer at the time of the call. To take an action back, "~ActionType"
// must still be the kind it was added under.
void KXOldFormatDocument::removeQuorAction(KXAction* action, plat::Object* object, const KXOldFormatParser& parser)
{
    KXActor* actor = plat::query<KXActor>(object);
    KXActionEvent* event = currentActionEvent(parser);
    if (actor && event && action) actor->removeQuorActionForEvent(action, event);
}

// Stores the value under a key that includes the current event kind, so one object can hold
// separate values for clicking, arriving and leaving. Objects that can't hold user info are
// ignored.
void KXOldFormatDocument::setUserInfoWithActionTypeForObject(
    plat::Object* object, const plat::Value& value, const std::string& key, const KXOldFormatParser& parser)
{
    if (auto* container = dynamic_cast<KXImportUserInfoContainer*>(object))
        container->setUserInfoForKey(value, userInfoWithActionKeyForKey(key, parser));
}

// Reads back what setUserInfoWithActionTypeForObject stored, as long as the event kind is the
// same. An object without user info gives a null value.
plat::Value KXOldFormatDocument::userInfoWithActionTypeForObject(
    plat::Object* object, const std::string& key, const KXOldFormatParser& parser)
{
    auto* container = dynamic_cast<KXImportUserInfoContainer*>(object);
    return container ? container->userInfoForKey(userInfoWithActionKeyForKey(key, parser)) : plat::Value();
}

std::optional<std::string> KXOldFormatDocument::stringForImportedData(const plat::Data& data)
{
    if (data.empty()) return std::nullopt;
    // The text ends at the first zero byte or after 255 bytes, whichever comes first: 300 bytes
    // without a zero give the first 255. The limit also keeps the search inside the data. A
    // leading zero means a length of 0, whereas empty data gives no text at all.
    const size_t limit = std::min<size_t>(data.size(), 255);
    const void* zero = std::memchr(data.bytes(), 0, limit);
    const size_t length = zero ? size_t(static_cast<const uint8_t*>(zero) - data.bytes()) : limit;
    return KXOldFormatMacRomanString(data.bytes(), length);
}

// Turns a colon path into a slash path, with the first part as the volume: "Disk:Folder:a/b"
// becomes "/Volumes/Disk/Folder/a:b".
std::string KXOldFormatDocument::pathForApplePath(const std::string& oldPath)
{
    std::string path = "/Volumes";
    size_t start = 0;
    while (true) {
        const size_t colon = oldPath.find(':', start);
        std::string part = oldPath.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // A "/" inside a part is a character of the old name, not a folder.
        for (char& c : part)
            if (c == '/') c = ':';
        path += "/" + part;
        // Checked after the part is added, because the last part has no colon behind it and would
        // otherwise be lost.
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return path;
}

std::string KXOldFormatDocument::actionObjectPathForPath(const std::string& path) const
{
    // The search starts from the folder of the imported file, or from the current folder if its
    // name has no slash. When nothing is found the path comes back unchanged, so a result doesn't
    // prove that the file exists.
    const size_t slash = fileName_.rfind('/');
    const std::string base = slash == std::string::npos ? std::string(".") : fileName_.substr(0, slash);
    std::optional<std::string> found = KXOldFormatImportServices::shared().findFile(path, base);
    return found ? *found : path;
}

std::string KXOldFormatDocument::stringByTrimmingWhitespacesSuffixFromString(const std::string& text)
{
    // Only spaces and tabs are cut; a line break at the end stops the trimming. Text made of
    // nothing else becomes empty.
    size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.substr(0, end);
}

std::string KXOldFormatDocument::recreationItemNameFromString(const std::string& text)
{
    std::string name = stringByTrimmingWhitespacesSuffixFromString(text);
    // Works byte by byte, so a letter that takes several bytes in UTF-8 isn't upper-cased as a
    // letter. The cast is needed because toupper is undefined for negative values other than EOF.
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// Splits a face byte in two: bold, italic, condensed and expanded become font traits, while
// underline, outline and shadow are kept as YES or NO. For example 0x15 gives just the bold trait,
// with underline and shadow YES and outline NO.
uint32_t KXOldFormatDocument::fontTraitMaskForFaceStyle(int face, KXOldFormatParser& parser)
{
    uint32_t mask = 0;
    if (face & 0x01) mask |= BoldTrait;
    if (face & 0x02) mask |= ItalicTrait;
    if (face & 0x20) mask |= CondensedTrait;
    if (face & 0x40) mask |= ExpandedTrait;
    auto yesNo = [](bool on) { return plat::Value(on ? "YES" : "NO"); };
    parser.setValuesBufferObject(plat::Value(int64_t(mask)), "~HTextViewAttributesTraitMask");
    // NO is written as well as YES, so a style of the run before doesn't carry over into this one.
    parser.setValuesBufferObject(yesNo(face & 0x04), "~HTextViewAttributesUnderlineStyle");
    parser.setValuesBufferObject(yesNo(face & 0x08), "~HTextViewAttributesOutlineStyle");
    parser.setValuesBufferObject(yesNo(face & 0x10), "~HTextViewAttributesShadowStyle");
    return mask;
}

// Appends the event kind, so "name" becomes "name~clicking". With no kind set the key still ends
// in "~", and reader and writer agree on that.
std::string KXOldFormatDocument::userInfoWithActionKeyForKey(const std::string& key, const KXOldFormatParser& parser)
{
    const plat::Value& kind = parser.valuesBufferObjectForKey("~ActionType");
    return key + "~" + (kind.isString() ? kind.asString() : std::string());
}

const std::vector<std::string>& KXOldFormatDocument::transitionsOld()
{
    // Read from the bundle on the first call and kept from then on, so a list that couldn't be
    // read stays empty and is reported once.
    static const std::vector<std::string> names = resourceStrings("OldFileFormatOldTransition");
    return names;
}

const std::vector<std::string>& KXOldFormatDocument::transitionsOldLowCase()
{
    // Keeps the order and length of transitionsOld, so an index found in the lower-case list also
    // holds in the other.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> lower = transitionsOld();
        for (std::string& name : lower)
            for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        return lower;
    }();
    return names;
}

const std::vector<std::string>& KXOldFormatDocument::transitionsNew()
{
    static const std::vector<std::string> names = resourceStrings("OldFileFormatNewTransition");
    return names;
}

const std::vector<std::string>& KXOldFormatDocument::quorLogoWords()
{
    static const std::vector<std::string> words = resourceStrings("OldFileFormatLogoWords");
    return words;
}

// The value comes back unchanged; no bytes change places here.
uint32_t KXOldFormatDocument::longSwapped(uint32_t value) { return value; }

// Only widens the number and keeps its sign: -2 stays -2.
int32_t KXOldFormatDocument::shortSwapped(int16_t value) { return value; }

void KXOldFormatDocument::setOldCursorForObject(plat::Object* object, int64_t cursorID, const KXOldFormatParser& parser)
{
    // Id 0 means no cursor of its own, so the object keeps what it has.
    if (cursorID == 0) return;
    const std::string id = std::to_string(cursorID);
    plat::Ref<KXCursor> cursor;
    // The hot spot table decides where the cursor comes from: an id listed there is a built-in
    // one, any other is looked up among the cursors already in the buffer. A built-in cursor whose
    // picture can't be loaded doesn't fall back to the buffer.
    const plat::Value& hotSpot = oldCursorHotSpot()[id];
    if (hotSpot.isString()) {
        // The built-in cursors are our own drawings (tools/make_old_cursors.py), kept as PNG.
        const plat::Bundle* bundle = DeckcoreID::bundle();
        const std::string path = bundle ? bundle->pathForResource(id, "png", "OldCursors") : std::string();
        if (plat::Ref<plat::PlatformImage> image
            = path.empty() ? nullptr : plat::PlatformImage::createWithContentsOfFile(path))
            cursor = KXCursor::initWithImageHotSpot(image.get(), KXPointFromString(hotSpot.asString()));
    } else {
        cursor = parser.valuesBufferObjectForKey("CursorID_" + id).asObject<KXCursor>();
    }
    if (auto* user = dynamic_cast<KXUserObject*>(object); user && cursor) user->setQuorCursor(cursor.get());
}

// Reads a whole file, or gives empty data if that fails. An empty file gives the same result, so
// callers can't tell the two apart.
plat::Data KXOldFormatDocument::regularFileData(const std::string& path)
{
    struct stat status;
    // The check comes before opening, because opening a named pipe could block until something
    // writes to it. Since stat follows links, a link to a regular file is accepted.
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return plat::Data();
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return in.bad() ? plat::Data() : plat::Data(std::move(bytes));
}
