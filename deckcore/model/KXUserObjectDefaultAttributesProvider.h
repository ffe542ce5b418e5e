// What a new object looks like and what its kind is called. For each user-object class the
// provider answers the stored attributes every new object of the class loads (unless it shares
// a card group's data): the entries of the core's property list "DefaultObjects" for the class
// and each of its bases up to KXUserObject, merged from the base down (dictionaries merged key
// by key, lists appended base first, other values replaced). An entry's "name" is the kind key:
// the key of the kind's name in the strings table "UserClassesLocalizable"; the merged defaults
// carry the kind's template name under "name" instead, so that new objects start named after
// their kind. It also answers the user's defaults for new cards and texts.
//
// Entries that are not dictionaries, and kind keys that are not texts, count as absent: a list
// that cannot be read gives no defaults and the kind name "Object", never a failure.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Geometry.h"
#include "platform/text/Font.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

class KXUserObjectDefaultAttributesProvider : public plat::Object {
    QUOR_OBJECT(KXUserObjectDefaultAttributesProvider, plat::Object)
public:
    KXUserObjectDefaultAttributesProvider();

    static KXUserObjectDefaultAttributesProvider* sharedInstance();

    // Where the walk up the classes stops (KXUserObject).
    const plat::Class* baseClass() const { return baseClass_; }
    void setBaseClass(const plat::Class* cls) { baseClass_ = cls; }

    // The class's defaults, built once and kept. A class outside the user-object classes has
    // none.
    // The cached entry: valid as long as the provider (the shared one lives for the process).
    const plat::Dictionary& defaultAttributesForUserObjectClass(const plat::Class& cls);
    plat::Dictionary defaultAttributesForUserObjectClassName(const std::string& className);

    // The class's kind key, "Object" when it has none.
    std::string nonLocalizedKindNameForUserObjectClass(const plat::Class& cls);
    // The key's text in "UserClassesLocalizable", the key itself when the table lacks it.
    std::string localizedKindNameForKey(const std::string& key);
    // Of the key when given, else of the class's kind key.
    std::string localizedKindNameForUserObjectClassKey(const plat::Class& cls, const std::string& key);
    // The key's localized name made an acceptable object name, the key itself when that is
    // empty; none for an empty key.
    std::optional<std::string> defaultIdentifierTemplateWithNonLocalizedKindKey(const std::string& key);
    // With a key, its template (kept); without, the class's defaults' "name"; "Object" when
    // there is none.
    std::string defaultIdentifierTemplateForUserObjectClassKey(const plat::Class& cls, const std::string& key);

    // Kind keys of vector graphics by outline: "Polygon", "Shape", "Line", "Curve"; "Pencil".
    static std::string nonLocalizedKindNameForVectorGraphicsObjectIfClosedStraightLineMode(
        bool closed, bool straightLineMode);
    static std::string nonLocalizedKindNameForPencilBrushObject() { return "Pencil"; }

    void loadDescriptionsIfNeeded();
    const plat::Dictionary& loadedDescriptions();
    // Replaces the list (a different one empties the defaults kept; the kind keys stay).
    void setLoadedDescriptions(const plat::Dictionary& descriptions);

    // The size of new cards: the main screen's when the user default
    // "KXCardCurrentResolutionSize" is on, else the size text of "KXCardDefaultSize", else zero
    // (the stack's own default then applies).
    static plat::Size defaultCardSize();
    // The main screen's size comes from the interface layer; without one it is zero.
    static void setMainScreenSizeProvider(std::function<plat::Size()> provider);

    // The font of new text objects: the face named by the user default "KXDefaultFontName" when
    // one of that name is installed (not a substitute), else the user font; at the whole number
    // of points of "KXDefaultFontSize" (a number or a numeric text, truncated: "14.7" gives 14;
    // anything else counts as unset), else the user font's default size (12).
    static plat::Ref<plat::Font> defaultFontForNewlyCreatedTextObjects();
    // The same face at 24 points, for new rotatable texts.
    static plat::Ref<plat::Font> defaultFontForNewlyCreatedRotatableTextObjects();

    // Texts of the "Deckcore" table.
    static std::string defaultTextForNewlyCreatedTextView();
    static std::string defaultTextForNewlyCreatedRotatableTextObject();
    static std::string defaultNameForNewlyCreatedTextView();

protected:
    ~KXUserObjectDefaultAttributesProvider() override = default;

private:
    plat::Dictionary loadDefaultAttributesForClass(const plat::Class& cls);

    const plat::Class* baseClass_ = nullptr;
    std::optional<plat::Dictionary> loadedDescriptions_;
    std::unordered_map<std::string, plat::Dictionary> defaultAttributesByClass_;
    std::unordered_map<std::string, std::string> nonLocalizedKeyNamesByClass_;
    std::unordered_map<std::string, std::string> defaultIdentifiersByCustomKeys_;
};
