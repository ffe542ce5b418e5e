#include "deckcore/model/KXDocumentVersions.h"

#include "deckcore/model/KXStackDocument.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"

namespace {

struct VersionLimits {
    // Each limit once found; an absent key is looked up again at the next question.
    std::optional<std::optional<std::string>> current, compatibility, minimum, maximum;
    std::optional<plat::Value> override;
};

VersionLimits& limits()
{
    static VersionLimits state;
    return state;
}

// The "KXDocumentType" entry of the document-type declarations: the executable's Info.plist,
// else the core's own (a program that declares no types reads with the core's limits).
std::optional<plat::Dictionary> documentTypeDeclaration()
{
    plat::Value types;
    if (limits().override) {
        types = *limits().override;
    } else {
        types = KXExecutableResourceProvider::sharedInstance()->objectForInfoDictionaryKey("CFBundleDocumentTypes");
        if (!types.isArray()) types = DeckcoreID::infoDictionary()["CFBundleDocumentTypes"];
    }
    if (!types.isArray()) return std::nullopt;
    for (const plat::Value& entry : types.asArray())
        if (entry.isDictionary() && entry.asDictionary()["CFBundleTypeName"].asString() == KXDocumentType)
            return entry.asDictionary();
    return std::nullopt;
}

std::optional<std::string> limitForKey(std::optional<std::optional<std::string>>& kept, const char* key)
{
    if (kept && *kept) return *kept;
    kept = std::optional<std::string>(std::string());
    std::optional<plat::Dictionary> declaration = documentTypeDeclaration();
    if (!declaration) return *kept; // no declaration: the empty text for good
    const plat::Value* value = declaration->find(key);
    if (!value || !value->isString()) {
        kept.reset(); // asked again next time
        return std::nullopt;
    }
    kept = std::optional<std::string>(value->asString());
    return *kept;
}

} // namespace

std::optional<std::string> KXCurrentDocumentVersion() { return limitForKey(limits().current, KXDocumentVersionKey); }

std::optional<std::string> KXCurrentDocumentCompatibilityVersion()
{
    return limitForKey(limits().compatibility, KXDocumentCompatibilityVersionKey);
}

std::optional<std::string> KXMinDocumentVersion() { return limitForKey(limits().minimum, KXMinDocumentVersionKey); }

std::optional<std::string> KXMaxDocumentCompatibilityVersion()
{
    return limitForKey(limits().maximum, KXMaxDocumentCompatibilityVersionKey);
}

void KXSetDocumentTypeDeclarationOverride(std::optional<plat::Value> declarations)
{
    limits().override = std::move(declarations);
    limits().current.reset();
    limits().compatibility.reset();
    limits().minimum.reset();
    limits().maximum.reset();
}
