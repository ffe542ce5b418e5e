// The video-service object: one video of an outside video-sharing service on a card. It stores
// the video's identifier and descriptive data (KXYouTubeObjectData), shows the service's embed
// page through a KXYouTubeRenderer made on first request, and lets the player move that page's
// web view onto the card (KXInteractiveYouTubeObject, KXYouTubeObjectVisualization.h).
//
// The embed page is "http://<host>/embed/<identifier>", the host the core's default
// "KXYouTubeEmbedHost" (a host name, optionally with ":port"; "www.youtube.com" unless set). The
// identifier is escaped as one path segment, so no identifier reaches another page of the host
// ("../x?y" stays inside "/embed/").
//
// The object is scaled, never resized, and keeps its aspect ratio. Its default size is the stored
// player size, or 425 × 355 when that is zero; the renderer takes the stored size when both sides
// are positive, else 425 × 355. The poster image follows every snapshot the renderer announces
// (no undo, no announcement of its own), so a reopened stack shows the last snapshot until the
// page loads again. In the HTML5 export the object is an element of type "youtube" with its
// poster (the object as the card shows it when no poster is stored). Main thread only.
#pragma once

#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/node/KXGeometryBehaviorAttributes.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/web/KXYouTubeAttributes.h"
#include "deckcore/web/KXYouTubeObjectData.h"

#include <optional>

inline constexpr const char* KXYouTubeEmbedHostDefaultsKey = "KXYouTubeEmbedHost";
inline constexpr const char* KXYouTubeDefaultEmbedHost = "www.youtube.com";

class KXYouTubeObject : public KXShadowedObject,
                        public KXGeometryBehaviorSubattributes,
                        public KXResizingBehaviorSubattributes,
                        public virtual KXYouTubeAttributes,
                        public virtual KXYouTubeObjectAttributes,
                        public KXDefaultSizeSubattributes {
    QUOR_OBJECT(KXYouTubeObject, KXShadowedObject)
public:
    KXYouTubeObject() = default;

    const plat::Class& nodeDataClass() const override { return KXYouTubeObjectData::classObject(); }
    KXYouTubeObjectData* youTubeObjectData() const;
    // Size, geometry, resizing and geometry behaviour, show and hide transition.
    plat::Dictionary defaultUnitClassNames() const override;

    // MARK: Fixed answers
    bool canBeRotatable() override { return false; }
    bool canBeResizable() override { return false; }
    bool canBeDraggable() override { return false; }
    bool canBreakSizeScaleAspectRatio() const override { return false; }
    bool canBreakSizeAspectRatio() const override { return false; }
    bool canResizeHorizontally() const override { return false; }
    bool canResizeVertically() const override { return false; }
    bool prefersResizingToScaling() const override { return false; }
    bool canScaleHorizontally() const override { return true; }
    bool canScaleVertically() const override { return true; }
    bool canFlipHorizontally() const override { return false; }
    bool canFlipVertically() const override { return false; }
    bool canSkew() const override { return false; }
    bool canRotate() const override { return false; }
    bool canMoveHorizontally() const override { return true; }
    bool canMoveVertically() const override { return true; }
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    // The stored player size; 425 × 355 when it is zero.
    plat::Size defaultSize() const override;

    // MARK: The descriptive data
    std::string youTubeMovieID() override;
    KXURL* youTubeMovieURL() override;
    KXURL* youTubeMovieWatchURL() override;
    std::string youTubeMovieTitle() override;
    std::string youTubeMovieAuthor() override;
    KXURL* youTubeMovieAuthorURL() override;
    double youTubeMovieDuration() override;
    plat::Size youTubeMovieSize() override;
    plat::PlatformImage* youTubeMovieImage() override;
    std::string youTubeMovieSizeAsString();

    // Each: nothing for the value held (the same link object; an equal text, size or duration);
    // else an undo step under its name, announced will-then-did (see the .cpp for the names).
    // A new identifier first drops the renderer.
    void setYouTubeMovieID(const std::string& identifier) override;
    void setYouTubeMovieURL(KXURL* url) override;
    void setYouTubeMovieWatchURL(KXURL* url) override;
    void setYouTubeMovieTitle(const std::string& title) override;
    void setYouTubeMovieAuthor(const std::string& author) override;
    void setYouTubeMovieAuthorURL(KXURL* url) override;
    void setYouTubeMovieDuration(double duration) override;
    void setYouTubeMovieSize(plat::Size size) override;
    void setYouTubeMovieImage(plat::PlatformImage* image) override;
    void setYouTubeMovieSizeAsString(const std::string& text);

    // MARK: The renderer
    // The embed page's address for `identifier` on the configured host; empty without one.
    static std::string embedPageURLForMovieID(const std::string& identifier);
    KXYouTubeRenderer* youTubeRenderer() override;
    // Whether a renderer is held (without making one).
    bool hasYouTubeRenderer() const { return youTubeRenderer_ != nullptr; }
    plat::WebView* youTubeInteractiveView() override;
    void detachRenderer() override;
    void reattachRenderer() override;
    // Announced as a change of the frame content when a renderer was held.
    void destroyRenderer();
    // The renderer announced a new picture: the poster follows it.
    void newImageAvailableInRenderer(KXYouTubeRenderer* renderer);

    // MARK: Other
    plat::Rect youTubeRect() override;
    std::vector<std::string> nameBaseTemplates() override;
    plat::Object* queryInteractivePlayerItem() override;
    plat::Object* queryNewQuorInterface(const plat::Protocol& interface) override;
    std::string HTML5UnsupportedFunctionalityDescription() override;
    // See the .cpp: the superclass's dictionary with "url", "posterFrame", "type" = "youtube" and
    // the place and size as "%.1f" texts. "url" is the watch link, else the embed page of the
    // identifier; the poster is the stored one, else the renderer's present frame as the card
    // shows it. Unchanged without identifier and watch link, or without a usable poster.
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    // The identifier from the text of an older stored link: what follows its last "/", up to the
    // first "&" after it; empty without "/".
    static std::string movieIDFromLegacyURLString(const std::string& text);

protected:
    ~KXYouTubeObject() override;
    // Older documents: when no identifier loaded, one from the last path part of a stored link;
    // when no title loaded, the one under "youTubeMovieTitleURL". Noted before the loading,
    // applied after it.
    void willLoadExtraDictionaryRepresentation(plat::Dictionary& dictionary, const EXCodingContext* context) override;
    void didLoadExtraDictionaryRepresentation(const EXCodingContext* context) override;

private:
    void startObservingFromRenderer(KXYouTubeRenderer* renderer);
    void stopObservingFromRenderer(KXYouTubeRenderer* renderer);

    plat::Ref<KXYouTubeRenderer> youTubeRenderer_;
    std::optional<std::string> legacyLinkText_, legacyTitle_;
};
