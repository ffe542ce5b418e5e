// What video-service objects (KXYouTubeObject.h) answer: the rectangle their picture fills, the
// picture's changes, the renderer of the embed page, the video's identifier and descriptive data,
// and the live web view the player moves onto the card.
#pragma once

#include "deckcore/node/KXAttributes.h"
#include "platform/runtime/Geometry.h"

#include <string>

class KXURL;
class KXYouTubeRenderer;
namespace plat {
class PlatformImage;
class WebView;
}

// The rectangle the picture fills (the object's bounding rectangle).
class KXYouTubeRectAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::Rect youTubeRect() = 0;
};

// Announced when the rendered picture changes (a snapshot, a poster, the renderer going).
class KXYouTubeFrameContentAttribute : public virtual KXVisualAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXYouTubeAttributes : public virtual KXAttributes,
                            public virtual KXYouTubeRectAttribute,
                            public virtual KXYouTubeFrameContentAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Made on first request; null while the object has no identifier.
    virtual KXYouTubeRenderer* youTubeRenderer() = 0;
};

class KXYouTubeMovieIDAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual std::string youTubeMovieID() = 0;
};

class KXYouTubeMovieURLAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual KXURL* youTubeMovieURL() = 0;
    virtual KXURL* youTubeMovieWatchURL() = 0;
};

class KXYouTubeMovieTitleAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual std::string youTubeMovieTitle() = 0;
};

class KXYouTubeMovieAuthorAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual std::string youTubeMovieAuthor() = 0;
    virtual KXURL* youTubeMovieAuthorURL() = 0;
};

class KXYouTubeMovieDurationAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual double youTubeMovieDuration() = 0;
};

class KXYouTubeMovieSizeAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::Size youTubeMovieSize() = 0;
};

// The player's access to the renderer's live web view (all three make the renderer if needed).
class KXYouTubeInteractiveAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // The renderer's web view; null without a renderer or while it has none (timed out).
    virtual plat::WebView* youTubeInteractiveView() = 0;
    virtual void detachRenderer() = 0;
    virtual void reattachRenderer() = 0;
};

class KXYouTubeMovieImageAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual plat::PlatformImage* youTubeMovieImage() = 0;
};

class KXYouTubeObjectAttributes : public virtual KXAttributes,
                                  public virtual KXYouTubeMovieIDAttribute,
                                  public virtual KXYouTubeMovieURLAttribute,
                                  public virtual KXYouTubeMovieTitleAttribute,
                                  public virtual KXYouTubeMovieAuthorAttribute,
                                  public virtual KXYouTubeMovieDurationAttribute,
                                  public virtual KXYouTubeMovieSizeAttribute,
                                  public virtual KXYouTubeInteractiveAttribute,
                                  public virtual KXYouTubeMovieImageAttribute {
public:
    QUOR_PROTOCOL_DECL()
    // Each undoable; nothing for the value held (see KXYouTubeObject.h).
    virtual void setYouTubeMovieID(const std::string& identifier) = 0;
    virtual void setYouTubeMovieURL(KXURL* url) = 0;
    virtual void setYouTubeMovieWatchURL(KXURL* url) = 0;
    virtual void setYouTubeMovieTitle(const std::string& title) = 0;
    virtual void setYouTubeMovieAuthor(const std::string& author) = 0;
    virtual void setYouTubeMovieAuthorURL(KXURL* url) = 0;
    virtual void setYouTubeMovieDuration(double duration) = 0;
    virtual void setYouTubeMovieSize(plat::Size size) = 0;
    // Plain: no undo, no announcement.
    virtual void setYouTubeMovieImage(plat::PlatformImage* image) = 0;
};
