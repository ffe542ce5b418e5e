/*
 * Builds the tablet package in memory from the model's XML elements and the media they use. A
 * package starts by dropping the old media list UID, then a new context is made and handed to each
 * writer in turn. Writing the cards fills that context, and the stack's element and the media list
 * draw on it afterwards, so the order of the writers matters. The media list UID ties the
 * reference in "document.xml" to the list in "media.xml", and so must stay the same while both are
 * written.
 */
#include "deckcore/document/KXiPadExporter.h"

#include "deckcore/document/KXDocument.h"
#include "deckcore/document/KXiPadExporterHelper.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXDocumentVersions.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/util/coding/KXXMLElementText.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <cstdio>
#include <set>

QUOR_DEFINE_CLASS(KXiPadExporter, "KXiPadExporter")

namespace {

std::string lowercased(std::string text)
{
    // The character is taken as unsigned because tolower is undefined for negative values, which
    // bytes above 127 can be in a plain char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

plat::Ref<plat::FileWrapper> XMLFile(const KXXMLElement& root)
{
    return plat::FileWrapper::regularFileWithContents(plat::Data(std::string_view(KXXMLTextFromElement(root))));
}

// Adds `child` to `folder` under `name`; the name the folder keeps it under, empty when refused.
std::string addNamed(plat::FileWrapper* folder, const plat::Ref<plat::FileWrapper>& child, const std::string& name)
{
    child->setPreferredFilename(name);
    return folder->addFileWrapper(child);
}

// An item's name made one plain file name: its last path component ("/" and "\" both separate,
// since zip readers take either), with NUL bytes dropped; empty for a name that names no file.
std::string plainMediaName(const std::string& name)
{
    // For "a/b\c.mov" the last separator is the backslash, which leaves "c.mov"; a name that ends
    // in a separator leaves nothing.
    const size_t slash = name.find_last_of("/\\");
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    last.erase(std::remove(last.begin(), last.end(), '\0'), last.end());
    // Tested after the NUL bytes are gone, so that two dots with a NUL between them are caught as
    // well.
    if (last == "." || last == "..") return {};
    return last;
}

bool hasExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    // The dot needs something on both sides: "clip.mov" passes, while ".mov" and "clip." count as
    // having no extension.
    return dot != std::string::npos && dot > 0 && dot + 1 < name.size();
}

// The UID texts of the items an earlier package's "Resources" keeps under another name than the
// file's own: key -> UID, read from "MediaAccessor/<key>.plist".
std::map<std::string, std::string> renamedResources(plat::FileWrapper* resFolder)
{
    std::map<std::string, std::string> byUID;
    if (!resFolder || !resFolder->isDirectory()) return byUID;
    plat::FileWrapper* accessor = resFolder->fileWrapperNamed("MediaAccessor");
    for (const auto& [key, wrapper] : resFolder->fileWrappers()) {
        // An entry whose key equals its preferred name was not renamed and needs no mapping.
        // Entries with a missing or malformed plist are skipped too, and their media fall back on
        // their own names.
        if (!wrapper || wrapper->preferredFilename() == key || !accessor || !accessor->isDirectory()) continue;
        plat::FileWrapper* plist = accessor->fileWrapperNamed(key + ".plist");
        if (!plist || !plist->isRegularFile()) continue;
        plat::Value stored = plat::PropertyList::read(plist->regularFileContents());
        if (!stored.isDictionary()) continue;
        const plat::Value* uid = stored.asDictionary().find("uid");
        const plat::Value* text = uid && uid->isDictionary() ? uid->asDictionary().find("stringValue") : nullptr;
        if (text && text->isString()) byUID[text->asString()] = key;
    }
    return byUID;
}

} // namespace

// MARK: The package

KXUID* KXiPadExporter::mediaXMLElementUID()
{
    // Made on demand, so the document and the media list get the same UID whichever of them asks
    // first.
    if (!mediaXMLElementUID_) mediaXMLElementUID_ = KXUID::UID();
    return mediaXMLElementUID_.get();
}

void KXiPadExporter::terminateExport()
{
    // The flag belongs to the context of one export. A call made before an export starts does not
    // reach it, since the export makes its own context.
    if (context_) context_->setShouldTerminateExport(true);
}

plat::Ref<KXZipWrapper> KXiPadExporter::fileWrapperForDocument(KXDocument* document)
{
    mediaXMLElementUID_ = nullptr;
    plat::Ref<KXZipDirectoryWrapper> contents = contentsWrapperForDocumentWithResFolder(document, nullptr);
    if (!contents) return nullptr;
    return KXZipWrapper::zipWrapperWithFileWrappers({ { "Contents", contents } });
}

plat::Ref<KXZipDirectoryWrapper> KXiPadExporter::contentsWrapperForDocumentWithResFolder(
    KXDocument* document, plat::FileWrapper* resFolder)
{
    if (!document || !document->stack()) return nullptr;
    plat::AutoreleasePool pool;
    context_ = plat::make<KXiPadExportContext>();
    context_->setDocument(document);
    // A second reference keeps this context alive to the end of the method even if the member is
    // replaced meanwhile.
    plat::Ref<KXiPadExportContext> context = context_;

    // Cards first: their objects record the group prototypes and the media the stack's element and
    // the media list then find.
    std::map<std::string, plat::Ref<plat::FileWrapper>> entries = cardWrappersWithContext(context.get());
    if (plat::Ref<plat::FileWrapper> documentFile = documentWrapperWithContext(context.get()))
        entries["document.xml"] = documentFile;
    for (auto& [name, wrapper] : resourcesWrappersWithContextWithResFolder(context.get(), resFolder))
        entries[name] = wrapper;
    entries["Info.plist"] = infoPlistWrapper();

    plat::Ref<KXZipDirectoryWrapper> contents = KXZipDirectoryWrapper::directoryWrapper("Contents");
    for (auto& [name, wrapper] : entries)
        if (wrapper && addNamed(contents.get(), wrapper, name) != name) {
            std::fprintf(stderr, "KXiPadExporter: the package cannot hold \"%s\"\n", name.c_str());
            return nullptr;
        }
    return contents;
}

std::map<std::string, plat::Ref<plat::FileWrapper>> KXiPadExporter::cardWrappersWithContext(
    KXiPadExportContext* context)
{
    std::map<std::string, plat::Ref<plat::FileWrapper>> cards;
    auto* document = context ? dynamic_cast<KXDocument*>(context->document()) : nullptr;
    KXStack* stack = document ? document->stack() : nullptr;
    if (!stack) return cards;
    for (const plat::Ref<KXNode>& child : stack->quorChildren()) {
        auto* card = plat::objectCast<KXCard>(child.get());
        if (!card) continue;
        // A pool for each card releases its temporary objects before the next one is written, so
        // they do not pile up over a large stack.
        plat::AutoreleasePool pool;
        cards[KXiPadExporterHelper::filenameForCard(card)] = XMLFile(card->XMLElementRepresentationInContext(context));
    }
    return cards;
}

plat::Ref<plat::FileWrapper> KXiPadExporter::documentWrapperWithContext(KXiPadExportContext* context)
{
    auto* document = context ? dynamic_cast<KXDocument*>(context->document()) : nullptr;
    KXStack* stack = document ? document->stack() : nullptr;
    if (!stack) return nullptr;
    KXXMLElement root { "document", {}, {} };
    root.setAttribute("uid", KXUID::UID()->stringValue());
    root.setAttribute("version", kPackageVersion);
    root.setAttribute("revision", "0");
    root.children.push_back(stack->XMLElementRepresentationInContext(context));
    KXXMLElement reference { "resourceref", {}, {} };
    reference.setAttribute("refId", mediaXMLElementUID()->stringValue());
    reference.setAttribute("target", "media.xml");
    root.children.push_back(std::move(reference));
    return XMLFile(root);
}

std::map<std::string, plat::Ref<plat::FileWrapper>> KXiPadExporter::resourcesWrappersWithContextWithResFolder(
    KXiPadExportContext* context, plat::FileWrapper* resFolder)
{
    KXXMLElement list { "resource", {}, {} };
    list.setAttribute("uid", mediaXMLElementUID()->stringValue());
    plat::Ref<KXZipDirectoryWrapper> resources = KXZipDirectoryWrapper::directoryWrapper("Resources");
    const std::map<std::string, std::string> renamed = renamedResources(resFolder);
    std::set<std::string> handled;

    // The conditional yields a copy of the list, so media added to the context while files are
    // being made neither disturb this loop nor appear in this list.
    for (const plat::Ref<KXNewMedia>& media : context ? context->media() : std::vector<plat::Ref<KXNewMedia>>()) {
        KXUID* uid = media ? media->mediaUID() : nullptr;
        if (!uid) continue;
        const std::string uidText = uid->stringValue();
        // The first item with a given UID wins; later ones are dropped so that the list never
        // holds the same UID twice.
        if (!handled.insert(uidText).second) continue;
        plat::Ref<plat::FileWrapper> file = media->fileWrapper();
        if (!file) {
            std::fprintf(stderr, "KXiPadExporter: media %s has no file; it is left out\n", uidText.c_str());
            continue;
        }

        const std::string mediaName = lowercased(media->mediaName().value_or(std::string()));
        auto mapped = renamed.find(uidText);
        // The name from the earlier package takes precedence, so that the lookup in `resFolder`
        // below can find the file under the key it was kept by.
        const std::string name = plainMediaName(mapped != renamed.end() ? mapped->second : mediaName);
        const std::string type = media->mediaType();
        std::string fileName;
        // With type "mov", the name "clip" becomes "clip.mov" and an empty name becomes
        // "media.mov", while "clip.mp4" keeps the extension it has.
        if (name.empty())
            fileName = type.empty() ? "media" : "media." + type;
        else if (hasExtension(name) || type.empty())
            fileName = name;
        else
            fileName = name + "." + type;

        std::string target;
        // A file the earlier folder already holds is only referred to, and its target has no
        // "iPadStack/" prefix; a newly stored file gets the prefix.
        if (resFolder && resFolder->isDirectory() && resFolder->fileWrapperNamed(fileName)) {
            target = "Resources/" + fileName;
        } else {
            // The folder may keep the file under another name, for instance when two items share
            // one, so the target is built from the name returned and not from the one asked for.
            std::string stored = addNamed(resources.get(), file, fileName);
            if (stored.empty()) {
                std::fprintf(stderr, "KXiPadExporter: media %s cannot be stored as \"%s\"; it is left out\n",
                    uidText.c_str(), fileName.c_str());
                continue;
            }
            target = "iPadStack/Resources/" + stored;
        }

        std::string MIMEType = KXiPadExporterHelper::MIMETypeForExtension(type).value_or(std::string());
        // The lookup uses the lower-cased media name, not the file name chosen above. A video with
        // no converted medium under that key gets the suffix, so "video/mp4" becomes
        // "video/mp4/Compatible".
        if (MIMEType.find("video") != std::string::npos && !(context && context->convertedMediaForKey(mediaName)))
            MIMEType += "/Compatible";

        KXXMLElement item { "mediaItem", {}, {} };
        item.setAttribute("uid", uidText);
        item.setAttribute("mimetype", MIMEType);
        item.setAttribute("target", target);
        list.children.push_back(std::move(item));
    }
    // Both entries are returned even when there are no media, so the reference in "document.xml"
    // still has a list to point to.
    return { { "Resources", resources }, { "media.xml", XMLFile(list) } };
}

plat::Ref<plat::FileWrapper> KXiPadExporter::infoPlistWrapper()
{
    // A version that is not available is written as an empty string, so its key is present all the
    // same.
    plat::Dictionary info {
        { "CompatibilityVersionNumber", plat::Value(kPackageVersion) },
        { KXDocumentVersionKey, plat::Value(KXDocument::currentDocumentVersion().value_or(std::string())) },
        { KXDocumentCompatibilityVersionKey,
            plat::Value(KXDocument::currentDocumentCompatibilityVersion().value_or(std::string())) },
        { KXDocumentCreatorVersionKey, plat::Value(KXDocument::buildVersionString()) },
    };
    return plat::FileWrapper::regularFileWithContents(plat::PropertyList::writeXML(plat::Value(std::move(info))));
}
