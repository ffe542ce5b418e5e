// What kind of presentation a view shows, and the fixed capability answers of that kind.
//
// Views hold one context and pass it down; visualizations, renderers and interaction code ask
// it what is allowed instead of looking at the kind of window or document. Contexts carry no
// state: `presentationContext()` makes a new one on every call, and two contexts are the same
// kind exactly when their `contextIdentifier()` strings are equal (never compare pointers or
// test classes).
//
//   auto context = KXThumbnailContext::presentationContext();
//   context->renderQuality();   // 1
//
// The kinds are small classes that each override single answers, so they share this header.
#pragma once

#include "platform/runtime/Class.h"

#include <string>

class KXPresentationContext : public plat::Object {
    QUOR_OBJECT(KXPresentationContext, plat::Object)
public:
    static plat::Ref<KXPresentationContext> presentationContext() { return plat::make<KXPresentationContext>(); }

    // The name of the receiver's class ("KXPlaybackContext").
    std::string contextIdentifier() const { return isa().name(); }
    // Every interaction question answers YES: of the kinds here only playback.
    bool isInteractive() const;

    virtual bool supportsUserActions() const { return false; }
    virtual bool supportsOwnActions() const { return false; }
    virtual bool allowsEditing() const { return false; }
    virtual bool supportsDraggableObjects() const { return false; }
    virtual bool supportsResizableObjects() const { return false; }
    virtual bool supportsRotatableObjects() const { return false; }
    // 0 lowest, 1 reduced (thumbnails, player previews), 2 full.
    virtual int renderQuality() const { return 0; }
    virtual bool isPrinting() const { return false; }
    virtual bool needsHistory() const { return false; }
    virtual bool isSlideshowContext() const { return false; }
    virtual bool canOpenObjectInEditor() const { return false; }
    virtual bool canOpenObjectInPlayer() const { return false; }
    virtual bool isUIObjectsContext() const { return false; }

protected:
    ~KXPresentationContext() override = default;
};

#define KX_PRESENTATION_CONTEXT_MAKER(Type)                                                                            \
    static plat::Ref<Type> presentationContext() { return plat::make<Type>(); }

class KXEditingContext : public KXPresentationContext {
    QUOR_OBJECT(KXEditingContext, KXPresentationContext)
public:
    KX_PRESENTATION_CONTEXT_MAKER(KXEditingContext)
    bool allowsEditing() const override { return true; }
    int renderQuality() const override { return 2; }
    bool needsHistory() const override { return true; }
    bool canOpenObjectInEditor() const override { return true; }
};

class KXPlaybackContext : public KXPresentationContext {
    QUOR_OBJECT(KXPlaybackContext, KXPresentationContext)
public:
    KX_PRESENTATION_CONTEXT_MAKER(KXPlaybackContext)
    bool supportsUserActions() const override { return true; }
    bool supportsOwnActions() const override { return true; }
    bool supportsDraggableObjects() const override { return true; }
    bool supportsResizableObjects() const override { return true; }
    bool supportsRotatableObjects() const override { return true; }
    int renderQuality() const override { return 2; }
    bool needsHistory() const override { return true; }
    bool canOpenObjectInPlayer() const override { return true; }
};

class KXPrintingContext : public KXPresentationContext {
    QUOR_OBJECT(KXPrintingContext, KXPresentationContext)
public:
    KX_PRESENTATION_CONTEXT_MAKER(KXPrintingContext)
    int renderQuality() const override { return 2; }
    bool isPrinting() const override { return true; }
};

class KXSlideshowContext : public KXPresentationContext {
    QUOR_OBJECT(KXSlideshowContext, KXPresentationContext)
public:
    KX_PRESENTATION_CONTEXT_MAKER(KXSlideshowContext)
    bool supportsOwnActions() const override { return true; }
    int renderQuality() const override { return 2; }
    bool isSlideshowContext() const override { return true; }
};

class KXPlayerPreviewContext : public KXPresentationContext {
    QUOR_OBJECT(KXPlayerPreviewContext, KXPresentationContext)
public:
    KX_PRESENTATION_CONTEXT_MAKER(KXPlayerPreviewContext)
    int renderQuality() const override { return 1; }
};

class KXPreviewContext : public KXPresentationContext {
    QUOR_OBJECT(KXPreviewContext, KXPresentationContext)
public:
    KX_PRESENTATION_CONTEXT_MAKER(KXPreviewContext)
    bool allowsEditing() const override { return true; }
    int renderQuality() const override { return 2; }
};

class KXThumbnailContext : public KXPreviewContext {
    QUOR_OBJECT(KXThumbnailContext, KXPreviewContext)
public:
    KX_PRESENTATION_CONTEXT_MAKER(KXThumbnailContext)
    int renderQuality() const override { return 1; }
};

class KXUIObjectsPreviewContext : public KXPreviewContext {
    QUOR_OBJECT(KXUIObjectsPreviewContext, KXPreviewContext)
public:
    KX_PRESENTATION_CONTEXT_MAKER(KXUIObjectsPreviewContext)
    bool isUIObjectsContext() const override { return true; }
};

#undef KX_PRESENTATION_CONTEXT_MAKER
