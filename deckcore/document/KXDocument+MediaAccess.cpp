// Card objects and actions made from media items dropped or imported onto a card. Which classes
// fit a media type is the registry's tables' decision (KXNewMediaAccessor); this tries them.

#include "deckcore/actions/KXPlaySoundAction.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/media/KXMediaObject.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/movie/KXPlayMovieAction.h"
#include "deckcore/node/KXGenericGeometryBehaviorAdaptor.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/graphics/KXPDFArtBoxImageRep.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/FileWrapper.h"
#include "platform/graphics/DataProvider.h"

#include <cmath>

namespace {

KXDocument::UserObjectWithMediaMaker& userObjectMaker()
{
    static auto* installed = new KXDocument::UserObjectWithMediaMaker;
    return *installed;
}

// A new node of `cls` (with its class defaults when it is a user object), or null.
plat::Ref<KXNode> newNodeOfClass(const plat::Class& cls)
{
    plat::Ref<KXNode> node = KXNode::rootNodeWithChildrenSupport(cls, {}, nullptr);
    if (auto* user = plat::objectCast<KXUserObject>(node.get()); user && user->didFailToLoadDefaults()) return nullptr;
    return node;
}

} // namespace

plat::Ref<KXNode> KXDocument::userObjectWithMedia(KXNewMedia* media)
{
    if (!media) return nullptr;
    if (userObjectMaker()) return userObjectMaker()(this, media);
    return userObjectWithMediaAnimationError(media, false, nullptr);
}

void KXDocument::setUserObjectWithMediaMaker(UserObjectWithMediaMaker maker) { userObjectMaker() = std::move(maker); }

std::optional<std::string> KXDocument::keyForMadiaGroup(int32_t group)
{
    if (group == KXNewMedia::MovieGroup) return std::string("KXMovieMediaGroup");
    if (group == KXNewMedia::SoundGroup) return std::string("KXSoundMediaGroup");
    return std::nullopt;
}

plat::Ref<KXNode> KXDocument::userObjectWithMediaAnimationError(KXNewMedia* media, bool animation, plat::Error* error)
{
    if (!media) return nullptr;
    const std::string type = media->mediaType();
    const plat::Value names = animation ? KXNewMediaAccessor::userAnimationObjectClassNamesForMediaType(type)
                                        : KXNewMediaAccessor::userObjectClassNamesForMediaType(type);
    if (!names.isArray() || names.asArray().empty()) {
        if (error) {
            std::string shown = plat::filepath::lastComponent(media->fullPathToMediaFile().value_or(std::string()));
            if (shown.empty()) shown = media->mediaName().value_or(std::string());
            *error = KXError::cantOpenFileErrorWithFileName(shown)->error();
        }
        return nullptr;
    }
    for (const plat::Value& name : names.asArray()) {
        if (!name.isString()) continue;
        const plat::Class* cls = plat::Class::named(name.asString());
        if (!cls || !cls->conformsTo(KXMediaObject::protocol())) continue;
        plat::Ref<KXNode> object = newNodeOfClass(*cls);
        auto* mediaObject = dynamic_cast<KXMediaObject*>(object.get());
        if (!mediaObject) continue;
        plat::Error failure;
        if (mediaObject->initWithMediaError(media, &failure)) return object;
        // A class that refuses with a reason ends the search; one without lets the next try.
        if (!failure.domain.empty()) {
            plat::setError(error, failure);
            return nullptr;
        }
    }
    return nullptr;
}

std::vector<plat::Ref<KXNode>> KXDocument::imageObjectsWithPDFMediaFirstPageOnly(
    const std::string& path, bool firstPageOnly, plat::Error* error)
{
    plat::Ref<plat::DataProvider> file = plat::DataProvider::createWithFile(path);
    if (!file) return {};
    return imageObjectsWithPDFDataFirstPageOnly(file->copyData(), firstPageOnly, error);
}

std::vector<plat::Ref<KXNode>> KXDocument::imageObjectsWithPDFDataFirstPageOnly(
    const plat::Data& bytes, bool firstPageOnly, plat::Error* error)
{
    std::vector<plat::Ref<KXPDFArtBoxImageRep>> reps;
    if (firstPageOnly) {
        // The first page drawn by its art box.
        if (plat::Ref<KXPDFArtBoxImageRep> rep = KXPDFArtBoxImageRep::createWithData(bytes)) reps.push_back(rep);
    } else {
        reps = KXPDFArtBoxImageRep::imageRepsForAllPDFPagesWithData(bytes);
    }
    std::vector<plat::Ref<KXNode>> objects;
    for (auto& rep : reps) {
        plat::Ref<plat::PlatformImage> page = plat::PlatformImage::create(rep->size());
        page->addRepresentation(rep);
        plat::Ref<KXNewMedia> media = KXNewMedia::mediaWithImage(page.get());
        if (!media) continue;
        if (plat::Ref<KXImageObject> object = KXImageObject::initWithMedia(media.get(), error))
            objects.emplace_back(object.get());
    }
    return objects;
}

std::optional<std::string> KXDocument::getMediaNameFromItem(plat::Object* item)
{
    KXNewMedia* media = nullptr;
    if (auto* movie = plat::query<KXMovieObjectAttributes>(item))
        media = movie->media();
    else if (auto* image = plat::objectCast<KXImageObject>(item))
        media = image->media();
    if (!media) return std::nullopt;
    return media->mediaName();
}

plat::Ref<KXAction> KXDocument::userActionWithMedia(KXNewMedia* media, plat::Error* error)
{
    if (!media) return nullptr;
    const std::optional<std::string> key = keyForMadiaGroup(media->mediaGroup());
    if (!key) return nullptr;
    const plat::Value classes = KXNewMediaAccessor::userActionClassNamesForMediaType(media->mediaType());
    const plat::Value* name = classes.isDictionary() ? classes.asDictionary().find(*key) : nullptr;
    const plat::Class* cls = name && name->isString() ? plat::Class::named(name->asString()) : nullptr;
    if (!cls) return nullptr;

    if (cls->conformsTo(KXPlaySoundActionAttributes::protocol())) {
        std::optional<std::string> path = media->fullPathToMediaFileCreateIfNeeded(true);
        if (!path) return nullptr;
        plat::Ref<KXMovie> sound = KXMovie::initWithURLError(KXFileURLWithPath(*path), error);
        if (!sound) return nullptr;
        plat::Ref<KXSoundItem> item
            = KXSoundItem::initWithMediaUIDAndApplyOptionsFromSound(media->mediaUID(), sound.get());
        plat::Ref<KXAction> action = plat::objectCast<KXAction>(cls->make().get());
        auto* sounds = dynamic_cast<KXPlaySoundActionAttributes*>(action.get());
        if (!item || !sounds) return nullptr;
        sounds->addSound(item.get());
        return action;
    }

    if (cls->conformsTo(KXPlayMovieActionAttributes::protocol())) {
        plat::Ref<KXAction> action = plat::objectCast<KXAction>(cls->make().get());
        auto* support = dynamic_cast<KXPlaybackItemSupport*>(action.get());
        auto* movies = dynamic_cast<KXPlayMovieActionAttributes*>(action.get());
        if (!support || !movies) return nullptr;
        plat::Ref<KXMovieObject> movieObject = KXMovieObject::initWithMedia(media);
        if (!movieObject) return nullptr;
        if (auto* adaptor = plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
                movieObject->queryQuorInterface(KXGeometryBehaviorAdapting::protocol())))
            if (plat::Ref<KXGeometryBehaviorApplier> applier = adaptor->queryGeometryBehaviorApplier()) {
                const plat::Size card = stack() ? stack()->quorCardSize() : plat::Size { 640, 480 };
                const plat::Rect frame = plat::query<KXGeometryAttributes>(movieObject.get())->frameBoundingRect();
                applier->moveFrameBoundingRectOriginTo({ std::ceil((card.width - frame.size.width) / 2),
                    std::ceil((card.height - frame.size.height) / 2) });
            }
        plat::Ref<KXMoviePlaybackItem> item
            = KXMoviePlaybackItem::initWithMovieObjectPlayMovieAction(movieObject.get(), support);
        if (!item) return nullptr;
        item->setEnabled(true);
        movies->setMovies({ item });
        return action;
    }
    return nullptr;
}
