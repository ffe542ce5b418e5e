/*
 * Keeps a video's descriptive data in the node's data object and shows its embed page through a
 * renderer made on first request. Setters skip equal values, register their own inverse for undo
 * and announce the change. The identifier decides the page, so changing it drops the renderer. New
 * frames come back by notification and are stored as the poster, which the next renderer starts
 * with. The HTML5 export builds its entries from the same data, and the two load hooks at the end
 * fill in an identifier and a title from legacy keys.
 */
#include "deckcore/web/KXYouTubeObject.h"

#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/actions/KXHTML5ExporterHelper.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXExportContext.h"
#include "deckcore/model/KXShowHideTransitionAttributes.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorNodeUnit.h"
#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXResizingBehaviorNodeUnit.h"
#include "deckcore/node/KXSizeNodeUnit.h"
#include "deckcore/render/KXVisualizationLayering.h"
#include "deckcore/util/geometry/KXGeometryText.h"
#include "deckcore/util/objects/KXProtocolIdentifier.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/web/KXYouTubeObjectVisualization.h"
#include "deckcore/web/KXYouTubeRenderer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cstdio>
#include <glib.h>

// Registers the class with a factory, so that it can be made through the runtime, and with the
// protocols it answers to. The adopted list has to match what the C++ class implements.
QUOR_DEFINE_CLASS(KXYouTubeObject, "KXYouTubeObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXYouTubeObject(); });
    c.adopt(KXGeometryBehaviorSubattributes::protocol());
    c.adopt(KXResizingBehaviorSubattributes::protocol());
    c.adopt(KXYouTubeAttributes::protocol());
    c.adopt(KXYouTubeObjectAttributes::protocol());
    c.adopt(KXDefaultSizeSubattributes::protocol());
})

namespace {

// Used where no usable size is stored: by defaultSize() and for the page of a new renderer.
const plat::Size kDefaultMovieSize { 425, 355 };

// Compares with KXProtocolsEqual instead of by address, so the answer follows that function's idea
// of equality.
bool youTubeObjectIsOneOf(const plat::Protocol& interface, std::initializer_list<const plat::Protocol*> list)
{
    return std::any_of(
        list.begin(), list.end(), [&](const plat::Protocol* p) { return KXProtocolsEqual(&interface, p); });
}

// Percent-escapes everything of `text` but the unreserved characters, so that it stays one path
// segment whatever it holds; the dot segments "." and ".." are escaped whole.
std::string escapedPathSegment(const std::string& text)
{
    // A dot is an unreserved character, so the escape call below would leave both of these texts
    // unchanged.
    if (text == "." || text == "..") return text == "." ? "%2E" : "%2E%2E";
    // The length is passed along, so a zero byte inside the text is escaped too and does not end
    // it. The null argument allows no further characters: "a/b?c" becomes "a%2Fb%3Fc". The result
    // belongs to the caller and is freed with g_free once copied.
    gchar* escaped = g_uri_escape_bytes(reinterpret_cast<const guint8*>(text.data()), text.size(), nullptr);
    std::string out(escaped);
    g_free(escaped);
    return out;
}

// The renderer's present frame (its snapshot, the poster it was handed, or the placeholder) in a
// picture of `size`, upright: what the card shows in the object's rectangle. Null without a
// renderer or for an empty size.
plat::Ref<plat::PlatformImage> currentFramePicture(KXYouTubeRenderer* renderer, plat::Size size)
{
    // Written as a negated comparison so that a NaN side is turned away along with zero and
    // negative ones.
    if (!renderer || !(size.width > 0) || !(size.height > 0)) return nullptr;
    plat::Ref<plat::PlatformImage> picture = plat::PlatformImage::create(size);
    if (!picture || !picture->lockFocus()) return nullptr;
    plat::GraphicsContext* context = picture->focusContext();
    context->saveGState();
    // The card's space runs top-down.
    context->concatCTM({ 1, 0, 0, -1, 0, size.height });
    // The matrix above maps y to height - y, so at a height of 355 the top edge 0 lands at 355.
    // The flipped flag is kept apart from the matrix and has to agree with it for drawing code
    // that asks for it. The old value is put back afterwards, since restoring the graphics state
    // is not relied on for that.
    const bool wasFlipped = plat::currentGraphicsContextIsFlipped();
    plat::setCurrentGraphicsContextFlipped(true);
    renderer->drawCurrentFrameInRect({ { 0, 0 }, size });
    plat::setCurrentGraphicsContextFlipped(wasFlipped);
    context->restoreGState();
    picture->unlockFocus();
    return picture;
}

// A host as the default may hold it: letters, digits, ".", "-", and an optional ":port"; or an
// IPv6 literal in brackets. Anything else is not used.
bool isPlainHost(const std::string& host)
{
    // all_of answers true for an empty range, so an empty default needs its own test to fall back
    // to the built-in host.
    if (host.empty()) return false;
    // The set leaves out "/", "?", "#" and "@", so the value cannot run into the path, query,
    // fragment or user part of the URL built around it.
    return std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-'
            || c == ':' || c == '[' || c == ']';
    });
}

std::string embedHost()
{
    // The default is read at each call, so a change shows in the next URL built; a renderer that
    // already exists keeps the URL it was made with.
    const std::string host = plat::UserDefaults::standardUserDefaults()->stringForKey(KXYouTubeEmbedHostDefaultsKey);
    return isPlainHost(host) ? host : std::string(KXYouTubeDefaultEmbedHost);
}

// 12.34 becomes "12.3". The largest float has 39 digits before the point, so with sign, point,
// decimal and terminator the text fits the buffer.
std::string oneDecimal(float value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", double(value));
    return text;
}

// Looks at the top level first and then in the nested dictionary under KXLocalNodeDataKey, so a
// top-level entry wins when both exist. The result points into `dictionary` and must not be used
// after that changes or goes.
const plat::Value* findStored(const plat::Dictionary& dictionary, const char* key)
{
    if (const plat::Value* value = dictionary.find(key)) return value;
    if (const plat::Value* local = dictionary.find(KXLocalNodeDataKey); local && local->isDictionary())
        return local->asDictionary().find(key);
    return nullptr;
}

} // namespace

KXYouTubeObject::~KXYouTubeObject()
{
    // The observer captures a plain `this`, and the renderer may live on through another
    // reference, so the observation is ended here.
    if (youTubeRenderer_) stopObservingFromRenderer(youTubeRenderer_.get());
}

KXYouTubeObjectData* KXYouTubeObject::youTubeObjectData() const
{
    // nodeData() is not const, hence the cast, which lets const methods such as defaultSize() read
    // the data. The result can be null, and callers test for it.
    return plat::objectCast<KXYouTubeObjectData>(const_cast<KXYouTubeObject*>(this)->nodeData());
}

plat::Dictionary KXYouTubeObject::defaultUnitClassNames() const
{
    return plat::Dictionary { { KXSizeUnitRole, "KXSizeNodeUnit" }, { KXGeometryUnitRole, "KXGeometryNodeUnit" },
        { KXResizingBehaviorUnitRole, "KXResizingBehaviorNodeUnit" },
        { KXGeometryBehaviorUnitRole, "KXGeometryBehaviorNodeUnit" },
        { KXShowHideTransitionUnitRole, "KXShowHideTransitionNodeUnit" } };
}

// Falls back only when both sides are zero: 0 x 0 gives 425 x 355, while 640 x 0 is answered as
// stored. youTubeRenderer() is stricter and wants both sides positive.
plat::Size KXYouTubeObject::defaultSize() const
{
    KXYouTubeObjectData* data = youTubeObjectData();
    const plat::Size size = data ? data->youTubeMovieSize() : plat::Size {};
    return size.width == 0 && size.height == 0 ? kDefaultMovieSize : size;
}

// MARK: The descriptive data

std::string KXYouTubeObject::youTubeMovieID()
{
    // Here and in the getters below, a missing data object gives an empty text, null, or zero, so
    // callers need no test of their own.
    auto* data = youTubeObjectData();
    return data ? data->youTubeMovieID() : std::string();
}

KXURL* KXYouTubeObject::youTubeMovieURL()
{
    auto* data = youTubeObjectData();
    return data ? data->youTubeMovieURL() : nullptr;
}

KXURL* KXYouTubeObject::youTubeMovieWatchURL()
{
    auto* data = youTubeObjectData();
    return data ? data->youTubeMovieWatchURL() : nullptr;
}

std::string KXYouTubeObject::youTubeMovieTitle()
{
    auto* data = youTubeObjectData();
    return data ? data->youTubeMovieTitle() : std::string();
}

std::string KXYouTubeObject::youTubeMovieAuthor()
{
    auto* data = youTubeObjectData();
    return data ? data->youTubeMovieAuthor() : std::string();
}

KXURL* KXYouTubeObject::youTubeMovieAuthorURL()
{
    auto* data = youTubeObjectData();
    return data ? data->youTubeMovieAuthorURL() : nullptr;
}

double KXYouTubeObject::youTubeMovieDuration()
{
    auto* data = youTubeObjectData();
    return data ? data->youTubeMovieDuration() : 0;
}

plat::Size KXYouTubeObject::youTubeMovieSize()
{
    auto* data = youTubeObjectData();
    return data ? data->youTubeMovieSize() : plat::Size {};
}

plat::PlatformImage* KXYouTubeObject::youTubeMovieImage()
{
    auto* data = youTubeObjectData();
    return data ? data->youTubeMovieImage() : nullptr;
}

std::string KXYouTubeObject::youTubeMovieSizeAsString()
{
    auto* data = youTubeObjectData();
    return KXStringFromSize(data ? data->youTubeMovieSize() : plat::Size {});
}

// Written out instead of going through changeUndoably because it drops the renderer and announces
// two attributes as one set. Undo calls this same setter with the old identifier, which registers
// the opposite step and so provides redo.
void KXYouTubeObject::setYouTubeMovieID(const std::string& identifier)
{
    KXYouTubeObjectData* data = youTubeObjectData();
    if (!data || data->youTubeMovieID() == identifier) return;
    // Keeps the object alive to the end of the method, since receivers of the notices may let go
    // of it.
    plat::Ref<KXYouTubeObject> keep(this);
    // A renderer gets its page URL when it is made and this class never gives it another, so the
    // held one cannot serve a new identifier. youTubeRenderer() makes the next one on request.
    destroyRenderer();
    // Copied before the data changes, as the undo step needs the value from before.
    const std::string old = data->youTubeMovieID();
    if (plat::UndoManager* undo = undoManager()) {
        undo->registerUndo(this, [keep, old] { keep->setYouTubeMovieID(old); });
        undo->setActionName(KXLocalizedUndoActionName("Change YouTube Video Identifier"));
    }
    plat::Ref<NSEProtocolSet> attributes(NSEProtocolSet::protocolSetWithProtocols(
        { &KXYouTubeMovieIDAttribute::protocol(), &KXYouTubeMovieURLAttribute::protocol() }));
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeWillChange, attributes.get());
    data->setYouTubeMovieID(identifier);
    notifyChangeOfAttributeSetWithUserInfo(KXAttributeDidChange, attributes.get());
}

void KXYouTubeObject::setYouTubeMovieURL(KXURL* url)
{
    KXYouTubeObjectData* data = youTubeObjectData();
    // Compares the objects and not their text: a different KXURL with the same address counts as a
    // change and gets an undo step.
    if (!data || data->youTubeMovieURL() == url) return;
    // The first closure is for undo and may run long after this call, so it holds references to
    // the object and the old URL. A null old URL is carried the same way and clears the value
    // again. The second closure only stores the new value and holds plain pointers, so it must not
    // be kept beyond this call.
    changeUndoably(
        "Change YouTube Video URL", KXYouTubeMovieURLAttribute::protocol(),
        [self = plat::Ref<KXYouTubeObject>(this), old = plat::Ref<KXURL>(data->youTubeMovieURL())] {
            self->setYouTubeMovieURL(old.get());
        },
        [data, url] { data->setYouTubeMovieURL(url); });
}

void KXYouTubeObject::setYouTubeMovieWatchURL(KXURL* url)
{
    KXYouTubeObjectData* data = youTubeObjectData();
    if (!data || data->youTubeMovieWatchURL() == url) return;
    // Announced under the same attribute as the movie URL, because one protocol declares both
    // links; an observer of it has to look at both.
    changeUndoably(
        "Change YouTube Video Player URL", KXYouTubeMovieURLAttribute::protocol(),
        [self = plat::Ref<KXYouTubeObject>(this), old = plat::Ref<KXURL>(data->youTubeMovieWatchURL())] {
            self->setYouTubeMovieWatchURL(old.get());
        },
        [data, url] { data->setYouTubeMovieWatchURL(url); });
}

void KXYouTubeObject::setYouTubeMovieTitle(const std::string& title)
{
    KXYouTubeObjectData* data = youTubeObjectData();
    if (!data || data->youTubeMovieTitle() == title) return;
    // Follows the steps of changeUndoably by hand, because the object's name has to be refreshed
    // between storing the title and the closing notice. That refresh must come after the store:
    // nameBaseTemplates() reads the title from the data.
    plat::Ref<KXYouTubeObject> keep(this);
    const std::string old = data->youTubeMovieTitle();
    if (plat::UndoManager* undo = undoManager()) {
        undo->registerUndo(this, [keep, old] { keep->setYouTubeMovieTitle(old); });
        undo->setActionName(KXLocalizedUndoActionName("Change YouTube Video Name"));
    }
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXYouTubeMovieTitleAttribute::protocol());
    data->setYouTubeMovieTitle(title);
    // Object names are built from the title.
    userObjectNameBaseTemplateDidChange();
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXYouTubeMovieTitleAttribute::protocol());
}

void KXYouTubeObject::setYouTubeMovieAuthor(const std::string& author)
{
    KXYouTubeObjectData* data = youTubeObjectData();
    if (!data || data->youTubeMovieAuthor() == author) return;
    // Texts are captured by value on both sides, so neither closure depends on the caller's string
    // or on the data's present one.
    changeUndoably(
        "Change YouTube Video Author", KXYouTubeMovieAuthorAttribute::protocol(),
        [self = plat::Ref<KXYouTubeObject>(this), old = data->youTubeMovieAuthor()] {
            self->setYouTubeMovieAuthor(old);
        },
        [data, author] { data->setYouTubeMovieAuthor(author); });
}

void KXYouTubeObject::setYouTubeMovieAuthorURL(KXURL* url)
{
    KXYouTubeObjectData* data = youTubeObjectData();
    if (!data || data->youTubeMovieAuthorURL() == url) return;
    changeUndoably(
        "Change YouTube Video Author URL", KXYouTubeMovieAuthorAttribute::protocol(),
        [self = plat::Ref<KXYouTubeObject>(this), old = plat::Ref<KXURL>(data->youTubeMovieAuthorURL())] {
            self->setYouTubeMovieAuthorURL(old.get());
        },
        [data, url] { data->setYouTubeMovieAuthorURL(url); });
}

void KXYouTubeObject::setYouTubeMovieDuration(double duration)
{
    KXYouTubeObjectData* data = youTubeObjectData();
    // An exact comparison: the smallest difference in duration makes an undo step.
    if (!data || data->youTubeMovieDuration() == duration) return;
    changeUndoably(
        "Change YouTube Video Duration", KXYouTubeMovieDurationAttribute::protocol(),
        [self = plat::Ref<KXYouTubeObject>(this), old = data->youTubeMovieDuration()] {
            self->setYouTubeMovieDuration(old);
        },
        [data, duration] { data->setYouTubeMovieDuration(duration); });
}

void KXYouTubeObject::setYouTubeMovieSize(plat::Size size)
{
    KXYouTubeObjectData* data = youTubeObjectData();
    if (!data) return;
    const plat::Size old = data->youTubeMovieSize();
    // Both sides must match exactly for the call to be skipped; a change of one side alone, such
    // as 425 x 355 to 425 x 360, is stored and can be undone.
    if (old.width == float(size.width) && old.height == float(size.height)) return;
    changeUndoably(
        "Change YouTube Video Size", KXYouTubeMovieSizeAttribute::protocol(),
        [self = plat::Ref<KXYouTubeObject>(this), old] { self->setYouTubeMovieSize(old); },
        [data, size] { data->setYouTubeMovieSize(size); });
}

void KXYouTubeObject::setYouTubeMovieImage(plat::PlatformImage* image)
{
    // Stores without notices, so a caller that wants the card to redraw has to announce the change
    // itself, as newImageAvailableInRenderer does.
    if (KXYouTubeObjectData* data = youTubeObjectData()) data->setYouTubeMovieImage(image);
}

void KXYouTubeObject::setYouTubeMovieSizeAsString(const std::string& text)
{
    // Goes through the ordinary setter, so a size given as text is undoable and announced too, and
    // an equal one does nothing.
    setYouTubeMovieSize(KXSizeFromString(text));
}

// MARK: The renderer

std::string KXYouTubeObject::embedPageURLForMovieID(const std::string& identifier)
{
    // No identifier means no page: youTubeRenderer() takes the empty answer as a reason to make
    // nothing.
    if (identifier.empty()) return {};
    // The identifier is escaped as one segment, so "a/b" gives a path ending in "/embed/a%2Fb" and
    // not a deeper one.
    return "http://" + embedHost() + "/embed/" + escapedPathSegment(identifier);
}

KXYouTubeRenderer* KXYouTubeObject::youTubeRenderer()
{
    if (youTubeRenderer_) return youTubeRenderer_.get();
    const plat::Size stored = youTubeMovieSize();
    // One side that is not positive discards the whole stored size: 640 x 0 gives a page of 425 x
    // 355, not 640 x 355.
    const plat::Size size = stored.width > 0 && stored.height > 0 ? stored : kDefaultMovieSize;
    const std::string url = embedPageURLForMovieID(youTubeMovieID());
    // Nothing is remembered about this outcome, so a later call succeeds once an identifier is
    // set.
    if (url.empty()) return nullptr;
    youTubeRenderer_ = plat::make<KXYouTubeRenderer>(url, size);
    // The stored poster is handed over before observing starts, so a notice sent while it is set
    // would not come back here and store the picture again.
    youTubeRenderer_->setYouTubeImage(youTubeMovieImage());
    startObservingFromRenderer(youTubeRenderer_.get());
    return youTubeRenderer_.get();
}

plat::WebView* KXYouTubeObject::youTubeInteractiveView()
{
    // Asking for the view makes the renderer, and with it the page, if there is none yet; the
    // result is null without an identifier.
    KXYouTubeRenderer* renderer = youTubeRenderer();
    return renderer ? renderer->interactiveView() : nullptr;
}

void KXYouTubeObject::detachRenderer()
{
    // Also goes through youTubeRenderer(), so the renderer is made first when missing.
    if (KXYouTubeRenderer* renderer = youTubeRenderer()) renderer->detach();
}

void KXYouTubeObject::reattachRenderer()
{
    if (KXYouTubeRenderer* renderer = youTubeRenderer()) renderer->reattach();
}

void KXYouTubeObject::destroyRenderer()
{
    // Leaving early also spares the observers a pair of notices when there was no picture to lose.
    if (!youTubeRenderer_) return;
    plat::Ref<KXYouTubeObject> keep(this);
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXYouTubeFrameContentAttribute::protocol());
    // The member is emptied before the renderer is let go, so code that runs during the release
    // finds no renderer here instead of one on its way out.
    plat::Ref<KXYouTubeRenderer> renderer = std::move(youTubeRenderer_);
    youTubeRenderer_ = nullptr;
    stopObservingFromRenderer(renderer.get());
    // Gives up this object's reference before the closing notice, so receivers of that notice are
    // told when the renderer is already released here.
    renderer = nullptr;
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXYouTubeFrameContentAttribute::protocol());
}

void KXYouTubeObject::startObservingFromRenderer(KXYouTubeRenderer* renderer)
{
    // Limited to this renderer as the sender, so frames of other video objects do not arrive here.
    // The handler holds a plain `this`; each start therefore needs its stop, which
    // destroyRenderer() and the destructor provide.
    plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [this](const plat::Notification& notification) {
            newImageAvailableInRenderer(plat::objectCast<KXYouTubeRenderer>(notification.object()));
        },
        KXYouTubeRendererDidUpdateFrameImageNotification, renderer);
}

void KXYouTubeObject::stopObservingFromRenderer(KXYouTubeRenderer* renderer)
{
    // Names the notice and the sender, so other observations this object may have are left alone.
    plat::NotificationCenter::defaultCenter().removeObserver(
        this, KXYouTubeRendererDidUpdateFrameImageNotification, renderer);
}

void KXYouTubeObject::newImageAvailableInRenderer(KXYouTubeRenderer* renderer)
{
    // The cast in the handler yields null when the sender is not a renderer; such a notice is
    // ignored.
    if (!renderer) return;
    plat::Ref<KXYouTubeObject> keep(this);
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXYouTubeFrameContentAttribute::protocol());
    // The new frame is stored between the two notices, so observers that read at the second one
    // get it. It also becomes the poster that youTubeRenderer() hands to a later renderer, and the
    // one the HTML5 export prefers.
    setYouTubeMovieImage(renderer->updateYouTubeImage());
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXYouTubeFrameContentAttribute::protocol());
}

// MARK: Other

plat::Rect KXYouTubeObject::youTubeRect()
{
    // Geometry is asked of the object itself through the runtime, as another part of the node may
    // answer it; without an answer the rectangle is empty.
    auto* geometry = plat::query<KXGeometryAttributes>(this);
    return geometry ? geometry->boundingRect() : plat::Rect {};
}

std::vector<std::string> KXYouTubeObject::nameBaseTemplates()
{
    std::string title = youTubeMovieTitle();
    // An untitled video offers no template at all, instead of an empty name.
    if (title.empty()) return {};
    return { std::move(title) };
}

plat::Object* KXYouTubeObject::queryInteractivePlayerItem()
{
    // Autoreleased, so the caller gets an object it does not own and must retain it to keep it.
    return plat::autoreleased(plat::make<KXInteractiveYouTubeObject>(this));
}

plat::Object* KXYouTubeObject::queryNewQuorInterface(const plat::Protocol& interface)
{
    // These four interfaces share one class, and the interface asked for is passed on so that it
    // can tell which role it plays. Each query that gets here makes a new visualization; other
    // interfaces are left to the base class.
    if (youTubeObjectIsOneOf(interface,
            { &KXVisualization::protocol(), &KXEditorVisualization::protocol(), &KXPlayerVisualization::protocol(),
                &KXObjectListPaletteVisualization::protocol() }))
        return plat::autoreleased(plat::make<KXYouTubeObjectVisualization>(this, &interface));
    return KXShadowedObject::queryNewQuorInterface(interface);
}

std::string KXYouTubeObject::HTML5UnsupportedFunctionalityDescription()
{
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(
        "KXHTML5UnsupportedFeatureYouTube", "", "Export");
}

plat::Value KXYouTubeObject::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    // The base class's entries are the starting point and also the answer when something needed is
    // missing: a page URL, a poster or a file name for it. The video entries are written only
    // after these tests, so a half-filled description is never returned.
    plat::Value dictionary = KXShadowedObject::HTML5DictionaryRepresentationInContext(context);
    // The page the browser opens: the stored watch link, else the embed page of the identifier
    // (a video placed by its identifier alone has no watch link).
    KXURL* watchURL = youTubeMovieWatchURL();
    std::string pageURL = watchURL ? watchURL->absoluteString() : std::string();
    // Also reached when a watch link exists but its text is empty. With neither link nor
    // identifier there is nothing to open, and the base entries are returned as they are.
    if (pageURL.empty() && !youTubeMovieID().empty()) pageURL = embedPageURLForMovieID(youTubeMovieID());
    if (pageURL.empty()) return dictionary;
    // The poster: the stored one, else the object as the card shows it now (the page's snapshot,
    // or the placeholder while the page has not loaded), so that the browser shows what the
    // player shows in its place.
    auto* geometry = plat::query<KXGeometryAttributes>(this);
    // The size on the card is the unscaled size times the scale: a width of 425 at a scale of 0.5
    // gives 212.5. Without geometry it stays 0 x 0, for which currentFramePicture answers null.
    const plat::Size shown = geometry ? plat::Size { float(geometry->width()) * geometry->horizontalScale(),
        float(geometry->height()) * geometry->verticalScale() }
                                      : plat::Size {};
    plat::Ref<plat::PlatformImage> poster = youTubeMovieImage();
    // This may make the renderer during the export. With a watch link but no identifier there is
    // no renderer either, so without a stored poster the base entries are returned.
    if (!poster) poster = currentFramePicture(youTubeRenderer(), shown);
    plat::Ref<KXNewMedia> media = poster ? KXNewMedia::mediaWithImageName(poster.get(), youTubeMovieTitle()) : nullptr;
    if (!media) return dictionary;
    // The file name comes from the helper, so that the path written below matches the name the
    // exporter uses for this media.
    const std::string name = KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(media.get());
    if (name.empty()) return dictionary;
    const std::string posterPath = "Resources/" + name;
    // The dictionary carries only a path, so the picture itself is handed to the export context.
    // The HTML5 context is tried first, the general one only if that is not answered.
    if (auto* exportContext = plat::query<KXHTML5ExportContext>(context))
        exportContext->addMedia(media.get());
    else if (auto* pictureContext = plat::query<KXExportContext>(context))
        pictureContext->addMedia(media.get());
    // The base class may answer something other than a dictionary; it is replaced by an empty one,
    // because the entries below need one to be written into.
    if (!dictionary.isDictionary()) dictionary = plat::Dictionary {};
    plat::Dictionary& d = dictionary.mutableDictionary();
    d.set("url", pageURL);
    d.set("posterFrame", posterPath);
    d.set("type", "youtube");
    if (geometry) {
        // The position is the translation of the object's transform, and the size is worked out as
        // for the poster above, so picture and frame agree. The values are written as text with
        // one decimal.
        const plat::AffineTransform t = geometry->affineTransform();
        d.set("xCoord", oneDecimal(float(t.tx)));
        d.set("yCoord", oneDecimal(float(t.ty)));
        d.set("xSize", oneDecimal(float(geometry->width()) * geometry->horizontalScale()));
        d.set("ySize", oneDecimal(float(geometry->height()) * geometry->verticalScale()));
    }
    return dictionary;
}

// Takes what stands between the last slash and the next ampersand: "/v/abc123&hl=en" gives
// "abc123", and without an ampersand the rest of the text is taken. No slash, or nothing after the
// last one, gives an empty identifier.
std::string KXYouTubeObject::movieIDFromLegacyURLString(const std::string& text)
{
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos) return {};
    const size_t start = slash + 1;
    const size_t ampersand = text.find('&', start);
    return text.substr(start, ampersand == std::string::npos ? std::string::npos : ampersand - start);
}

// First half of reading legacy entries: the texts are only picked out here, while the dictionary
// is at hand, and are applied in didLoadExtraDictionaryRepresentation. Both members are cleared
// first, so values from an earlier load cannot leak into this one.
void KXYouTubeObject::willLoadExtraDictionaryRepresentation(
    plat::Dictionary& dictionary, const EXCodingContext* context)
{
    KXShadowedObject::willLoadExtraDictionaryRepresentation(dictionary, context);
    legacyLinkText_.reset();
    legacyTitle_.reset();
    // Only a link stored as a dictionary with a text under "absoluteString" counts; other shapes
    // are passed over without an error.
    if (const plat::Value* link = findStored(dictionary, "youTubeMovieURL"); link && link->isDictionary())
        if (const plat::Value* text = link->asDictionary().find("absoluteString"); text && text->isString())
            legacyLinkText_ = text->asString();
    // Despite the "URL" in its key, this entry's text is used as the title.
    if (const plat::Value* title = findStored(dictionary, "youTubeMovieTitleURL"); title && title->isString())
        legacyTitle_ = title->asString();
}

void KXYouTubeObject::didLoadExtraDictionaryRepresentation(const EXCodingContext* context)
{
    KXShadowedObject::didLoadExtraDictionaryRepresentation(context);
    KXYouTubeObjectData* data = youTubeObjectData();
    // Fills gaps only, so an identifier that was loaded wins over the one cut from the link, and
    // the title below follows the same rule. The values go straight into the data, so loading
    // leaves no undo step and this object sends no change notices for them.
    if (data && legacyLinkText_ && data->youTubeMovieID().empty())
        data->setYouTubeMovieID(movieIDFromLegacyURLString(*legacyLinkText_));
    if (data && legacyTitle_ && data->youTubeMovieTitle().empty()) data->setYouTubeMovieTitle(*legacyTitle_);
    // The texts have served their purpose and are dropped even if they were not used.
    legacyLinkText_.reset();
    legacyTitle_.reset();
}
