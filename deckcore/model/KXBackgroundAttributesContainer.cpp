/*
 * Changes, makes, draws and caches thumbnails of a holder's background, with all state left in the
 * holder and reached through its primitives. A change runs in a fixed order: compare, register
 * undo, announce will-change, store through the primitive, announce did-change. Asking for a kind
 * of graphics that the holder lacks makes one and sends it through that same path.
 */
#include "deckcore/model/KXBackgroundAttributesContainer.h"

#include "deckcore/model/KXDesktopCoverImage.h"
#include "deckcore/model/KXImage.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/util/graphics/KXColor.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/BitmapContext.h"
#include "platform/graphics/GraphicsImageRep.h"
#include "platform/runtime/Assert.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <cmath>

QUOR_DEFINE_PROTOCOL(KXBackgroundAttributesContainerPrimitives, "KXBackgroundAttributesContainerPrimitives",
    &KXMutableBackgroundAttributes::protocol())

namespace {

bool sameGraphics(const KXGraphics* a, const KXGraphics* b)
{
    // Identity also covers two nulls; one null against real graphics counts as different.
    if (a == b) return true;
    return a && b && a->isEqual(b);
}

// Thumbnails are small pictures of a card or a fill; a size beyond this is a caller's mistake
// that must not become a gigabyte bitmap.
constexpr double kLargestThumbnailSide = 16384;

} // namespace

plat::Object* KXBackgroundAttributesContainer::backgroundHolderObject()
{
    // The container is not itself a plat::Object, so this casts across to the object that the
    // holder also derives from.
    auto* object = dynamic_cast<plat::Object*>(this);
    QUOR_ASSERT(object, "a background holder is a plat::Object");
    return object;
}

// Order matters here: the old graphics hear that they leave while they still have their owner, and
// the new ones get their owner before they hear that they enter.
bool KXBackgroundAttributesContainer::storeBackgroundGraphics(
    plat::Ref<KXGraphics>& slot, KXGraphics* graphics, bool inDocument)
{
    if (graphics == slot.get()) return false;
    // This reference keeps the old graphics alive once the slot lets them go.
    plat::Ref<KXGraphics> old = slot;
    if (old) {
        if (inDocument) old->willRemoveFromDocument();
        old->setQuorOwner(nullptr);
    }
    slot = graphics;
    if (graphics) {
        graphics->setQuorOwner(backgroundHolderObject());
        if (inDocument) graphics->didAddToDocument();
    }
    return true;
}

void KXBackgroundAttributesContainer::setBackgroundGraphicsCopyObject(KXGraphics* graphics, bool copyObject)
{
    KXGraphics* current = backgroundGraphics();
    if (sameGraphics(graphics, current)) return;
    plat::Object* holder = backgroundHolderObject();
    // The holder may let its current graphics go when the new ones are stored; the undo keeps
    // them alive, and so do we until the change is announced.
    plat::Ref<KXGraphics> old(current);
    plat::Ref<plat::Object> keep(holder);
    if (plat::UndoManager* undo = undoManagerForGraphics(current)) {
        // Undo passes false for the copy, so the very object that was replaced comes back. As the
        // holder's setter leads here again, undoing registers the redo.
        undo->registerUndo(holder, [this, old] { setQuorBackgroundGraphicsCopyObject(old.get(), false); });
        undo->setActionName(KXLocalizedUndoActionName("Change Filling"));
    }
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &KXBackgroundGraphicsAttribute::protocol(), {});
    plat::Ref<KXGraphics> installed(graphics);
    if (copyObject && graphics) {
        // The copy gets its owner before it is stored; the caller's graphics keep theirs.
        installed = graphics->quorMutableCopy();
        installed->setQuorOwner(holder);
    }
    KXBackgroundAttributesContainerPrimitives_setBackgroundGraphics(installed.get());
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXBackgroundGraphicsAttribute::protocol(), {});
}

KXGraphics* KXBackgroundAttributesContainer::queryBackgroundGraphicsInterface(const plat::Protocol* graphicsInterface)
{
    if (!graphicsInterface) return nullptr;
    KXGraphics* current = backgroundGraphics();
    // Graphics that already answer the interface are returned as they are, with no undo step or
    // notification.
    if (current && current->queryQuorInterface(*graphicsInterface)) return current;
    plat::Object* holder = backgroundHolderObject();
    plat::Ref<KXGraphics> made;
    // The desktop-cover test must come before the image test: its interface conforms to the image
    // one too and would otherwise yield a plain picture.
    if (graphicsInterface->conformsTo(KXColorInterface()))
        made = plat::make<KXColor>(holder);
    else if (graphicsInterface->conformsTo(KXDesktopCoverImageInterface())) {
        // One picture for the whole process; it belongs to the holder that asked last.
        made = KXDesktopCoverImage::sharedDesktopCoverImage();
        made->setQuorOwner(holder);
    } else if (graphicsInterface->conformsTo(KXImageInterface()))
        made = plat::make<KXImage>(holder);
    else
        return nullptr;
    setBackgroundGraphicsCopyObject(made.get(), false);
    // The holder keeps what it was given; answer what it holds now.
    return backgroundGraphics();
}

void KXBackgroundAttributesContainer::quorDrawBackgroundInROIOfBounds(
    plat::GraphicsContext& context, const plat::Rect& roi, const plat::Rect& bounds)
{
    if (KXGraphics* graphics = backgroundGraphics()) graphics->quorDrawInRectOfBounds(context, roi, bounds);
}

plat::Ref<plat::PlatformImage> KXBackgroundAttributesContainer::quorBackgroundThumbnailForSize(plat::Size size)
{
    // Only an exact size match counts: with a 100 by 100 thumbnail cached, asking for 100 by 50
    // draws again.
    if (plat::PlatformImage* cached = backgroundThumbnail(); cached && cached->size() == size)
        return plat::Ref<plat::PlatformImage>(cached);
    auto image = plat::PlatformImage::create(size);
    if (size.width >= 1 && size.height >= 1 && size.width <= kLargestThumbnailSide
        && size.height <= kLargestThumbnailSide) {
        // Fractional sizes round up to whole pixels, so 99.5 points gives 100 pixels, while the
        // representation below is set back to 99.5 points.
        const auto wide = size_t(std::ceil(size.width)), high = size_t(std::ceil(size.height));
        auto bitmap = plat::BitmapContext::create(
            nullptr, wide, high, 8, 0, plat::ColorSpace::sRGB(), plat::BitmapInfo::Native);
        if (bitmap) {
            const plat::Rect whole { { 0, 0 }, size };
            quorDrawBackgroundInROIOfBounds(*bitmap, whole, whole);
            if (plat::Ref<plat::Image> drawn = bitmap->createImage()) {
                auto rep = plat::GraphicsImageRep::create(drawn.get());
                rep->setSize(size);
                image->addRepresentation(rep);
            }
        }
    }
    // An image left blank is cached as well, so asking again for that size returns it without
    // another attempt.
    setBackgroundThumbnail(image.get());
    return image;
}

void KXBackgroundAttributesContainer::quorVisualAttributesChanged(KXGraphics*)
{
    // There is no will-change here, because the graphics have already changed when they report it.
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXBackgroundGraphicsAttribute::protocol(), {});
    setBackgroundThumbnail(nullptr);
}

KXBackgroundAttributesContainer* KXBackgroundAttributesContainerOf(plat::Object* object, const char* operation)
{
    if (!object) return nullptr;
    if (auto* container = dynamic_cast<KXBackgroundAttributesContainer*>(object)) return container;
    // The operation's name serves only the error text, as in "-[KXCard name]: unrecognized
    // selector".
    plat::Exception::raise(plat::InvalidArgumentException,
        plat::format("-[%@ %@]: unrecognized selector sent to instance %p",
            { object->className(), std::string(operation), object }));
}
