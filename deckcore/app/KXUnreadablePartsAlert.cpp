#include "deckcore/app/KXUnreadablePartsAlert.h"

#include "deckcore/player/KXMainWindowController.h"
#include "deckcore/util/errors/KXErrorManager.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/text/KXUnicode.h"
#include "platform/foundation/FilePath.h"
#include "platform/runtime/Format.h"

namespace {

// Names come from the stack's own files: a long one would stretch the alert, a line break would
// break the list.
constexpr size_t kLongestShownName = 60;

std::string text(const std::string& key)
{
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(
        key, DeckcoreID::localizedStringFromTable(key, "Alerts"), "Alerts");
}

std::string formatted(const std::string& key, std::initializer_list<plat::Value> values)
{
    return plat::format(text(key), values);
}

// The name as one line of at most `kLongestShownName` characters; empty when it is no text.
std::string shownName(const std::string& name)
{
    if (!KXIsValidUTF8(name)) return {};
    std::string shown;
    size_t characters = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        const bool starts = (byte & 0xC0) != 0x80;
        if (starts && characters++ == kLongestShownName) {
            shown += "\u2026";
            break;
        }
        shown += byte < 0x20 || byte == 0x7F ? ' ' : char(byte);
    }
    return shown;
}

std::string lineFor(const KXUnreadablePart& part)
{
    const std::string name = shownName(part.storedName);
    const std::string file = shownName(part.fileName);
    if (part.isCard)
        return name.empty() ? formatted("UnreadablePartsCardFile", { plat::Value(file) })
                            : formatted("UnreadablePartsCard", { plat::Value(name) });
    const std::string title = shownName(part.cardTitle);
    const std::string card = title.empty()
        ? formatted("UnreadablePartsNumberedCard", { plat::Value(int64_t(part.cardNumber)) })
        : formatted("UnreadablePartsTitledCard", { plat::Value(title) });
    return name.empty() ? formatted("UnreadablePartsObjectFile", { plat::Value(file), plat::Value(card) })
                        : formatted("UnreadablePartsObject", { plat::Value(name), plat::Value(card) });
}

} // namespace

KXUnreadablePartsAlertTexts KXUnreadablePartsAlertTextsFor(
    const std::string& stackName, const std::vector<KXUnreadablePart>& parts)
{
    // Appended piece by piece: GCC 12 falsely reports an overlapping copy (-Wrestrict) for a
    // one-letter literal added to a string in one expression.
    std::string list;
    for (size_t i = 0; i < parts.size() && i < KXUnreadablePartsNamedAtMost; ++i) {
        if (!list.empty()) list.push_back('\n');
        list.append(lineFor(parts[i]));
    }
    if (parts.size() > KXUnreadablePartsNamedAtMost) {
        list.push_back('\n');
        list.append(
            formatted("UnreadablePartsMore", { plat::Value(int64_t(parts.size() - KXUnreadablePartsNamedAtMost)) }));
    }
    return { formatted("UnreadablePartsMessage", { plat::Value(shownName(stackName)) }),
        formatted("UnreadablePartsInformativeText", { plat::Value(list) }) };
}

bool KXPresentUnreadablePartsOfDocument(KXDocument* document)
{
    if (!document) return false;
    plat::Ref<KXDocument> keep(document);
    const std::vector<KXUnreadablePart> parts = document->unreadableParts();
    if (parts.empty()) return false;
    // The stack by its name, as the other alerts about a stack name it: without the extension.
    std::string name = document->displayName();
    if (plat::filepath::extension(name) == "stack") name = plat::filepath::deletingExtension(name);
    const KXUnreadablePartsAlertTexts texts = KXUnreadablePartsAlertTextsFor(name, parts);
    plat::Error error(KXSpecificErrorDomain, KXUnreadablePartsErrorCode, texts.message);
    error.userInfo.set(KXLocalizedRecoverySuggestionErrorKey, plat::Value(texts.informative));
    if (!document->filePath().empty()) error.userInfo.set(KXFilePathErrorKey, plat::Value(document->filePath()));
    plat::Window* window = nullptr;
    if (KXMainWindowController* controller = document->mainWindowController();
        controller && controller->isWindowLoaded())
        window = controller->window();
    KXErrorManager::sharedErrorManager()->presentErrorWithOutcome(KXError::errorWithError(error).get(), window);
    return true;
}
