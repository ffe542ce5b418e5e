/*
 * Offers copied objects or cards to a pasteboard under several types and makes the data for a type
 * when the pasteboard asks for it. One of the init methods stores the serialized dictionaries and
 * media UIDs, declareTypesForPasteboard announces what can be had, and
 * pasteboardProvideDataForType later picks the method that builds the requested form. Nodes are
 * rebuilt from the dictionaries only on the main thread. The styled text, plain text, picture and
 * temporary PNG are each kept once made, under mutex_, so that further requests reuse them. The
 * PNG and its folder last until the provider is destroyed.
 */
#include "deckcore/player/KXPasteboardDataProvider.h"

#include "deckcore/media/KXMediaLoader.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXShadowAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTextAttributes.h"
#include "deckcore/model/KXTextObjectAttributes.h"
#include "deckcore/node/KXGenericNodeSupport.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXObjectAttributes.h"
#include "deckcore/render/KXUserObjectInPlayerPreviewView.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/graphics/NSImage+KXImageRepresentation.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/FileSystem.h"
#include "platform/foundation/Thread.h"
#include "platform/runtime/Format.h"
#include "platform/text/AttributedString.h"
#include "platform/text/RTF.h"
#include "platform/ui/TextView.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <unistd.h>

QUOR_DEFINE_CLASS(KXPasteboardDataProvider, "KXPasteboardDataProvider")

namespace {

// The longest file name the PNG takes, in bytes (".png" included), under the usual limit of 255.
constexpr size_t kLongestFileName = 255;

// Null UIDs are left out, so the array can be shorter than the list it comes from.
plat::Array codingForms(const KXPasteboardDataProvider::UIDs& uids)
{
    plat::Array forms;
    for (const auto& uid : uids)
        if (uid) forms.push_back(extraDictionaryRepresentation(uid.get()));
    return forms;
}

// Null stands for anything unreadable, a value that is no dictionary as well as an exception from
// the node code. Callers therefore lose just that one object: imageForObjects still draws the
// others.
plat::Ref<KXNode> nodeOfDictionary(const plat::Value& dictionary)
{
    if (!dictionary.isDictionary()) return nullptr;
    try {
        return KXNode::nodeWithDictionary(KXNode::classObject(), dictionary);
    } catch (...) {
        plat::log("Pasteboard: a copied object could not be read back.");
        return nullptr;
    }
}

// Makes a value on the main thread, where nodes and views live: another thread hands the whole
// maker over and waits, holding no lock of the provider meanwhile (the main thread takes it).
template <class T, class Maker> T madeOnMainThread(Maker maker)
{
    T value {};
    // The true makes this call wait until the maker has run, which is what allows the lambda to
    // write to a local variable by reference.
    plat::Thread::performOnMainThread([&] { value = maker(); }, true);
    return value;
}

// A plain file name of the drag name: no "/" or NUL, at most kLongestFileName bytes with ".png",
// cut at a character boundary.
std::string fileNameOfDragName(const std::string& dragName)
{
    std::string name = dragName;
    for (char& c : name)
        if (c == '/' || c == '\0') c = '-';
    if (name.empty()) name = "Objects";
    // With ".png" taken off, 251 bytes remain. For a name of 100 three-byte characters (300
    // bytes), cut starts at 251, inside the character that begins at 249, and steps back to 249;
    // the result is 253 bytes long with the ending. A shorter name such as "a/b" just becomes
    // "a-b.png".
    const size_t room = kLongestFileName - 4;
    if (name.size() > room) {
        size_t cut = room;
        while (cut > 0 && (uint8_t(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name + ".png";
}

} // namespace

// MARK: - Creation

plat::Ref<KXPasteboardDataProvider> KXPasteboardDataProvider::initWithMediaUIDs(const UIDs& mediaUIDs)
{
    auto provider = plat::make<KXPasteboardDataProvider>();
    std::set<std::string> seen;
    for (const auto& uid : mediaUIDs) {
        // Null UIDs are dropped, and so are repeats, compared by their string value; the order of
        // first appearance stays.
        if (!uid || !seen.insert(uid->stringValue()).second) continue;
        // The UID is kept even when no media item is found for it, so medias_ may be shorter than
        // mediaUIDs_ and the two must not be matched by index.
        provider->mediaUIDs_.push_back(uid);
        if (plat::Ref<KXNewMedia> media = KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid.get()))
            provider->medias_.push_back(media);
    }
    return provider;
}

plat::Ref<KXPasteboardDataProvider> KXPasteboardDataProvider::initWithObjects(std::vector<plat::Value> objects,
    const UIDs& mediaUIDs, std::optional<std::string> dragName, std::optional<UIDs> groupUIDs,
    std::optional<UIDs> unrefreshingUIDs)
{
    // A missing drag name means no provider at all, while an empty one is accepted and later gives
    // the file name "Objects.png".
    if (!dragName) return nullptr;
    plat::Ref<KXPasteboardDataProvider> provider = initWithMediaUIDs(mediaUIDs);
    provider->objects_ = std::move(objects);
    provider->dragName_ = std::move(dragName);
    provider->groupUIDs_ = std::move(groupUIDs);
    provider->unrefreshingUIDs_ = std::move(unrefreshingUIDs);
    return provider;
}

plat::Ref<KXPasteboardDataProvider> KXPasteboardDataProvider::initWithCards(std::vector<plat::Value> cards,
    const UIDs& mediaUIDs, plat::PlatformImage* cardImage, std::optional<UIDs> groupUIDs,
    std::optional<UIDs> unrefreshingUIDs)
{
    plat::Ref<KXPasteboardDataProvider> provider = initWithMediaUIDs(mediaUIDs);
    provider->cards_ = std::move(cards);
    // The image may be null; pasteboardTypes then declares no TIFF type for the cards.
    provider->cardImage_ = plat::Ref<plat::PlatformImage>(cardImage);
    provider->groupUIDs_ = std::move(groupUIDs);
    provider->unrefreshingUIDs_ = std::move(unrefreshingUIDs);
    return provider;
}

KXPasteboardDataProvider::~KXPasteboardDataProvider()
{
    // The file has to go before the folder, since rmdir removes only an empty one. Both paths are
    // still empty when no picture file was ever asked for.
    if (!tempFilePath_.empty()) ::unlink(tempFilePath_.c_str());
    if (!tempFolder_.empty()) ::rmdir(tempFolder_.c_str());
}

// MARK: - Types

const char* KXPasteboardDataProvider::mediaInfoPasteboardTypePrefix() { return KXMediaInfoPasteboardTypePrefix; }

std::string KXPasteboardDataProvider::mediaInfoPasteboardTypeForUID(const std::string& uid)
{
    // An empty UID gives an empty type and not the bare prefix, which would name no media item.
    if (uid.empty()) return {};
    return mediaInfoPasteboardTypePrefix() + uid;
}

std::vector<std::string> KXPasteboardDataProvider::pasteboardTypes()
{
    std::vector<std::string> types;
    if (hasObjects()) {
        types.insert(types.end(), { KXObjectsPasteboardType, KXEditorPasteboardType, plat::FilenamesPasteboardType });
        const bool one = objects_.size() == 1;
        // Whether the object has styled text must be known before the types are declared, so a
        // single object is already read back into a node here. One object with styled text offers
        // plain text and RTF but no TIFF, one without it offers TIFF and plain text, and several
        // objects offer TIFF only, each time beside the three types above.
        const bool styled = one && arrtibutedStringForObject();
        if (!styled) types.emplace_back(plat::TIFFPasteboardType);
        if (one) types.emplace_back(plat::StringPasteboardType);
        if (styled) types.emplace_back(plat::RTFPasteboardType);
    }
    if (hasCards()) {
        types.emplace_back(KXCardPasteboardType);
        if (cardImage_) types.emplace_back(plat::TIFFPasteboardType);
    }
    for (const auto& uid : mediaUIDs_) types.push_back(mediaInfoPasteboardTypeForUID(uid->stringValue()));
    return types;
}

bool KXPasteboardDataProvider::declareTypesForPasteboard(plat::Pasteboard* pasteboard)
{
    if (!pasteboard) return false;
    // No data is written here. The provider names itself as the owner, and the contents follow
    // through pasteboardProvideDataForType.
    pasteboard->declareTypes(pasteboardTypes(), plat::Ref<plat::PasteboardOwner>(this));
    return true;
}

void KXPasteboardDataProvider::removeTypesFromPasteboard(plat::Pasteboard* pasteboard)
{
    if (!pasteboard) return;
    // The same types are declared again, but without an owner, so this provider is no longer named
    // as the one that supplies their data.
    pasteboard->declareTypes(pasteboardTypes());
}

plat::Value KXPasteboardDataProvider::cardsPropertyList() const
{
    if (!hasCards()) return {};
    plat::Dictionary dictionary;
    dictionary.set(KXSerializedCardsKey, plat::Value(plat::Array(cards_.begin(), cards_.end())));
    dictionary.set(KXSerializedCardsMediaUIDsKey, plat::Value(codingForms(mediaUIDs_)));
    // A set not given ends the dictionary.
    if (groupUIDs_) {
        // The unrefreshing UIDs are written only inside this branch, so without group UIDs they
        // are left out even when they were given. A set that is given but empty still writes its
        // key, with an empty array.
        dictionary.set(KXSerializedGroupObjectsUIDsKey, plat::Value(codingForms(*groupUIDs_)));
        if (unrefreshingUIDs_)
            dictionary.set(KXSerializedUnrefreshingUIDs, plat::Value(codingForms(*unrefreshingUIDs_)));
    }
    return plat::Value(std::move(dictionary));
}

// When a value cannot be made, nothing is set for the type; a type that matches no branch is
// ignored.
void KXPasteboardDataProvider::pasteboardProvideDataForType(plat::Pasteboard* pasteboard, const std::string& type)
{
    if (!pasteboard) return;
    if (type == plat::FilenamesPasteboardType) {
        if (std::optional<std::string> path = pathForCurrentObjectsTempImageFile())
            pasteboard->setPropertyListForType(plat::Value(plat::Array { plat::Value(*path) }), type);
    } else if (type == KXObjectsPasteboardType) {
        if (hasObjects())
            pasteboard->setPropertyListForType(plat::Value(plat::Array(objects_.begin(), objects_.end())), type);
    } else if (type == KXCardPasteboardType) {
        if (plat::Value cards = cardsPropertyList(); !cards.isNull()) pasteboard->setPropertyListForType(cards, type);
    } else if (type == plat::TIFFPasteboardType) {
        // The picture given with the cards comes first; without one the objects are drawn, which
        // yields null when there are none.
        plat::Ref<plat::PlatformImage> image = hasCards() && cardImage_ ? cardImage_ : imageForObjects();
        if (!image) return;
        plat::Data tiff = quorRepresentationUsingTypeProperties(*image, plat::BitmapImageFileType::TIFF);
        if (!tiff.empty()) pasteboard->setDataForType(tiff, type);
    } else if (type == plat::StringPasteboardType) {
        if (std::optional<std::string> text = stringForObject()) pasteboard->setStringForType(*text, type);
    } else if (type == plat::RTFPasteboardType) {
        if (plat::Ref<plat::AttributedString> styled = arrtibutedStringForObject()) {
            plat::Data rtf = plat::RTFFromAttributedString(*styled, plat::Range { 0, styled->length() });
            if (!rtf.empty()) pasteboard->setDataForType(rtf, type);
        }
    } else if (type == KXEditorPasteboardType) {
        if (hasObjects()) pasteboard->setStringForType("", type);
    } else if (type.starts_with(mediaInfoPasteboardTypePrefix())) {
        // Undoes mediaInfoPasteboardTypeForUID: what follows the prefix is the UID's string, and
        // the media item is looked up afresh from it.
        const std::string text = type.substr(std::string_view(mediaInfoPasteboardTypePrefix()).size());
        plat::Ref<KXUID> uid = text.empty() ? nullptr : KXUID::UIDWithString(text);
        plat::Ref<KXNewMedia> media = uid ? KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid.get()) : nullptr;
        if (!media) {
            plat::log("Pasteboard: no media item for " + type);
            return;
        }
        pasteboard->setPropertyListForType(plat::Value(media->dictionaryRepresentation()), type);
    }
}

// MARK: - The values

plat::Ref<plat::AttributedString> KXPasteboardDataProvider::arrtibutedStringForObject()
{
    // The change of thread comes before the lock. A background thread that waited here while
    // holding mutex_ would block the main thread, which needs it to run the maker, and neither
    // could go on.
    if (!plat::Thread::isMainThread())
        return madeOnMainThread<plat::Ref<plat::AttributedString>>([this] { return arrtibutedStringForObject(); });
    std::lock_guard guard(mutex_);
    // Only a single object can have styled text; for none or several the answer is null. A null
    // result is not remembered, so the next call reads the node again.
    if (objectAttributedString_ || objects_.size() != 1) return objectAttributedString_;
    {
        plat::Ref<KXNode> node = nodeOfDictionary(objects_.front());
        if (!node) return nullptr;
        // The object's own answer, else that of its object-attributes implementation.
        auto* content = plat::query<KXStringContentAttributes>(node.get());
        if (!content) {
            auto* attributes = plat::query<KXObjectAttributes>(node.get());
            // The attributes interface is cast across to the object that implements it, because
            // that object, and not the node, may be the one that answers for string content.
            plat::Object* implementation = attributes ? dynamic_cast<plat::Object*>(attributes) : nullptr;
            content = implementation ? plat::query<KXStringContentAttributes>(implementation) : nullptr;
        }
        plat::Ref<plat::AttributedString> styled = content ? content->quorAttributedStringValue() : nullptr;
        // Text views keep their stored text under the text-view attribute instead.
        if (!styled)
            if (auto* view = plat::query<KXTextViewTextAttribute>(node.get())) styled = view->quorText();
        if (styled) objectAttributedString_ = plat::AttributedString::createWithAttributedString(*styled);
    }
    return objectAttributedString_;
}

std::optional<std::string> KXPasteboardDataProvider::stringForObject()
{
    if (!plat::Thread::isMainThread())
        return madeOnMainThread<std::optional<std::string>>([this] { return stringForObject(); });
    std::lock_guard guard(mutex_);
    if (objectString_) return objectString_;
    // This call locks mutex_ a second time on the same thread, so the mutex has to be a recursive
    // one.
    if (plat::Ref<plat::AttributedString> styled = arrtibutedStringForObject()) {
        objectString_ = styled->string();
    } else if (hasObjects()) {
        plat::Ref<KXNode> node = nodeOfDictionary(objects_.front());
        // Without styled text the object's name serves as its plain text. With several objects
        // this would be the name of the first, though pasteboardTypes offers plain text only for
        // one.
        if (auto* attributes = node ? plat::query<KXObjectAttributes>(node.get()) : nullptr)
            objectString_ = attributes->quorName();
    }
    return objectString_;
}

plat::Ref<plat::PlatformImage> KXPasteboardDataProvider::imageForObjects()
{
    if (!plat::Thread::isMainThread())
        return madeOnMainThread<plat::Ref<plat::PlatformImage>>([this] { return imageForObjects(); });
    std::lock_guard guard(mutex_);
    if (objectsImage_ || !hasObjects()) return objectsImage_;
    {
        // Detached copies under a support that answers nothing: no undo manager, script
        // controller or card-group controller is found while they draw.
        plat::Ref<KXGenericNodeSupport> support = KXGenericNodeSupport::nodeSupport();
        KXNode::NodeArray nodes;
        for (const plat::Value& dictionary : objects_) {
            plat::Ref<KXNode> node = nodeOfDictionary(dictionary);
            // An object that cannot be read is skipped and the picture shows the rest. If none can
            // be read, the image stays null and a later call tries again.
            if (!node) continue;
            support->addNode(node.get());
            // The shadow is switched off on the rebuilt node only; the dictionary in objects_
            // keeps its setting.
            if (auto* shadow = plat::query<KXMutableShadowAttributes>(node.get())) shadow->setQuorShadowEnabled(false);
            nodes.push_back(node);
        }
        if (!nodes.empty())
            objectsImage_ = KXUserObjectPreviewView::previewImageForObjects<KXUserObjectInPlayerPreviewView>(nodes);
        // The nodes leave the support before it goes out of scope at the end of this block, and
        // only after the picture has been drawn.
        support->removeAllNodes();
    }
    return objectsImage_;
}

std::string KXPasteboardDataProvider::temporaryImagePath()
{
    // Another thread may be setting the path in pathForCurrentObjectsTempImageFile, hence the
    // lock. The answer is empty until that method has chosen a path.
    std::lock_guard guard(mutex_);
    return tempFilePath_;
}

std::string KXPasteboardDataProvider::temporaryFolder()
{
    std::lock_guard guard(mutex_);
    return tempFolder_;
}

std::string KXPasteboardDataProvider::nextPathForTempImageFile()
{
    // Takes no lock itself: the caller must hold mutex_, as pathForCurrentObjectsTempImageFile
    // does. The folder is made once and then reused.
    if (tempFolder_.empty()) {
        std::string pattern = plat::filepath::appending(
            KXPathsProvider::sharedPathsProvider()->temporaryFolder(), "KXPasteboard-XXXXXX");
        // mkdtemp replaces the X's in the string itself, so pattern holds the real folder name
        // afterwards. The new folder is unique, which lets the picture carry the plain drag name
        // without meeting another file. On failure tempFolder_ stays empty and the next call tries
        // again.
        if (!::mkdtemp(pattern.data())) {
            plat::log("Pasteboard: no folder for the dragged objects' picture in " + pattern);
            return {};
        }
        tempFolder_ = pattern;
    }
    return plat::filepath::appending(tempFolder_, fileNameOfDragName(dragName_.value_or("")));
}

std::optional<std::string> KXPasteboardDataProvider::pathForCurrentObjectsTempImageFile()
{
    // The picture first: it may be made on the main thread, which must find the lock free.
    plat::Ref<plat::PlatformImage> image = imageForObjects();
    std::lock_guard guard(mutex_);
    // Once a path has been chosen, each later request gets the same one and the picture is not
    // encoded or written again.
    if (!tempFilePath_.empty()) return tempFilePath_;
    if (!image) return std::nullopt;
    plat::Data png = quorPNGRepresentation(*image);
    const std::string path = nextPathForTempImageFile();
    if (path.empty()) return std::nullopt;
    // Remembered before the file is opened, so the destructor also removes a file that was only
    // partly written.
    tempFilePath_ = path;
    // The file is readable and writable by its owner alone, and O_NOFOLLOW makes the open fail if
    // the last part of the path is a symbolic link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    plat::ScopedFd file(fd);
    // A failed write is logged; the path is handed out all the same.
    if (fd < 0 || !plat::writeAll(fd, png.bytes(), png.size())) plat::log("Pasteboard: cannot write " + path);
    return tempFilePath_;
}
