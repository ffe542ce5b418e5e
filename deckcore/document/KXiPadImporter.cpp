/*
 * Turns a wrapped package folder into a stack in three steps that build on one another: media are
 * registered, the stack reads its element, then a card is made and read for each "cardref". Paths
 * named by the package go through targetInContents, which splits them and walks down from
 * "Contents". The parsed trees and the media list are locals of the import, and one import context
 * is shared by the stack and its cards. Failures come back as null or an empty optional, so a bad
 * entry costs that entry and not the whole import.
 */
#include "deckcore/document/KXiPadImporter.h"

#include "deckcore/media/KXMediaDataRepresentation.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXiPadImportContext.h"
#include "deckcore/util/coding/KXXMLElementText.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace {

constexpr const char* kExportedRoot = "iPadStack";

void logProblem(const std::string& text) { plat::log("KXiPadImporter: " + text); }

// Splits at each slash and keeps empty pieces: "a//b" gives "a", "", "b", and "" gives one empty
// piece. The result therefore has at least one element, which registerMedia relies on when it
// calls back(). The empty pieces must stay, as lookUp is what refuses them.
std::vector<std::string> pathComponents(const std::string& path)
{
    std::vector<std::string> components;
    size_t start = 0;
    while (true) {
        const size_t slash = path.find('/', start);
        components.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return components;
}

// Walks down from `folder`, starting at component `first`. The check for a folder comes before
// each descent, so a file in the middle of a path ends the walk with null, while the last
// component may be a file or a folder. Callers that need a file test for it themselves.
plat::FileWrapper* lookUp(const std::vector<std::string>& components, size_t first, plat::FileWrapper* folder)
{
    plat::FileWrapper* at = folder;
    for (size_t index = first; index < components.size(); ++index) {
        if (!at || !at->isDirectory()) return nullptr;
        const std::string& name = components[index];
        // Only plain names of the folder: nothing above it, nothing unnamed.
        if (!plat::FileWrapper::isValidChildName(name)) return nullptr;
        at = at->fileWrapperNamed(name);
    }
    return at;
}

// A target of the package inside "Contents": as written, else without the "iPadStack" component
// this system's export puts first (no lookup inside "Contents" finds that one).
plat::FileWrapper* targetInContents(const std::string& target, plat::FileWrapper* contents)
{
    if (target.empty()) return nullptr;
    const std::vector<std::string> components = pathComponents(target);
    if (plat::FileWrapper* found = lookUp(components, 0, contents)) return found;
    // "iPadStack/card0.xml" is looked up as "card0.xml". The size test keeps a bare "iPadStack"
    // from leaving no components, for which lookUp would answer "Contents" itself.
    if (components.size() > 1 && components[0] == kExportedRoot) return lookUp(components, 1, contents);
    return nullptr;
}

// The root element of an XML file of the package; nothing (logged) when it is missing or does not
// parse.
std::optional<KXXMLElement> parseFile(plat::FileWrapper* file, const std::string& target)
{
    if (!file || !file->isRegularFile()) {
        logProblem("the package has no file \"" + target + "\"");
        return std::nullopt;
    }
    // The parser gets a view into these bytes, not a copy, so they must stay alive until it has
    // returned.
    const plat::Data bytes = file->regularFileContents();
    std::string error;
    std::optional<KXXMLElement> root
        = KXXMLElementFromText(std::string_view(reinterpret_cast<const char*>(bytes.bytes()), bytes.size()), &error);
    if (!root) logProblem("\"" + target + "\" cannot be read: " + error);
    return root;
}

// The lower-case text after the last dot: "Photo.PNG" gives "png". A name without a dot, with its
// one dot in front (".hidden") or with a dot at the end gives an empty string.
std::string extensionOf(const std::string& name)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string extension = name.substr(dot + 1);
    // std::tolower is undefined for negative values, which bytes of non-ASCII names can be as
    // plain char; hence the unsigned parameter.
    std::transform(
        extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

// Registers the items of the media list (a registered UID is used as it is) and answers them, so
// that they live until the objects refer to them.
std::vector<plat::Ref<KXNewMedia>> registerMedia(const KXXMLElement& list, plat::FileWrapper* contents)
{
    std::vector<plat::Ref<KXNewMedia>> items;
    KXNewMediaAccessor* accessor = KXNewMediaAccessor::sharedMediaAccessor();
    for (const KXXMLElement& item : list.children) {
        if (item.name != "mediaItem") continue;
        // Drains the temporaries of one item before the next is read, so a long media list does
        // not pile them up. What must last is held by `items`.
        plat::AutoreleasePool pool;
        const std::string* uidText = item.attribute("uid");
        plat::Ref<KXUID> uid = uidText ? KXUID::UIDWithString(*uidText) : nullptr;
        if (!uid) {
            logProblem("a media item without a readable \"uid\" is passed over");
            continue;
        }
        // This comes before the target is looked at, so an item whose UID is registered is
        // accepted even when its file is missing from the package.
        if (plat::Ref<KXNewMedia> registered = accessor->mediaForUID(uid.get())) {
            items.push_back(registered);
            continue;
        }
        const std::string* target = item.attribute("target");
        plat::FileWrapper* file = target ? targetInContents(*target, contents) : nullptr;
        if (!file || !file->isRegularFile()) {
            logProblem("media " + uid->stringValue() + " names no file of the package (\""
                + (target ? *target : std::string()) + "\"); it is passed over");
            continue;
        }
        // `target` is not null here, since `file` could only be found through it. The media is
        // named by the last component: "media/Photo.PNG" gives the name "Photo.PNG" and the type
        // "png".
        const std::string name = pathComponents(*target).back();
        plat::Ref<KXMediaDataRepresentation> representation
            = KXMediaDataRepresentation::initWithDataMediaType(file->regularFileContents(), extensionOf(name));
        if (plat::Ref<KXNewMedia> media
            = KXNewMedia::initWithMediaUIDRepresentationName(uid.get(), representation, name))
            items.push_back(media);
    }
    return items;
}

} // namespace

plat::FileWrapper* KXiPadImporter::fileWrapperAtPathInFileWrapper(const std::string& path, plat::FileWrapper* folder)
{
    if (!folder || !folder->isDirectory() || path.empty()) return nullptr;
    return lookUp(pathComponents(path), 0, folder);
}

plat::Ref<KXStack> KXiPadImporter::importIPadStackFromFileWrapper(
    plat::FileWrapper* package, std::vector<plat::Ref<KXNewMedia>>* keptMedia)
{
    plat::AutoreleasePool pool;
    // A missing "Contents" leaves this null and skips the parsing below. One that is a file goes
    // on to parseFile, where lookUp finds nothing in it; both ways `document` stays empty.
    plat::FileWrapper* contents = package && package->isDirectory() ? package->fileWrapperNamed("Contents") : nullptr;
    if (!contents || !contents->isDirectory()) logProblem("the package has no folder \"Contents\"");
    std::optional<KXXMLElement> document
        = contents ? parseFile(targetInContents("document.xml", contents), "document.xml") : std::nullopt;

    // Holds the items until the function returns, which covers the reading of the stack and its
    // cards below. A missing reference, target or list file just leaves it empty.
    std::vector<plat::Ref<KXNewMedia>> media;
    if (document)
        if (const KXXMLElement* reference = document->firstChild("resourceref"))
            if (const std::string* target = reference->attribute("target"))
                if (std::optional<KXXMLElement> list = parseFile(targetInContents(*target, contents), *target))
                    media = registerMedia(*list, contents);
    // Replaces what the caller's vector held, and does so before the early returns, so the caller
    // gets an empty list rather than an old one when the document cannot be read.
    if (keptMedia) *keptMedia = media;

    // Made even when there is no document, because callers are promised a stack. A plain node
    // stands in when no default stack can be had.
    plat::Ref<KXStack> stack = KXStack::defaultObject<KXStack>();
    if (!stack) stack = KXNode::node<KXStack>();
    if (!document) return stack;

    auto context = plat::make<KXiPadImportContext>();
    context->setStack(stack.get());
    // The tag to look for is asked of the stack itself, so it has to exist before its element can
    // be found.
    const KXXMLElement* stackElement = document->firstChild(stack->XMLElementName());
    if (!stackElement) {
        logProblem("\"document.xml\" holds no stack");
        return stack;
    }
    stack->importFromXMLElementRepresentationInContext(*stackElement, context.get());

    // A card file named by several references is read once.
    std::map<std::string, std::optional<KXXMLElement>> cardFiles;
    // Goes through the children in document order and appends, so the order of the references
    // becomes the order of the cards added here.
    for (const KXXMLElement& reference : stackElement->children) {
        if (reference.name != "cardref") continue;
        plat::AutoreleasePool cardPool;
        // A reference without a target becomes "", which targetInContents answers with null. It
        // still yields a card, with default contents.
        const std::string target = reference.attribute("target") ? *reference.attribute("target") : std::string();
        auto file = cardFiles.find(target);
        // Failed reads are stored too, as empty optionals, so a bad file is logged once however
        // many references name it. Two references to one good file give two separate cards read
        // from the same element.
        if (file == cardFiles.end())
            file = cardFiles.emplace(target, parseFile(targetInContents(target, contents), target)).first;
        plat::Ref<KXCard> card = KXCard::defaultObject<KXCard>();
        if (!card) continue;
        // The card joins the stack before it reads its element, so its parent is already in place
        // during the import.
        stack->addChild(card.get());
        // A card whose file is missing reads an absent element: it keeps its defaults.
        card->importFromXMLElementRepresentationInContext(
            file->second ? *file->second : KXXMLElement { "card", {}, {} }, context.get());
    }
    return stack;
}
