// Pictures: graphic items become image objects (name, outline, opacity, mask outline, click
// actions), card backgrounds become the cards' backgrounds, and the first background applies the
// stack's presentation settings.
#include "deckcore/legacy/KXOldFormatDebug.h"
#include "deckcore/legacy/KXOldFormatDocument.h"
#include "deckcore/legacy/KXOldFormatParser.h"
#include "deckcore/legacy/KXOldFormatText.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXBackgroundAttributes.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXImage.h"
#include "deckcore/model/KXImageAttributes.h"
#include "deckcore/model/KXOpacityAttributes.h"
#include "deckcore/model/KXShadowAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXGenericGeometryBehaviorAdaptor.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/pictures/KXImageObject.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/graphics/KXColor.h"
#include "deckcore/util/system/NSFileManager+KXExtensions.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "platform/legacy/KXOldFormatGraphicsImport.h"
#include "platform/legacy/PICTReader.h"
#include "platform/legacy/ResourceFork.h"

namespace {

// Turns parsed graphic items and card backgrounds into objects of the current model. The header's
// first appearance makes an image object and files it in the parser's values buffer under
// "~Graphic"; the handlers for the single header fields and the body fetch it from there, so they
// depend on that step having run. The graphics import is the second shared state: it takes the
// item's bytes first and then supplies the picture, the traced outline and the colours.
// Backgrounds take a separate path, from body bytes to a picture for the card held under "~Card",
// and end by trying the stack's presentation settings.
constexpr const char* kGraphicType = "GRAPHIC";

// Cuts after the last slash, so "/a/b/Demo" gives "Demo"; a path without a slash comes back whole.
// Used for the names of debug files.
std::string stackFileName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The offset goes into the debug file names, so items dumped from one stack stay apart as long as
// their offsets differ.
std::string offsetText(const plat::Value& parameters) { return std::to_string(parameters["offsetParameter"].asInt()); }

// The pixel size is taken one to one as the image size: a 640 by 480 drawing becomes a 640 by 480
// image with one representation. The pointer is used unchecked, so callers must pass a drawing.
plat::Ref<plat::PlatformImage> platformImageOf(plat::Image* drawn)
{
    plat::Ref<plat::PlatformImage> image
        = plat::PlatformImage::create(plat::Size(double(drawn->width()), double(drawn->height())));
    image->addRepresentation(plat::GraphicsImageRep::create(drawn));
    return image;
}

} // namespace

void KXOldFormatDocument::processBy_itemGraphic_itemGraphicWhole(const KXOldFormatHandlerCall& call)
{
    // Hands over the whole item so that the header handler can ask the import for the finished
    // picture. A value that is not data leaves the import untouched.
    if (graphicsImport() && call.value.isData()) graphicsImport()->setGraphicItemData(call.value.asData());
}

// Makes the object that all later handlers of this graphic item fill in. The picture the import
// decodes becomes its media; without an import, an image or a media, the default object is used
// instead.
void KXOldFormatDocument::processFirstParentAppearance_itemGraphicHeader(const KXOldFormatHandlerCall& call)
{
    plat::Ref<KXImageObject> object;
    if (plat::KXOldFormatGraphicsImport* pictures = graphicsImport()) {
        // The import keeps one outline at a time, and processBorderPathForImageObject clips with
        // whatever it holds. Clearing it first keeps an earlier item's outline off this object.
        pictures->setGraphicItemBorderBezierPath(nullptr);
        if (plat::Ref<plat::PlatformImage> image = pictures->graphicItemImage())
            if (KXNewMedia* media = mediaForImage(image.get())) object = KXImageObject::initWithMedia(media);
    }
    // A graphic without a decoded picture still needs an object: its name, frame and actions have
    // to go somewhere, and a linked picture gets its media later, from the body.
    if (!object) object = KXUserObject::defaultObject<KXImageObject>();
    if (!object) return;
    if (auto* shadow = plat::query<KXMutableShadowAttributes>(object.get())) shadow->setQuorShadowEnabled(false);
    addItemObjectToCard(object.get(), call.parser, SharedItemGroup::WhenCardHeadsNoGroup);
    call.parser.setValuesBufferObject(plat::Value(object), "~Graphic");
}

void KXOldFormatDocument::processBy_itemGraphicHeader_itemstatflags(const KXOldFormatHandlerCall& call)
{
    auto* attributes = plat::query<KXMutableCardObjectAttributes>(currentObject(call.parser, "~Graphic"));
    // A clear bit leaves the object's own setting alone instead of switching dragging off. The
    // same flag word carries bit 0x40, which the body handler reads for linked pictures.
    if (attributes && (uint16_t(call.value.asInt()) & 0x80)) attributes->setDraggable(true);
}

void KXOldFormatDocument::processBy_itemGraphicHeader_name(const KXOldFormatHandlerCall& call)
{
    // The type word ends up in the lookup keys, such as "~itemShortName_LOGO_type_GRAPHIC". The
    // post-correction builds these keys from upper-cased text, so the capitals matter.
    nameImportedObject(currentObject(call.parser, "~Graphic"), call.value, kGraphicType, call.parser);
}

void KXOldFormatDocument::processBy_itemGraphicHeader_actionID(const KXOldFormatHandlerCall& call)
{
    enterClickingObject(currentObject(call.parser, "~Graphic"), call.parser.intForKey("itemGraphicHeader.type.id"),
        call.value.asInt(), call.parser);
}

void KXOldFormatDocument::processBy_itemGraphicHeader_cursorID(const KXOldFormatHandlerCall& call)
{
    setOldCursorForObject(currentObject(call.parser, "~Graphic"), call.value.asInt(), call.parser);
}

// Sets up the whole outline, not just its colour: the width is read back from the header, so it
// must have been parsed by the time this runs.
void KXOldFormatDocument::processBy_itemGraphicHeader_bordercolor(const KXOldFormatHandlerCall& call)
{
    auto* object = plat::objectCast<KXImageObject>(currentObject(call.parser, "~Graphic"));
    // A width of 0 means no outline, and the object is then left without one.
    const int width = int16_t(call.parser.intForKey("itemGraphicHeader.type.borderwidth"));
    if (!object || width == 0) return;
    object->setQuorOutlineEnabled(true);
    object->setQuorOutlineWidth(float(width));
    // The value is an index into the import's colours. If no colour is found, the outline stays
    // enabled at its width and keeps the colour it had.
    if (plat::Ref<plat::Color> color
        = graphicsImport() ? graphicsImport()->backgroundColorAtIndex(unsigned(uint16_t(call.value.asInt()))) : nullptr)
        object->setQuorOutlineColor(color.get());
}

void KXOldFormatDocument::processBy_itemGraphicHeader_opacity(const KXOldFormatHandlerCall& call)
{
    // The old value is a percentage of transparency, so it is inverted: 0 gives 1.0 (opaque), 30
    // gives 0.7 and 100 gives 0.0.
    if (auto* opacity = plat::query<KXMutableOpacityAttributes>(currentObject(call.parser, "~Graphic")))
        opacity->setQuorOpacity(float(1.0 - double(int16_t(call.value.asInt())) / 100.0));
}

void KXOldFormatDocument::processBy_itemGraphicHeader_rect(const KXOldFormatHandlerCall& call)
{
    plat::Object* object = currentObject(call.parser, "~Graphic");
    if (!object || !call.value.isString()) return;
    const plat::Rect rect = KXRectFromString(call.value.asString());
    // The frame has to be set before the outline is clipped, because the flip below is computed
    // from the object's height.
    moveAndResizeFrame(object, rect, KXAspectRatioMaintainingRequestNever);
    processBorderPathForImageObject(plat::objectCast<KXImageObject>(object));
}

// Clips the object to the outline the import traced for this item. It reads the current height, so
// a resize after this call would leave the clip path at the old scale.
void KXOldFormatDocument::processBorderPathForImageObject(KXImageObject* object)
{
    plat::BezierPath* path = graphicsImport() ? graphicsImport()->graphicItemBorderBezierPath() : nullptr;
    auto* geometry = plat::query<KXGeometryAttributes>(object);
    auto* clips = plat::query<KXMutableClipPathsAttributes>(object);
    // Without a traced outline the object keeps its full rectangle. The null object that a failed
    // cast passes in is expected to end here too.
    if (!path || !geometry || !clips) return;
    // The traced outline has its origin at the lower left: turned upside down into the object.
    const plat::AffineTransform flip { 1, 0, 0, -1, 0, geometry->size().height };
    // The transform computes y' = height - y: in an object 100 high, a point at y = 30 lands at y
    // = 70, while x stays the same.
    clips->addObjectClipPathTransform(path, &flip);
}

// Completes the object once the body is there: loads a linked picture, applies the header's
// rectangle again and, with debugging on, writes the body to a file.
void KXOldFormatDocument::processBy_itemGraphic_itemGraphicBody(const KXOldFormatHandlerCall& call)
{
    auto* object = plat::objectCast<KXImageObject>(currentObject(call.parser, "~Graphic"));
    const plat::Data body = call.value.isData() ? call.value.asData() : plat::Data();
    const uint16_t flags = uint16_t(call.parser.intForKey("itemGraphicHeader.type.itemstatflags"));
    // The body must not be empty, because its first byte is read as the length. That length is
    // limited to the bytes that follow it: a body of 10 bytes claiming 40 gives a path of 9.
    if (object && (flags & 0x40) && !body.empty()) {
        // A linked picture: the body is the file's old path, length first.
        const size_t length = std::min<size_t>(body.bytes()[0], body.size() - 1);
        const std::string path = actionObjectPathForApplePath(KXOldFormatASCIIString(body.bytes() + 1, length));
        // A path that cannot be read, or that gives no media, leaves the object with the picture
        // it already has.
        if (quorIsReadableFileAtPathShowAlertError(path, false))
            if (plat::Ref<KXNewMedia> media = KXNewMedia::initWithPath(path))
                if (KXImage* image = object->quorImageObject()) image->setMedia(media.get());
    }
    // Applied after the media may have been exchanged, so the frame comes from the old header and
    // not from the new picture. Here the size is set directly and a plain translation becomes the
    // object's transform.
    const plat::Value& rectText = call.parser.valuesBufferObjectForKey("itemGraphicHeader.type.rect");
    if (object && rectText.isString()) {
        const plat::Rect rect = KXRectFromString(rectText.asString());
        if (auto* geometry = plat::query<KXMutableGeometryAttributes>(object)) {
            geometry->setSize(rect.size);
            geometry->setAffineTransform(plat::transformMakeTranslation(rect.origin.x, rect.origin.y));
        }
    }
    if (debugFlag() && !body.empty())
        if (auto folder = KXOldFormatDebugFolder("/tmp/img"))
            KXOldFormatWriteDebugFile(
                *folder, stackFileName(fileName()) + "-" + offsetText(call.parameters) + ".img", body);
}

// Gets the card's picture in one of two ways, by pack type: type 3 is cut out of the body as a
// JPEG, and other types are drawn by the import at the card's size and depth.
void KXOldFormatDocument::processBy_itemBackground_itemBackgroundBody(const KXOldFormatHandlerCall& call)
{
    KXOldFormatParser& parser = call.parser;
    const plat::Data body = call.value.isData() ? call.value.asData() : plat::Data();
    const int packType = int16_t(parser.intForKey("itemBackgroundHeader.type.packtype"));
    plat::Ref<plat::PlatformImage> picture;
    if (plat::KXOldFormatGraphicsImport* pictures = graphicsImport()) {
        pictures->setBackgroundData(body);
        if (packType == 3) {
            // A JPEG after the colour table and an 86-byte image description; the range must lie
            // inside the body.
            const int64_t start = int64_t(uint32_t(parser.intForKey("itemBackgroundHeader.type.palsize"))) + 86;
            // With a colour table of 768 bytes the JPEG starts at 854, and a body of 854 bytes or
            // fewer gives no picture. The sum is made in 64 bits, so a huge table size cannot wrap
            // round into the body.
            if (start < int64_t(body.size()))
                picture = plat::PlatformImage::createWithData(
                    plat::Data(body.bytes() + start, body.size() - size_t(start)));
            if (debugFlag())
                if (auto folder = KXOldFormatDebugFolder("/tmp/stk"))
                    KXOldFormatWriteDebugFile(
                        *folder, stackFileName(fileName()) + "-" + offsetText(call.parameters) + ".jpg", body);
        } else {
            // The card's own header gives the size to draw at, so it must have been parsed before
            // its background.
            const plat::Rect rect(0, 0, int16_t(parser.intForKey("cardHeader.type.cdWidth")),
                int16_t(parser.intForKey("cardHeader.type.cdHeight")));
            picture = pictures->backgroundImageWithRect(rect, int16_t(parser.intForKey("cardHeader.type.cdDepth")),
                packType, int16_t(parser.intForKey("itemBackgroundHeader.type.flags")));
        }
    }
    auto* card = parser.valuesBufferObjectForKey("~Card").asObject<KXCard>();
    // Without a picture or a current card the background stays as it is, but the presentation
    // settings below are still tried.
    if (picture && card) card->importBackgroundFromImageImageScalingOptionEraseBackground(picture.get(), 4, false);
    applyPresentationSettings();
}

// Called for every background, yet it does its work once: isPresModeSet_ is set only after the
// other conditions hold, so a call made before the stack exists does not use up the single run.
void KXOldFormatDocument::applyPresentationSettings()
{
    KXStack* target = stack();
    if (isPresModeSet_ || presMode_ == 0x7fffffff || !target) return;
    isPresModeSet_ = true;
    target->setPresentationCoveringDesktopMode(true);
    auto* background = plat::query<KXMutableBackgroundAttributes>(target);
    if (presMode_ == 1) {
        // The picture 256 of the stack file's resource fork covers the desktop.
        std::optional<plat::Data> fork = plat::readResourceFork(fileName());
        // Each step passes on an empty result, so a stack file without a resource fork, without
        // the resource or with an undrawable picture simply keeps its desktop background.
        std::optional<plat::ResourceMap> map = fork ? plat::ResourceMap::parse(*fork) : std::nullopt;
        std::optional<plat::Data> pict = map ? map->resourceData(plat::fourCharCode("PICT"), 256) : std::nullopt;
        plat::Ref<plat::Image> drawn = pict ? plat::createImageWithPICTData(pict->span()) : nullptr;
        if (drawn && background)
            if (auto* image
                = plat::objectCast<KXImage>(background->queryBackgroundGraphicsInterface(&KXMutableImageInterface())))
                image->setQuorImage(platformImageOf(drawn.get()).get());
    } else if (presColor_ != 0 && background) {
        // The stored number is an index into the import's colours, with 0 standing for no colour
        // chosen. The background's colour object is changed in place.
        plat::Ref<plat::Color> color
            = graphicsImport() ? graphicsImport()->backgroundColorAtIndex(unsigned(presColor_)) : nullptr;
        if (auto* fill = plat::objectCast<KXColor>(background->queryBackgroundGraphicsInterface(&KXColorInterface()));
            fill && color)
            fill->setQuorSolidColor(color);
    }
    // Applies in each presentation mode: a flag value of 1 is what keeps the title bar.
    if (presFlags_ != 1) target->setPresentationPlaysWithoutTitleBar(true);
}

KXOldFormatDocument::HandlerList KXOldFormatDocument::graphicHandlers()
{
    using D = KXOldFormatDocument;
    // Ties each handler's textual name to its member function. processBorderPathForImageObject and
    // applyPresentationSettings are not listed, since the handlers above call them directly.
    return {
        { "processBy_itemGraphic_itemGraphicWhole_WithParser:value:parameters:",
            &D::processBy_itemGraphic_itemGraphicWhole },
        { "processFirstParentAppearance_itemGraphicHeader_WithParser:value:forName:parameters:",
            &D::processFirstParentAppearance_itemGraphicHeader },
        { "processBy_itemGraphicHeader_itemstatflags_WithParser:value:parameters:",
            &D::processBy_itemGraphicHeader_itemstatflags },
        { "processBy_itemGraphicHeader_name_WithParser:value:parameters:", &D::processBy_itemGraphicHeader_name },
        { "processBy_itemGraphicHeader_actionID_WithParser:value:parameters:",
            &D::processBy_itemGraphicHeader_actionID },
        { "processBy_itemGraphicHeader_cursorID_WithParser:value:parameters:",
            &D::processBy_itemGraphicHeader_cursorID },
        { "processBy_itemGraphicHeader_bordercolor_WithParser:value:parameters:",
            &D::processBy_itemGraphicHeader_bordercolor },
        { "processBy_itemGraphicHeader_opacity_WithParser:value:parameters:", &D::processBy_itemGraphicHeader_opacity },
        { "processBy_itemGraphicHeader_rect_WithParser:value:parameters:", &D::processBy_itemGraphicHeader_rect },
        { "processBy_itemGraphic_itemGraphicBody_WithParser:value:parameters:",
            &D::processBy_itemGraphic_itemGraphicBody },
        { "processBy_itemBackground_itemBackgroundBody_WithParser:value:parameters:",
            &D::processBy_itemBackground_itemBackgroundBody },
    };
}
