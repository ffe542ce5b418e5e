// The interface of web elements (the web element kind, deckcore/web): the author's HTML code, the
// refresh rate of the live drawing, the preview picture taken when the page finished loading, and
// the rendered page itself. An element has no preview picture until its page has loaded, which it
// announces as a did-change of KXWebElementContentAttribute (the pictures made for export wait
// for it) and of KXWebElementPreviewImageAttribute.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Geometry.h"

#include <string>

namespace plat {
class WebView;
}

class KXWebElementHTMLCodeAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual std::string HTMLCode() = 0;
};

class KXWebElementRefreshRateAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Updates per second.
    virtual float refreshRate() = 0;
};

class KXWebElementPreviewImageAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The picture of the loaded page; null until the element has loaded.
    virtual plat::PlatformImage* previewImage() = 0;
};

// The element's rendered page (no getter).
class KXWebElementContentAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXWebElementAttributes : public virtual KXAttributes,
                               public virtual KXWebElementHTMLCodeAttribute,
                               public virtual KXWebElementRefreshRateAttribute,
                               public virtual KXWebElementPreviewImageAttribute,
                               public virtual KXWebElementContentAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Undoable "Change Web Element HTML Code"; nothing for the same code.
    virtual void setHTMLCode(const std::string&) { }
    // Undoable "Change Web Element Refresh Rate"; nothing within 1/3600 of the held rate.
    virtual void setRefreshRate(float) { }
    // A fresh snapshot of the live page into `rect` of the current graphics context; `clip` is
    // not used. Nothing without a page.
    virtual void drawInRectClipToRect(plat::Rect, plat::Rect) { }
    // The live page lent out of its off-screen window (null without a page); the caller places it
    // in a view (plat::WebView::placeInView) and gives it back with `reclaimWebView`.
    virtual plat::WebView* ejectWebView() { return nullptr; }
    virtual void reclaimWebView() { }
};
