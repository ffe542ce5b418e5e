/*
 * Collects the problems an old stack would have on import, while a parser walks through it, and
 * then asks the user whether to go on. The table returned by `handlers()` ties parser callbacks to
 * methods, which test one value and add a code to `problems_`. Handlers pass facts to later ones
 * through the parser's values buffer: font names and action offsets by ID, text size and chosen
 * font. The order of callbacks therefore matters, since an ID must be filed before a handler looks
 * it up. `setParser` must come before action IDs can be followed. No method here resets the flags
 * or the font caches, so they last as long as the object.
 */
#include "deckcore/legacy/KXOldFormatImportProblemsChecker.h"

#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatImportServices.h"
#include "deckcore/legacy/KXOldFormatText.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/util/collections/NSDictionary+KXExtensions.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/legacy/LegacyFonts.h"
#include "platform/text/FontManager.h"

#include <cstring>
#include <set>
#include <unistd.h>

namespace {

using C = KXOldFormatImportProblemsChecker;

// The two blob types that `processBy_blobHeader_typeLong` acts on; it passes over blobs with other
// tags.
constexpr uint32_t kCheckedActionTag = 0x4163746E; // 'Actn'
constexpr uint32_t kCheckedLinkTag = 0x486C6E6B; // 'Hlnk'
// The records of an action or link resource start this far into it, after the resource header.
constexpr int64_t kResourceHeaderLength = 68;

// Builds buffer keys and messages around one number. The value is passed as an int, so the format
// must hold a single `%d`: 12 with `~fontByID_%d` gives `~fontByID_12`. Text beyond 63 characters
// is cut.
std::string formatted(const char* format, int64_t value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, int(value));
    return text;
}

// Strips blanks from both ends only: " My card " becomes "My card".
std::string trimmed(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const size_t start = text.find_first_not_of(blanks);
    // Text of nothing but blanks ends here, because `substr` throws when its start is `npos`.
    if (start == std::string::npos) return {};
    return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

// Empty parts are kept, so the result has at least one element. "App\n" split at the line feed
// gives "App" and "", and `processBy_buttonConnApplItem_body` relies on that to see an empty
// second line.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        // Without a further separator the count is `npos`, which takes the rest of the text as the
        // last part.
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// Read from the bundle on first use and kept until the program ends. If the dictionary can't be
// read, an empty one is kept, and `nbaNameById` then falls back to its default text for each ID.
const plat::Dictionary& nbaNames()
{
    static const plat::Dictionary names = [] {
        std::optional<plat::Dictionary> read = extraDictionaryNamedInBundle("OFFINbaNames", DeckcoreID::bundle());
        return read ? std::move(*read) : plat::Dictionary();
    }();
    return names;
}

} // namespace

// Fields that need the same check share one method: the action ID fields of stack, card, graphic
// and text all go to `processBy_actionID`, the cursor fields to `processBy_cursorID`. The table is
// built once and shared by all checkers. A new check needs both a method and an entry here.
const KXOldFormatHandlers<C>& KXOldFormatImportProblemsChecker::handlers()
{
    static const KXOldFormatHandlers<C> table {
        { "processBy_stackHeader_newreserved2_WithParser:value:parameters:", &C::processBy_stackHeader_newreserved2 },
        { "processBy_stackHeader_openStkActionID_WithParser:value:parameters:", &C::processBy_actionID },
        { "processBy_stackHeader_closeStkActionID_WithParser:value:parameters:", &C::processBy_actionID },
        { "processBy_stackHeader_backgdActionID_WithParser:value:parameters:", &C::processBy_actionID },
        { "processBy_cardHeader_openCdActionID_WithParser:value:parameters:", &C::processBy_actionID },
        { "processBy_cardHeader_closeCdActionID_WithParser:value:parameters:", &C::processBy_actionID },
        { "processBy_cardHeader_backgdActionID_WithParser:value:parameters:", &C::processBy_actionID },
        { "processBy_itemGraphicHeader_actionID_WithParser:value:parameters:", &C::processBy_actionID },
        { "processBy_itemTextStackHeader_actionID_WithParser:value:parameters:", &C::processBy_actionID },
        { "processBy_stackHeader_cursorID_WithParser:value:parameters:", &C::processBy_cursorID },
        { "processBy_cardHeader_cursorID_WithParser:value:parameters:", &C::processBy_cursorID },
        { "processBy_itemButtonHeader_cursorID_WithParser:value:parameters:", &C::processBy_cursorID },
        { "processBy_itemGraphicHeader_cursorID_WithParser:value:parameters:", &C::processBy_cursorID },
        { "processBy_itemTextStackHeader_cursorID_WithParser:value:parameters:", &C::processBy_cursorID },
        { "processBy_itemButtonHeader_textFace_WithParser:value:parameters:", &C::processBy_itemButtonHeader_textFace },
        { "processBy_buttonScriptItem_buttonItem_SCRIPT_ITEM_body_WithParser:value:parameters:",
            &C::processBy_buttonScriptItem_body },
        { "processBy_buttonNbaItem_buttonItem_NBA_ITEM_body_WithParser:value:parameters:",
            &C::processBy_buttonNbaItem_body },
        { "processBy_buttonConnStkItem_buttonItem_CONN_STK_ITEM_body_WithParser:value:parameters:",
            &C::processBy_buttonConnStkItem_body },
        { "processBy_buttonConnApplItem_buttonItem_CONN_APPL_ITEM_body_WithParser:value:parameters:",
            &C::processBy_buttonConnApplItem_body },
        { "processBy_buttonSndDskItem_buttonItem_SND_DSK_ITEM_body_WithParser:value:parameters:",
            &C::processBy_buttonSndDskItem_body },
        { "processBy_buttonQtDskItem_buttonItem_QT_DSK_ITEM_body_WithParser:value:parameters:",
            &C::processBy_buttonQtDskItem_body },
        { "processBy_itemGraphic_itemGraphicBody_WithParser:value:parameters:",
            &C::processBy_itemGraphic_itemGraphicBody },
        { "processBy_oneAnimFrameHeader_flags_WithParser:value:parameters:", &C::processBy_oneAnimFrameHeader_flags },
        { "processBy_buttonAnimStkItem_buttonItem_ANIM_STK_ITEM_body_WithParser:value:parameters:",
            &C::processBy_buttonAnimStkItem_body },
        { "processBy_blobHeader_typeLong_WithParser:value:parameters:", &C::processBy_blobHeader_typeLong },
        { "processBy_blobHeader_id_WithParser:value:parameters:", &C::processBy_blobHeader_id },
        { "processBy_blobBody_buttonItemSoundData_WithParser:value:parameters:",
            &C::processBy_blobBody_buttonItemSoundData },
        { "processBy_oneFont_ID_WithParser:value:parameters:", &C::processBy_oneFont_ID },
        { "processBy_tbAttributes_scrpHeight_WithParser:value:parameters:", &C::processBy_tbAttributes_scrpHeight },
        { "processBy_tbAttributes_scrpAscent_WithParser:value:parameters:", &C::processBy_tbAttributes_scrpAscent },
        { "processBy_tbAttributes_scrpFace_WithParser:value:parameters:", &C::processBy_tbAttributes_scrpFace },
        { "processBy_tbAttributes_scrpFont_WithParser:value:parameters:", &C::processBy_tbAttributes_scrpFont },
        { "processBy_tbAttributes_scrpColor_WithParser:value:parameters:", &C::processBy_tbAttributes_scrpColor },
        { "processBy_tbItem_tbTextText_WithParser:value:parameters:", &C::processBy_tbItem_tbTextText },
    };
    return table;
}

KXOldFormatImportProblemsChecker::KXOldFormatImportProblemsChecker(KXOldFormatDocument* document)
    : document_(document)
{
}

// Call it after the parse, as it judges only the problems gathered so far.
bool KXOldFormatImportProblemsChecker::shouldImportStack()
{
    const int answer = problems_.runUserConfirmationAlert();
    if (answer == 1002) {
        const std::string fileName = document_ ? document_->fileName() : std::string();
        // Only the last path component goes into the report: "/a/b.stk" gives "b.stk". Without a
        // slash `rfind` returns `npos`, and adding 1 wraps it to 0, so the whole name is kept.
        submitRequestWithString(problems_.reportTextWithFilename(fileName.substr(fileName.rfind('/') + 1)));
    }
    // Only 1001 stops the import. Answer 1002 has sent its report by now and goes on like the
    // others.
    return answer != 1001;
}

// The handlers record through this method. The code gives the kind of problem, such as 20008 for
// fonts or 20012 for files not found, and `point` tells apart the places that use the same code.
// `info` may be empty when there is no name to show.
void KXOldFormatImportProblemsChecker::addImportingProblemForCode(
    int code, const std::string& point, const std::optional<std::string>& info)
{
    problems_.addImportingProblemForCode(code, point, info);
}

// Any ID other than 0 counts as a problem, whichever cursor it names.
void KXOldFormatImportProblemsChecker::addCursorImportingProblemIfNeededForOldCursorID(int64_t cursorID)
{
    if (cursorID != 0) addImportingProblemForCode(20013, "001", std::string("(old cursors)"));
}

// Follows an action ID to the action's own records and parses them, so that problems inside the
// action are found as well. The offset comes from the buffer, where `processBy_blobHeader_id`
// filed it while the blob headers were read.
void KXOldFormatImportProblemsChecker::checkActionForId(int64_t actionID)
{
    if (!parser_) return;
    const int64_t offset = parser_->intForKey(formatted("~actionOffsetByID_%d", actionID));
    // An offset below 1 means no place is known for this ID, and nothing is parsed.
    if (offset < 1) return;
    // The action's items reach the handlers of this table.
    parser_->setValuesBufferObject(plat::Value("YES"), "ButtonItems");
    // The stored offset is that of the resource, so its header is skipped: with offset 1000,
    // parsing starts at 1068.
    parser_->valueForType(plat::Value("Item_kStkItmButton"), parser_->typesTree()["Item_kStkItmButton"], plat::Value(),
        offset + kResourceHeaderLength);
}

// Gives a readable name for a problem text only. IDs are looked up as decimal text, so 7 is sought
// under "7".
std::string KXOldFormatImportProblemsChecker::nbaNameById(int64_t nbaID) const
{
    const plat::Value& name = nbaNames()[std::to_string(nbaID)];
    return name.isString() ? name.asString() : std::string("Unknown NBA");
}

// Joins the texts of the bits that are set, in table order: mask 3 gives "I, B, ", with the
// closing comma and blank left in place. Bits outside the table add nothing, and mask 0 gives an
// empty text.
std::string KXOldFormatImportProblemsChecker::descriptionForFontTraitMask(uint32_t mask)
{
    static const std::pair<uint32_t, const char*> traits[] = {
        { 1u << 0, "I, " },
        { 1u << 1, "B, " },
        { 1u << 2, "/B, " },
        { 1u << 3, "Non standard, " },
        { 1u << 4, "Narrow, " },
        { 1u << 5, "Expanded, " },
        { 1u << 6, "Condensed, " },
        { 1u << 7, "Small Caps, " },
        { 1u << 8, "Poster, " },
        { 1u << 9, "Compressed, " },
        { 1u << 10, "Fixed Pitch, " },
        { 1u << 24, "/I, " },
    };
    std::string description;
    for (const auto& [bit, text] : traits)
        if (mask & bit) description += text;
    return description;
}

void KXOldFormatImportProblemsChecker::submitRequestWithString(const std::string& report)
{
    KXOldFormatImportServices::shared().submitReport(report);
}

// The search is given the folder of the stack file, so files lying beside the stack can be found:
// for "/a/b.stk" that folder is "/a". With no document, or a name without a slash, it is the
// current directory.
std::optional<std::string> KXOldFormatImportProblemsChecker::actionObjectPathForPath(const std::string& path) const
{
    const std::string fileName = document_ ? document_->fileName() : std::string();
    const size_t slash = fileName.rfind('/');
    return KXOldFormatImportServices::shared().findFile(
        path, slash == std::string::npos ? std::string(".") : fileName.substr(0, slash));
}

// Paths stored in the old stack must pass through here, since they are converted before the
// search.
std::optional<std::string> KXOldFormatImportProblemsChecker::actionObjectPathForApplePath(
    const std::string& oldPath) const
{
    return actionObjectPathForPath(KXOldFormatDocument::pathForApplePath(oldPath));
}

// The data is text with one mapping per line, two parts divided by a backslash. The same second
// part on two lines is a conflict: "a\x" followed by "b\x" is reported.
void KXOldFormatImportProblemsChecker::processKeyMapperNBAWithData(const plat::Data& data)
{
    std::set<std::string> keys;
    for (const std::string& line : split(KXOldFormatASCIIString(data.bytes(), data.size()), '\r')) {
        if (line.empty()) continue;
        std::vector<std::string> parts = split(line, '\\');
        // Lines without exactly one backslash are passed over and are not a problem.
        if (parts.size() != 2) continue;
        // `insert` returns false in `second` when the value is already in the set. Returning at
        // the first repeat keeps it to one problem per mapper, however many keys clash.
        if (!keys.insert(parts[1]).second) {
            addImportingProblemForCode(20014, "001", std::nullopt);
            return;
        }
    }
}

// The answer for each family and size is kept in `fontsChecked_`, for missing fonts as well. An
// empty family is never available and is not asked about.
bool KXOldFormatImportProblemsChecker::isFontAvailable(const std::string& family, double size) const
{
    if (family.empty()) return false;
    // A stack names a few fonts many times; asking fontconfig each time costs milliseconds.
    const std::string key = family + "\x1f" + std::to_string(size);
    // The separator in the key keeps the family's end and the size's start apart, so a family name
    // ending in digits can't be confused with another size.
    auto found = fontsChecked_.find(key);
    if (found == fontsChecked_.end())
        found = fontsChecked_.emplace(key, KXOldFormatImportServices::shared().isFontAvailable(family, size)).first;
    return found->second;
}

void KXOldFormatImportProblemsChecker::processBy_stackHeader_newreserved2(const KXOldFormatHandlerCall& call)
{
    // "LP": a stack made for the legacy player, imported without the question.
    if (call.value.asInt() == 19536) isLegacyPlayerDetected_ = true;
}

// An ID of 0 means there is no action to follow.
void KXOldFormatImportProblemsChecker::processBy_actionID(const KXOldFormatHandlerCall& call)
{
    if (call.value.asInt() != 0) checkActionForId(call.value.asInt());
}

void KXOldFormatImportProblemsChecker::processBy_cursorID(const KXOldFormatHandlerCall& call)
{
    addCursorImportingProblemIfNeededForOldCursorID(call.value.asInt());
}

// The face value itself is not used. This callback serves as the moment to check the whole label,
// so name, font ID and size of the button header must already be in the buffer. The stored font is
// tried first, then Charcoal.
void KXOldFormatImportProblemsChecker::processBy_itemButtonHeader_textFace(const KXOldFormatHandlerCall& call)
{
    KXOldFormatParser& parser = call.parser;
    // The cast turns negative kinds into large numbers, so one comparison lets only 0 to 7
    // through: -1 becomes 65535 and is left out.
    if (uint16_t(parser.intForKey("itemButtonHeader.type.kind")) > 7) return;
    if (parser.intForKey("itemButtonHeader.type.type") == 53) return;
    const plat::Value& label = parser.valuesBufferObjectForKey("itemButtonHeader.type.name");
    // A button without visible text draws no label, so a missing font would not matter.
    if (!label.isString() || trimmed(label.asString()).empty()) return;

    // Font ID and size are signed 16-bit values, so 0xFFFF is read as -1.
    const int fontID = int16_t(parser.intForKey("itemButtonHeader.type.textFont"));
    const int size = int16_t(parser.intForKey("itemButtonHeader.type.textSize"));
    const plat::Value& name = parser.valuesBufferObjectForKey(formatted("~fontByID_%d", fontID));
    // The replacement is tested at a usable size: 0 or less becomes 12, while 9 stays 9.
    const double fallbackSize = size < 1 ? 12 : size;
    bool available;
    // No name is filed for this ID, so the report can only give the number, and only the
    // replacement is left to test.
    if (!name.isString() || name.asString().empty()) {
        addImportingProblemForCode(20008, "001", formatted("wrong font for id: %d", fontID));
        available = isFontAvailable("Charcoal", fallbackSize);
    } else if (isFontAvailable(name.asString(), size)) {
        available = true;
    } else {
        addImportingProblemForCode(20008, "001", name.asString());
        available = isFontAvailable("Charcoal", fallbackSize);
    }
    // Reached with false only when the label's own font and the replacement both fail, so such a
    // label adds two problems, "001" and "002".
    if (!available) addImportingProblemForCode(20008, "002", std::string("Charcoal"));
}

// A script item is a problem by its mere presence, so the body is not looked at.
void KXOldFormatImportProblemsChecker::processBy_buttonScriptItem_body(const KXOldFormatHandlerCall&)
{
    addImportingProblemForCode(20006, "010", std::string("(QuorLogo)"));
}

// Needs the ID from the item's header, which must be parsed before the body.
void KXOldFormatImportProblemsChecker::processBy_buttonNbaItem_body(const KXOldFormatHandlerCall& call)
{
    const int64_t nbaID = call.parser.intForKey("buttonItem_NBA_ITEM_header.type.itemvar1");
    // Without a document an empty dictionary stands in, so each ID counts as unknown. The
    // reference keeps that temporary alive to the end of the method, which `name` needs because it
    // may refer into it.
    const plat::Dictionary& known = document_ ? document_->nbaById() : plat::Dictionary();
    const plat::Value& name = known[std::to_string(nbaID)];
    if (!name.isString()) {
        // The text carries both name and number, such as "Unknown NBA (id=7)" when the bundled
        // names lack the ID too.
        addImportingProblemForCode(20007, "011", nbaNameById(nbaID) + " (id=" + std::to_string(nbaID) + ")");
        return;
    }
    // Of the plug-in actions, only the key mapper has something to check.
    if (name.asString() == "KeyMapper") processKeyMapperNBAWithData(call.value.asData());
}

void KXOldFormatImportProblemsChecker::processBy_buttonConnStkItem_body(const KXOldFormatHandlerCall& call)
{
    const std::string& oldPath = call.value.asString();
    if (!actionObjectPathForApplePath(oldPath)) addImportingProblemForCode(20012, "003", oldPath);
}

// The body should be two lines, the application's path and then the document's. They are checked
// apart, so one item can add "004", "005" or both.
void KXOldFormatImportProblemsChecker::processBy_buttonConnApplItem_body(const KXOldFormatHandlerCall& call)
{
    std::vector<std::string> lines = split(call.value.asString(), '\n');
    // With any other number of lines neither path can be told, so both count as missing, without a
    // name.
    if (lines.size() != 2) {
        addImportingProblemForCode(20012, "004", std::nullopt);
        addImportingProblemForCode(20012, "005", std::nullopt);
        return;
    }
    // The empty test comes first, so no search is made for an empty path, and the problem then
    // carries no text.
    if (lines[0].empty() || !actionObjectPathForApplePath(lines[0]))
        addImportingProblemForCode(
            20012, "004", lines[0].empty() ? std::nullopt : std::optional<std::string>(lines[0]));
    // A launch without a document counts too.
    if (lines[1].empty() || !actionObjectPathForApplePath(lines[1]))
        addImportingProblemForCode(
            20012, "005", lines[1].empty() ? std::nullopt : std::optional<std::string>(lines[1]));
}

// A missing file gives 20012 and a file that can't be used as sound gives 20011, so the user can
// tell them apart.
void KXOldFormatImportProblemsChecker::processBy_buttonSndDskItem_body(const KXOldFormatHandlerCall& call)
{
    const std::string& oldPath = call.value.asString();
    std::optional<std::string> found = actionObjectPathForApplePath(oldPath);
    if (!found) {
        addImportingProblemForCode(20012, "006", oldPath);
        return;
    }
    // The file's bytes as a sound of the stack, named after the file.
    std::optional<plat::Data> bytes = KXOldFormatReadRegularFile(*found);
    // The sound is built only to see whether that works. An unreadable file and refused data both
    // end as null here and give the same problem.
    plat::Ref<KXNewMedia> media
        = bytes ? KXNewMedia::initWithDataNameType(*bytes, found->substr(found->rfind('/') + 1), "wav") : nullptr;
    if (!media) addImportingProblemForCode(20011, "007", std::string("(wrong type)"));
}

// The file must be readable by this process as well as found, because the movie tests below open
// it by URL.
void KXOldFormatImportProblemsChecker::processBy_buttonQtDskItem_body(const KXOldFormatHandlerCall& call)
{
    const std::string& oldPath = call.value.asString();
    std::optional<std::string> found = actionObjectPathForApplePath(oldPath);
    if (!found || ::access(found->c_str(), R_OK) != 0) {
        addImportingProblemForCode(20012, "008", oldPath);
        return;
    }
    const std::string url = KXURL::fileURLWithPath(*found)->absoluteString();
    // The sound and video tests are independent, so a movie that fails both is reported twice, as
    // "009" and "009a".
    if (!KXMovie::canInitAsSoundOnlyWithURL(url))
        addImportingProblemForCode(20009, "009", "Movie with sound, path: " + oldPath);
    if (!KXMovie::canInitAsVideoWithURL(url))
        addImportingProblemForCode(20009, "009a", "Movie importing problem, path: " + oldPath);
}

// Only when bit 0x40 of the item's flags is set is the body taken as a path. The flags come from
// the graphic's header, which has to be parsed first.
void KXOldFormatImportProblemsChecker::processBy_itemGraphic_itemGraphicBody(const KXOldFormatHandlerCall& call)
{
    if (!(call.parser.intForKey("itemGraphicHeader.type.itemstatflags") & 0x40)) return;
    const plat::Data& body = call.value.asData();
    // Keeps the next line sound: an empty body has no length byte, and `size() - 1` would wrap to
    // a huge number.
    if (body.empty()) return;
    // The first byte is the path's length, and it is limited to the bytes that follow: a length of
    // 200 in a body of 11 bytes gives 10.
    const size_t length = std::min<size_t>(body.bytes()[0], body.size() - 1);
    const std::string oldPath = KXOldFormatASCIIString(body.bytes() + 1, length);
    if (!actionObjectPathForApplePath(oldPath)) addImportingProblemForCode(20012, "001", oldPath);
}

// The flags' value doesn't matter: reaching a frame header of this kind is enough to know the
// animation is in the old style.
void KXOldFormatImportProblemsChecker::processBy_oneAnimFrameHeader_flags(const KXOldFormatHandlerCall&)
{
    addImportingProblemForCode(20010, "002", std::string("(old style animation)"));
}

// Only a body beginning with "Sprt" is taken as a sprite; others are reported as old animations.
// For a sprite, the file name is reached through an offset stored in the body, and each step is
// checked against the body's size before it is read.
void KXOldFormatImportProblemsChecker::processBy_buttonAnimStkItem_body(const KXOldFormatHandlerCall& call)
{
    if (!call.value.isData()) {
        addImportingProblemForCode(20010, "002", std::string("(old style animation)"));
        return;
    }
    const plat::Data& body = call.value.asData();
    const uint8_t* p = body.bytes();
    const size_t n = body.size();
    // The size is tested first, so that `memcmp` doesn't read beyond a short body.
    if (n < 4 || std::memcmp(p, "Sprt", 4) != 0) {
        addImportingProblemForCode(20010, "002", std::string("(old style animation)"));
        return;
    }
    // The file a sprite's movie names, at fixed places; a body too short for them names none.
    auto big16 = [p](size_t at) { return uint16_t(p[at] << 8 | p[at + 1]); };
    auto big32 = [p](size_t at) {
        return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | p[at + 3];
    };
    // The four bytes at 456 end at 460, so a shorter body can't hold the offset.
    if (n < 460) return;
    // Kept in 64 bits so that adding to an offset near the 32-bit limit can't wrap round and pass
    // the size tests.
    const uint64_t b = big32(456);
    const uint64_t block = b + 600;
    // `block + 362` equals `b + 962`, where the name starts, so this test also covers the reads at
    // 32 and 170. With `b` 0 the body needs at least 962 bytes.
    if (block + 362 > n || big16(size_t(block + 32)) != 3) return;
    const uint64_t length = big32(size_t(block + 170));
    const uint64_t nameAt = b + 962;
    // `length` includes the name's own length byte, so it must be at least 1, and the whole field
    // must lie within the body.
    if (length < 1 || nameAt + length > n) return;
    // The smaller of the two lengths wins: a field of 10 bytes whose first byte says 20 yields 9
    // characters.
    const size_t characters = std::min<size_t>(p[nameAt], size_t(length - 1));
    const std::string name = KXOldFormatMacRomanString(p + nameAt + 1, characters);
    if (!actionObjectPathForApplePath(name)) addImportingProblemForCode(20012, "003", name);
}

// An action is only noted, since it is parsed later when an item refers to its ID. A link is
// parsed at once, so its problems are found even if no item leads to it.
void KXOldFormatImportProblemsChecker::processBy_blobHeader_typeLong(const KXOldFormatHandlerCall& call)
{
    const uint32_t tag = uint32_t(call.value.asInt());
    const int64_t offset = call.parameters["offsetParameter"].asInt();
    if (tag == kCheckedActionTag) {
        // The ID isn't known yet at this callback, so the offset waits in the buffer until
        // `processBy_blobHeader_id` files it.
        call.parser.setValuesBufferObject(plat::Value(offset), "~ActionOffset");
    } else if (tag == kCheckedLinkTag && offset >= 1) {
        call.parser.setValuesBufferObject(plat::Value("YES"), "ButtonItems");
        call.parser.valueForType(plat::Value("Blob_BT_HYPERLINK"), call.parser.typesTree()["Blob_BT_HYPERLINK"],
            plat::Value(), offset + kResourceHeaderLength);
    }
}

// Completes the pair begun by the type callback: afterwards `checkActionForId` can find the
// action's offset by its ID.
void KXOldFormatImportProblemsChecker::processBy_blobHeader_id(const KXOldFormatHandlerCall& call)
{
    // Other blobs must stop here, because `~ActionOffset` still holds the place of an earlier
    // action and would be filed under their ID.
    if (uint32_t(call.parser.valuesBufferObjectForKey("blobHeader.type.typeLong").asInt()) != kCheckedActionTag) return;
    call.parser.setValuesBufferObject(
        call.parser.valuesBufferObjectForKey("~ActionOffset"), formatted("~actionOffsetByID_%d", call.value.asInt()));
}

void KXOldFormatImportProblemsChecker::processBy_blobBody_buttonItemSoundData(const KXOldFormatHandlerCall& call)
{
    // True if any of bits 8 to 10 is set: 0x0100 is reported, 0x0080 is not.
    if (call.parser.intForKey("buttonSoundHeader1.type.modInit") & 0x0700)
        addImportingProblemForCode(20011, "001", std::string("(wrong sound type - MACE3(6))"));
}

// Files the font's name under its ID for the button and text handlers. The name must already be in
// the buffer when the ID arrives, as it is taken from there.
void KXOldFormatImportProblemsChecker::processBy_oneFont_ID(const KXOldFormatHandlerCall& call)
{
    char key[48];
    std::snprintf(key, sizeof key, "~fontByID_%u", unsigned(call.value.asInt()));
    call.parser.setValuesBufferObject(call.parser.valuesBufferObjectForKey("oneFont.type.fontName"), key);
}

// Keeps the height as the size at which `processBy_tbAttributes_scrpFont` and
// `processBy_tbAttributes_scrpColor` test the font, so it must reach the buffer before they run.
void KXOldFormatImportProblemsChecker::processBy_tbAttributes_scrpHeight(const KXOldFormatHandlerCall& call)
{
    call.parser.setValuesBufferObject(call.value, "~TextViewFontSize");
}

void KXOldFormatImportProblemsChecker::processBy_tbAttributes_scrpAscent(const KXOldFormatHandlerCall& call)
{
    call.parser.setValuesBufferObject(call.value, "~TextViewFontSize1");
}

// Nothing is kept in this object; the call is handed the parser, from whose buffer the colour
// handler later takes the trait mask.
void KXOldFormatImportProblemsChecker::processBy_tbAttributes_scrpFace(const KXOldFormatHandlerCall& call)
{
    KXOldFormatDocument::fontTraitMaskForFaceStyle(int(call.value.asInt()), call.parser);
}

// Picks the font a text run will be tested with: the stored one, then Arial, then Sans. If Geneva
// and Arial are both missing, "001" names Geneva, "002" names Arial and the result is Sans.
void KXOldFormatImportProblemsChecker::processBy_tbAttributes_scrpFont(const KXOldFormatHandlerCall& call)
{
    KXOldFormatParser& parser = call.parser;
    const plat::Value& stored = parser.valuesBufferObjectForKey(formatted("~fontByID_%d", call.value.asInt()));
    // An ID without a filed name becomes Arial without a report of its own.
    const std::string name = stored.isString() && !stored.asString().empty() ? stored.asString() : std::string("Arial");
    const double size = parser.valuesBufferObjectForKey("~TextViewFontSize").asDouble();
    std::string font = name;
    if (!isFontAvailable(name, size)) {
        addImportingProblemForCode(20008, "001", name);
        font = "Arial";
        if (!isFontAvailable(font, size)) {
            // The system font of size 12 is always there.
            addImportingProblemForCode(20008, "002", std::string("Arial"));
            font = "Sans";
        }
    }
    // The replacement is stored, not the missing name, so the traits are tested on the font that
    // stands in for it.
    parser.setValuesBufferObject(plat::Value(font), "~TextViewFont");
}

// Uses the colour callback as the point where font, size and traits of the run should all be in
// the buffer; the colour itself is not read.
void KXOldFormatImportProblemsChecker::processBy_tbAttributes_scrpColor(const KXOldFormatHandlerCall& call)
{
    // A run whose font cannot take its traits: told once per import.
    if (isFontTraitsProblemReported_) return;
    const uint32_t mask = uint32_t(call.parser.intForKey("~HTextViewAttributesTraitMask"));
    const plat::Value& family = call.parser.valuesBufferObjectForKey("~TextViewFont");
    const double size = call.parser.valuesBufferObjectForKey("~TextViewFontSize").asDouble();
    // A family that isn't a string counts as unable to take the traits and is reported too.
    if (family.isString() && canTakeTraits(family.asString(), size, mask)) return;
    addImportingProblemForCode(20008, "004", descriptionForFontTraitMask(mask));
    isFontTraitsProblemReported_ = true;
}

// Converts the font to the wanted traits and then looks at what came out, as the conversion may
// return a font that lacks some of them. Answers are kept by family, size and full mask.
bool KXOldFormatImportProblemsChecker::canTakeTraits(const std::string& family, double size, uint32_t mask) const
{
    constexpr uint32_t known = plat::FontManager::ItalicTrait | plat::FontManager::BoldTrait
        | plat::FontManager::ExpandedTrait | plat::FontManager::CondensedTrait;
    // Only italic, bold, expanded and condensed are tested. A mask with none of these is always
    // fine and needs no font.
    if ((mask & known) == 0) return true;
    const std::string key = family + "\x1f" + std::to_string(size) + "\x1f" + std::to_string(mask);
    auto found = traitsChecked_.find(key);
    if (found != traitsChecked_.end()) return found->second;
    bool taken = false;
    if (plat::Ref<plat::Font> font = plat::legacyFontWithFamily(family, size)) {
        plat::FontManager& fonts = plat::FontManager::shared();
        plat::Ref<plat::Font> converted = fonts.convertFontWithTraitMask(*font, mask & known);
        // Each wanted trait must be present: if bold and italic are asked for and only bold comes
        // back, the answer is false.
        taken = converted && (fonts.traitsOfFont(*converted) & mask & known) == (mask & known);
    }
    // A family for which no font could be made is remembered as false as well, so it is not tried
    // again.
    traitsChecked_.emplace(key, taken);
    return taken;
}

// As with graphics, bit 0x40 in the item's flags marks the text as a path to a file instead of
// text to show.
void KXOldFormatImportProblemsChecker::processBy_tbItem_tbTextText(const KXOldFormatHandlerCall& call)
{
    if (!(call.parser.intForKey("itemTextStackHeader.type.itemstatflags") & 0x40)) return;
    const std::string& text = call.value.asString();
    // The first character is not part of the path and is dropped. Empty text is passed on as it
    // is, because `substr(1)` would throw on it.
    const std::string oldPath = text.empty() ? text : text.substr(1);
    std::optional<std::string> found = actionObjectPathForApplePath(oldPath);
    // Finding the path is not enough: the file must also be readable as a regular file, as its
    // contents are what the item needs.
    if (!found || !KXOldFormatReadRegularFile(*found)) addImportingProblemForCode(20012, "009", found);
}
