/*
 * Combines six capability answers into one verdict on interactivity, and registers the context
 * classes under the names that contextIdentifier() compares.
 */
#include "deckcore/render/KXPresentationContext.h"

// A KXSlideshowContext fails at the first question: it supports its own actions but no user
// actions.
bool KXPresentationContext::isInteractive() const
{
    // Asked in this order, the first NO ending the evaluation.
    return supportsUserActions() && supportsOwnActions() && supportsDraggableObjects() && supportsResizableObjects()
        && supportsRotatableObjects() && canOpenObjectInPlayer();
}

// Two kinds registered under one name would count as the same kind.
QUOR_DEFINE_CLASS(KXPresentationContext, "KXPresentationContext")
QUOR_DEFINE_CLASS(KXEditingContext, "KXEditingContext")
QUOR_DEFINE_CLASS(KXPlaybackContext, "KXPlaybackContext")
QUOR_DEFINE_CLASS(KXPrintingContext, "KXPrintingContext")
QUOR_DEFINE_CLASS(KXSlideshowContext, "KXSlideshowContext")
QUOR_DEFINE_CLASS(KXPlayerPreviewContext, "KXPlayerPreviewContext")
QUOR_DEFINE_CLASS(KXPreviewContext, "KXPreviewContext")
QUOR_DEFINE_CLASS(KXThumbnailContext, "KXThumbnailContext")
QUOR_DEFINE_CLASS(KXUIObjectsPreviewContext, "KXUIObjectsPreviewContext")
