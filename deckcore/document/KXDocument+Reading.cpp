// Reading a stack package into the document, and the version checks of its "Contents.plist"
// against the limits this build declares.
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/document/KXDocumentApplication.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXOldFormatReading.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXNodeStorageRecord.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/errors/KXErrorManager.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/NSBundle+KXBundle.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/PropertyList.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/ui/DocumentController.h"

#include <cctype>
#include <string>
#include <unistd.h>
#include <unordered_map>

namespace {

struct VersionLimits {
    std::optional<std::string> buildVersionOverride;
    std::function<void()> openUpdaterLinkAndQuit;
};

VersionLimits& limits()
{
    static VersionLimits state;
    return state;
}

// Text comparison in which runs of digits compare as numbers ("5.10" after "5.9").
int compareNumerically(const std::string& a, const std::string& b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit((unsigned char)a[i]) && std::isdigit((unsigned char)b[j])) {
            size_t si = i, sj = j;
            while (si < a.size() && a[si] == '0') ++si;
            while (sj < b.size() && b[sj] == '0') ++sj;
            size_t ei = si, ej = sj;
            while (ei < a.size() && std::isdigit((unsigned char)a[ei])) ++ei;
            while (ej < b.size() && std::isdigit((unsigned char)b[ej])) ++ej;
            if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
            int c = a.compare(si, ei - si, b, sj, ej - sj);
            if (c != 0) return c < 0 ? -1 : 1;
            i = ei, j = ej;
            continue;
        }
        if (a[i] != b[j]) return (unsigned char)a[i] < (unsigned char)b[j] ? -1 : 1;
        ++i, ++j;
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

std::string alertsText(const std::string& key)
{
    std::string text
        = KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(key, "", "Alerts");
    return text.empty() ? key : text;
}

// The first "%@" of the format replaced by `first`, the second by `second`.
std::string format2(std::string format, const std::string& first, const std::string& second)
{
    std::string out;
    int used = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '@' && used < 2) {
            out += used++ == 0 ? first : second;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

std::optional<std::string> stringValue(const plat::Dictionary& dictionary, const char* key)
{
    const plat::Value* value = dictionary.find(key);
    if (!value || !value->isString()) return std::nullopt;
    return value->asString();
}

// What a part that could not be read was called in its file, when the file held a dictionary: a
// card's title, an object's name (in its node data, as the object keeps it).
std::string storedNameOfUnreadPart(const plat::Error& problem, bool isCard)
{
    const plat::Value* stored = problem.userInfo.find(KXUnreadEntryStoredDictionaryKey);
    if (!stored || !stored->isDictionary()) return {};
    const plat::Dictionary& dictionary = stored->asDictionary();
    std::optional<std::string> name;
    if (isCard)
        name = stringValue(dictionary, "_title");
    else if (const plat::Value* data = dictionary.find(KXLocalNodeDataKey); data && data->isDictionary())
        name = stringValue(data->asDictionary(), "name");
    return name.value_or(std::string());
}

// The parts of `node`'s folder that gave no node, in the order of their names.
void addUnreadableParts(
    KXNode* node, bool areCards, const std::string& cardTitle, size_t cardNumber, std::vector<KXUnreadablePart>& parts)
{
    const KXNodeStorageRecord* record = node->storageRecordIfPresent();
    if (!record) return;
    for (const plat::Error& problem : record->problems) {
        const plat::Value* entry = problem.userInfo.find(KXUnreadEntryNameKey);
        if (!entry || !entry->isString()) continue; // a child that was read (placed last, say)
        KXUnreadablePart part;
        part.isCard = areCards;
        part.storedName = storedNameOfUnreadPart(problem, areCards);
        part.fileName = entry->asString();
        part.cardTitle = cardTitle;
        part.cardNumber = cardNumber;
        part.problem = problem;
        parts.push_back(std::move(part));
    }
}

// The parts below an object or a card that could not be read, the node's own first, loading
// what was not loaded yet.
void addUnreadablePartsBelow(
    KXNode* node, const std::string& cardTitle, size_t cardNumber, std::vector<KXUnreadablePart>& parts)
{
    if (node->isLeaf()) return;
    const KXNode::NodeArray children = node->quorChildren();
    addUnreadableParts(node, false, cardTitle, cardNumber, parts);
    for (const plat::Ref<KXNode>& child : children) addUnreadablePartsBelow(child.get(), cardTitle, cardNumber, parts);
}

} // namespace

// MARK: Limits

std::optional<std::string> KXDocument::currentDocumentVersion() { return KXCurrentDocumentVersion(); }
std::optional<std::string> KXDocument::currentDocumentCompatibilityVersion()
{
    return KXCurrentDocumentCompatibilityVersion();
}
std::optional<std::string> KXDocument::minDocumentVersion() { return KXMinDocumentVersion(); }
std::optional<std::string> KXDocument::maxDocumentCompatibilityVersion() { return KXMaxDocumentCompatibilityVersion(); }

void KXDocument::setDocumentTypeDeclarationOverride(std::optional<plat::Value> declarations)
{
    KXSetDocumentTypeDeclarationOverride(std::move(declarations));
}

std::string KXDocument::buildVersionString()
{
    if (limits().buildVersionOverride) return *limits().buildVersionOverride;
    plat::Value version = KXExecutableResourceProvider::sharedInstance()->objectForInfoDictionaryKey("CFBundleVersion");
    if (!version.isString()) version = DeckcoreID::infoDictionary()["CFBundleVersion"];
    return KX_buildVersionOfValue(version).value_or(std::string());
}

void KXDocument::setBuildVersionStringOverride(std::optional<std::string> version)
{
    limits().buildVersionOverride = std::move(version);
}

bool KXDocument::ignoreVersioning()
{
    auto* application = plat::query<KXDocumentApplication>(plat::DocumentController::sharedDocumentController());
    return application ? application->ignoreVersioning() : true;
}

void KXDocument::setIgnoreVersioning(bool flag)
{
    if (auto* application = plat::query<KXDocumentApplication>(plat::DocumentController::sharedDocumentController()))
        application->setIgnoreVersioning(flag);
}

void KXDocument::setOpenUpdaterLinkAndQuit(std::function<void()> action)
{
    limits().openUpdaterLinkAndQuit = std::move(action);
}

std::optional<std::string> KXDocument::documentVersion() const
{
    return stringValue(attributes(), KXDocumentVersionKey);
}

std::string KXDocument::documentCompatibilityVersion() const
{
    if (auto stored = stringValue(attributes(), KXDocumentCompatibilityVersionKey)) return *stored;
    return currentDocumentCompatibilityVersion().value_or(std::string());
}

std::string KXDocument::documentCreatorVersion() const
{
    if (auto stored = stringValue(attributes(), KXDocumentCreatorVersionKey)) return *stored;
    return buildVersionString();
}

// MARK: Entries

bool KXDocument::readFromURL(const std::string& path, const std::string& type, plat::Error* error)
{
    setLoading(true);
    isNewAndNotChanged_ = false;
    bool ok = false;
    if (path.empty()) {
        // Not a file: nothing to read, and nothing to say.
    } else if (::access(path.c_str(), R_OK) != 0) {
        if (error) *error = KXError::fileErrorWithKXCodeFilePath(257, path)->error();
    } else if (type == KXNativeDocumentType) {
        ok = readOldFormatStack(path, error);
    } else {
        setTypeOfAcceptedFile(type);
        setResourcesWrapper(nullptr);
        setFileNameSource(path);
        if (type == KXKeynoteDocumentType) updateChangeCount(ChangeDone);
        ok = KXDocumentUndoWorkaround::readFromURL(path, type, error);
    }
    setLoading(false);
    return ok;
}

// A stack of the older single-file format, imported into a fresh stack by the reader the import
// registered; without one (a program built without it) the file is refused as unreadable.
bool KXDocument::readOldFormatStack(const std::string& path, plat::Error* error)
{
    const KXOldFormatReader& reader = KXRegisteredOldFormatReader();
    if (!reader) {
        if (error) *error = KXError::fileErrorWithKXCodeFilePath(20520, path)->error();
        return false;
    }
    plat::Ref<KXStack> fresh = createDefaultStack();
    setStack(fresh.get());
    KXOldFormatReading reading;
    reading.stack = fresh.get();
    reading.path = path;
    reading.suppressAlerts = suppressAlerts();
    reading.undoManager = undoManager();
    reading.setOpenWarning = [this](const plat::Error& warning) { openWarning_ = warning; };
    const bool ok = reader(reading, error);
    isCanceledByUser_ = reading.isCanceledByUser;
    return ok;
}

bool KXDocument::quorReadFromFileWrapper(plat::FileWrapper& wrapper, const std::string& type, plat::Error* error)
{
    if (error) *error = plat::Error();
    isNewAndNotChanged_ = false;
    bool ok = (type == KXDocumentType || type == KXWebDocumentType)
        && KXErrorManager::isCorrectDocumentFileWrapper(&wrapper);
    if (ok) {
        // "Version.plist" is never read; the attributes come first, as the check may refuse the
        // package before anything else of it is taken.
        std::map<std::string, plat::Ref<plat::FileWrapper>> entries = wrapper.fileWrappers();
        entries.erase("Version.plist");
        for (const char* name : { "Contents.plist", "Contents.stack" }) {
            auto found = entries.find(name);
            if (found == entries.end()) continue;
            ok = loadProjectAttributesWrapper(*found->second, error);
            if (!ok) break;
            entries.erase(found);
        }
        if (ok) {
            auto contents = entries.find("Contents");
            if (contents != entries.end()) ok = loadContentsWrapper(*contents->second, error);
        }
    }
    if (!ok && error && error->domain.empty())
        *error
            = KXError::fileErrorWithKXCodeFilePath(20520, filePath().empty() ? fileNameSource() : filePath())->error();
    return ok;
}

bool KXDocument::loadProjectAttributesWrapper(plat::FileWrapper& wrapper, plat::Error* error)
{
    if (!wrapper.isRegularFile()) return false;
    plat::Value plist = plat::PropertyList::read(wrapper.regularFileContents());
    if (!plist.isDictionary()) return false;
    const plat::Dictionary& dictionary = plist.asDictionary();
    std::optional<std::string> version = stringValue(dictionary, KXDocumentVersionKey);
    std::optional<std::string> compatibility = stringValue(dictionary, KXDocumentCompatibilityVersionKey);
    std::optional<std::string> creator = stringValue(dictionary, KXDocumentCreatorVersionKey);
    if (!dictionary.contains(KXDocumentVersionKey)) {
        std::optional<std::string> editor = stringValue(dictionary, KXEditorVersionKey);
        version = compatibility = creator = editor;
    }
    if (!checkDocumentVersion(version, compatibility, creator, error)) return false;
    setAttributes(dictionary);
    return true;
}

bool KXDocument::checkDocumentVersion(const std::optional<std::string>& versionIn,
    const std::optional<std::string>& compatibilityIn, const std::optional<std::string>& creator, plat::Error* error)
{
    if (ignoreVersioning()) return true;
    const std::string max = maxDocumentCompatibilityVersion().value_or("0");
    const std::string min = minDocumentVersion().value_or("0");
    const std::string build = buildVersionString();
    const std::string version = versionIn.value_or("0");
    const std::string compatibility = compatibilityIn.value_or("0");

    int64_t code = 0;
    std::string description, suggestion;
    plat::Array options;
    if (compareNumerically(version, min) < 0) {
        code = 20519;
        description = alertsText("The document format is too old");
        suggestion = format2(alertsText("The document was created using %@ version of Quorvane. The format is very old "
                                        "and not supported any more. Please open the document in %@ version of "
                                        "Quorvane, resave it and then open again by current application."),
            creator.value_or("0"), min);
        options = { plat::Value(alertsText("Close")) };
    } else if (compareNumerically(compatibility, max) > 0) {
        code = 20522;
        description = alertsText("This stack was created in a newer version of Quorvane");
        suggestion = format2(
            alertsText("This stack was created using a newer (%@) version of Quorvane. Your version of Quorvane (%@) "
                       "does not support certain features which may (or may not) have been used in this stack.\n\nYou "
                       "can either update your copy of Quorvane now, or try opening the stack, although some "
                       "features may not function as expected."),
            creator.value_or("0"), build);
        options = { plat::Value(alertsText("Open It Anyway")), plat::Value(alertsText("Update Now")) };
    } else {
        return true;
    }
    if (error) {
        plat::Error made(KXCompatibilityErrorDomain, code, description);
        made.userInfo.set(plat::LocalizedRecoverySuggestionKey, plat::Value(suggestion));
        made.userInfo.set(plat::LocalizedRecoveryOptionsKey, plat::Value(options));
        made.userInfo.set(KXCompatibilityDocumentVersionKey, plat::Value(versionIn.value_or("0")));
        made.userInfo.set(KXCompatibilityMaxVersionKey, plat::Value(maxDocumentCompatibilityVersion().value_or("0")));
        made.userInfo.set(plat::RecoveryAttempterKey, plat::Value(static_cast<const plat::Object*>(this)));
        *error = std::move(made);
    }
    return false;
}

bool KXDocument::loadContentsWrapper(plat::FileWrapper& wrapper, plat::Error* error)
{
    bool ok = loadResourcesWrapper(wrapper.fileWrapperNamed("Resources"), error);
    bool foundStack = false;
    if (ok) {
        for (const auto& [name, entry] : wrapper.fileWrappers()) {
            if (plat::filepath::extension(name) != "kxstack") continue;
            foundStack = true;
            ok = loadStackWrapper(*entry, error);
            if (!ok) break;
        }
    }
    if (ok && !foundStack) {
        ok = false;
        if (error)
            *error = KXError::fileErrorWithKXCodeFilePath(259, filePath().empty() ? fileNameSource() : filePath())
                         ->error();
    }
    if (plat::FileWrapper* quicklook = wrapper.fileWrapperNamed("quicklook")) loadCardPreviewImagesWrapper(*quicklook);
    return ok;
}

bool KXDocument::loadResourcesWrapper(plat::FileWrapper* wrapper, plat::Error*)
{
    if (wrapper) setResourcesWrapper(wrapper);
    return true;
}

plat::Ref<KXStack> KXDocument::createStackNodeWithWrapper(plat::FileWrapper& wrapper, plat::Error* error)
{
    plat::Ref<KXNode> node = KXNode::rootNodeWithFileWrapperExplicitNodeDataProviderError(
        KXStack::classObject(), &wrapper, nullptr, error);
    return plat::Ref<KXStack>(plat::objectCast<KXStack>(node.get()));
}

bool KXDocument::loadStackWrapper(plat::FileWrapper& wrapper, plat::Error* error)
{
    plat::Error reading;
    plat::Ref<KXStack> read = createStackNodeWithWrapper(wrapper, &reading);
    if (read) {
        setStack(read.get());
    } else if (error && error->domain.empty()) {
        const std::string path = filePath().empty() ? fileNameSource() : filePath();
        *error = KXError::fileErrorWithKXCodeFilePath(20002, path)->error();
    }
    return existingStack() != nullptr && read;
}

void KXDocument::loadCardPreviewImagesWrapper(plat::FileWrapper& wrapper)
{
    plat::FileWrapper* info = wrapper.fileWrapperNamed("Info.plist");
    if (!info) info = wrapper.fileWrapperNamed("info.plist");
    if (!info || !info->isRegularFile() || !existingStack()) return;
    plat::Value plist = plat::PropertyList::read(info->regularFileContents());
    if (!plist.isDictionary()) return;
    const plat::Value& cards = plist.asDictionary()["cards"];
    if (!cards.isArray()) return;
    auto image = [&](const plat::Dictionary& card, const char* key) -> plat::Ref<plat::BitmapImageRep> {
        const plat::Value* name = card.find(key);
        if (!name || !name->isString()) return nullptr;
        plat::FileWrapper* file = wrapper.fileWrapperNamed(name->asString());
        if (!file || !file->isRegularFile()) return nullptr;
        return plat::BitmapImageRep::createWithData(file->regularFileContents());
    };
    // The stack's children by UID text, the first of each kept as a search would find it: asking
    // the stack once per listed card walked every card for every preview.
    std::unordered_map<std::string, KXNode*> childrenByUID;
    for (const plat::Ref<KXNode>& child : existingStack()->children())
        if (auto* attributes = plat::query<KXObjectAttributes>(child.get()))
            if (KXUID* childUID = attributes->quorUID())
                childrenByUID.try_emplace(childUID->stringValue(), child.get());
    for (const plat::Value& entry : cards.asArray()) {
        if (!entry.isDictionary()) continue;
        const plat::Dictionary& card = entry.asDictionary();
        plat::Ref<KXUID> uid = KXUID::UIDWithString(card["uid"].asString());
        if (!uid) continue;
        auto child = childrenByUID.find(uid->stringValue());
        auto* found = child == childrenByUID.end() ? nullptr : plat::objectCast<KXCard>(child->second);
        if (!found) continue;
        setThumbnailImageForCard(image(card, "thumbnail").get(), found);
        setPreviewImageForCard(image(card, "preview").get(), found);
    }
}

bool KXDocument::revertToContentsOfURL(const std::string& path, const std::string& type, plat::Error* error)
{
    if (error) *error = plat::Error();
    // The run context does not follow the reverted contents' changes as the presentation's.
    plat::Ref<KXActionExecutionContext> context(isInPlayerMode() ? actionExecutionContext_ : nullptr);
    const bool wasActive = context && context->isActive();
    if (wasActive) context->deactivate();
    bool ok = KXDocumentUndoWorkaround::revertToContentsOfURL(path, type, error);
    if (ok && existingStack() && existingStack()->quorCount() > 0)
        setCurrentCard(plat::objectCast<KXCard>(existingStack()->quorChildAtIndex(0)));
    if (wasActive) context->activate();
    return ok;
}

// MARK: Parts that could not be read

std::vector<KXUnreadablePart> KXDocument::unreadableParts()
{
    std::vector<KXUnreadablePart> parts;
    plat::Ref<KXStack> root(existingStack());
    if (!root) return parts;
    const KXNode::NodeArray cards = root->quorChildren();
    addUnreadableParts(root.get(), true, {}, 0, parts);
    for (size_t i = 0; i < cards.size(); ++i) {
        auto* card = plat::objectCast<KXCard>(cards[i].get());
        addUnreadablePartsBelow(cards[i].get(), card ? card->quorTitle() : std::string(), i + 1, parts);
    }
    return parts;
}

// MARK: Recovery

bool KXDocument::attemptRecoveryFromError(const plat::Error& error, size_t optionIndex)
{
    if (error.domain != KXCompatibilityErrorDomain) return true;
    if (error.code == 20522) {
        if (optionIndex == 0) return reopenDocumentIgnoringVersioning();
        if (limits().openUpdaterLinkAndQuit) limits().openUpdaterLinkAndQuit();
        return true;
    }
    return true;
}

bool KXDocument::reopenDocumentIgnoringVersioning()
{
    plat::Ref<KXDocument> keep(this);
    const bool remembered = ignoreVersioning();
    setIgnoreVersioning(true);
    plat::DocumentController* controller = plat::DocumentController::sharedDocumentController();
    plat::Error error;
    plat::Ref<plat::Document> opened;
    // Restored whatever opening does, failure and exceptions included.
    struct Restore {
        bool flag;
        ~Restore() { KXDocument::setIgnoreVersioning(flag); }
    } restore { remembered };
    const std::string path = filePath().empty() ? fileNameSource() : filePath();
    if (!path.empty())
        opened = controller->openDocumentWithContentsOfURL(path, true, &error);
    else
        opened = controller->openUntitledDocumentAndDisplay(true, &error);
    return !opened;
}
