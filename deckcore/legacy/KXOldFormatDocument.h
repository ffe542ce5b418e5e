// One import of an older single-file stack, and the state its passes share.
//
// This holds what the record passes and the problems check need so far: the file's name, the
// resource lists, the counter of unique names, and the small tools every recreation handler
// uses (KXOldFormatDocument+ToolsRecreation.cpp).
#pragma once

#include "platform/runtime/Object.h"
#include "platform/runtime/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class KXAction;
class KXError;
class KXOldFormatParser;

namespace plat {
class Object;
}

class KXOldFormatDocument {
public:
    // Trait bits of a font, as the font manager numbers them.
    enum : uint32_t { ItalicTrait = 0x01, BoldTrait = 0x02, ExpandedTrait = 0x20, CondensedTrait = 0x40 };

    KXOldFormatDocument();
    ~KXOldFormatDocument();

    void setFileName(std::string path) { fileName_ = std::move(path); }
    const std::string& fileName() const { return fileName_; }
    bool oldFormatDocument() const { return true; }

    // The resource "OldFileFormatNbaById": a plug-in action's number as decimal text to the word
    // that names its handler.
    const plat::Dictionary& nbaById();
    void setNbaById(plat::Dictionary table) { nbaById_ = std::move(table); }
    const plat::Dictionary& oldCursorHotSpot();
    void setOldCursorHotSpot(plat::Dictionary table) { oldCursorHotSpot_ = std::move(table); }
    const plat::Dictionary& keyMappings();

    // The error an import of `data` from `path` fails with before its passes: none when the
    // header passes the check; 20021 (with the path) for a header whose version is another than
    // the one the import reads; 20520 for a file too short or a header that fails otherwise.
    static plat::Ref<KXError> validationErrorForData(const plat::Data& data, const std::string& path);
    // The error of an import the user cancelled: 10001, with KXUserCancelledImportKey YES.
    static plat::Ref<KXError> cancelledImportError();

    // "_1", "_2", … in call order.
    std::string uniqueImportedIndexString();

    // Texts and paths.
    // The bytes up to the first zero byte, at most 255 of them, as Mac OS Roman; nothing for no
    // data or empty data.
    static std::optional<std::string> stringForImportedData(const plat::Data& data);
    // "Disk:Folder:File" → "/Volumes/Disk/Folder/File".
    static std::string pathForApplePath(const std::string& oldPath);
    // The file found for `path` with the old stack's folder as base; the path itself when none is.
    std::string actionObjectPathForPath(const std::string& path) const;
    std::string actionObjectPathForApplePath(const std::string& oldPath) const
    {
        return actionObjectPathForPath(pathForApplePath(oldPath));
    }
    // Trailing blanks and tabs removed.
    static std::string stringByTrimmingWhitespacesSuffixFromString(const std::string& text);
    // The form under which objects are found by their old names: trimmed at the end, upper case.
    static std::string recreationItemNameFromString(const std::string& text);

    // Font faces: the trait mask of an old face, with the underline, outline and shadow records
    // of the style-run handlers written into the parser's values buffer.
    static uint32_t fontTraitMaskForFaceStyle(int face, KXOldFormatParser& parser);

    // The key of a value kept per event kind: "<key>~<event kind>" with the parser's "~ActionType".
    static std::string userInfoWithActionKeyForKey(const std::string& key, const KXOldFormatParser& parser);

    // Actions and user info for the event kind being imported (the parser's "~ActionType":
    // "clicking", "arriving" or "leaving"; any other kind adds nothing). A target that is an array
    // gets the action on each of its objects.
    static void addQuorAction(KXAction* action, const plat::Value& target, const KXOldFormatParser& parser);
    static void addQuorActionOneItem(KXAction* action, plat::Object* object, const KXOldFormatParser& parser);
    static void removeQuorAction(KXAction* action, plat::Object* object, const KXOldFormatParser& parser);
    static void setUserInfoWithActionTypeForObject(
        plat::Object* object, const plat::Value& value, const std::string& key, const KXOldFormatParser& parser);
    static plat::Value userInfoWithActionTypeForObject(
        plat::Object* object, const std::string& key, const KXOldFormatParser& parser);

    // Gives `object` the old cursor `cursorID`: a built-in one of the table "OFFICursorsHotSpot"
    // (its image "<ID>.tiff" among the core's resources, its hot spot from the table), else the
    // stack's own, kept in the parser's values buffer under "CursorID_<ID>". ID 0 does nothing.
    void setOldCursorForObject(plat::Object* object, int64_t cursorID, const KXOldFormatParser& parser);

    // Transition names: old names, the same in lower case, and the new names at the old numbers.
    static const std::vector<std::string>& transitionsOld();
    static const std::vector<std::string>& transitionsOldLowCase();
    static const std::vector<std::string>& transitionsNew();
    static const std::vector<std::string>& quorLogoWords();

    // Little-endian forms for the WAVE writer.
    static uint32_t longSwapped(uint32_t value);
    static int32_t shortSwapped(int16_t value);

    // --- Plug-in actions (KXOldFormatDocument+PluginActions.cpp) ---
    // Whether the plug-in action of that name (a value of "OldFileFormatNbaById") has a handler.
    static bool hasNBAHandler(const std::string& name);
    // The action the plug-in action `name` makes of its parameter bytes for `button`; what it
    // names of other objects is kept on the button for the parser's event kind. Nothing for a
    // name without a handler, and for parameters some handlers cannot read.
    plat::Ref<KXAction> processNBAWithData(
        const std::string& name, const plat::Data& data, plat::Object* button, KXOldFormatParser& parser);

private:
    std::string fileName_;
    std::optional<plat::Dictionary> nbaById_;
    std::optional<plat::Dictionary> oldCursorHotSpot_;
    std::optional<plat::Dictionary> keyMapDictionary_;
    uint32_t uniqueImportedIndex_ = 0;
};
