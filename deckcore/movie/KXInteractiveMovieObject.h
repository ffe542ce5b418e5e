// The interactive items of movie objects and live camera objects.
//
// A movie that is interactive (marked so by its KXMovie: a panorama the user turns by dragging)
// is played, while its item is active, in a real KXMovieView over the card; the card stops
// drawing the movie meanwhile and, on deactivation, takes over the angles the user left the
// view at. Some graphics renderers cannot show a view over the card's OpenGL surface: on those
// the surface is off for the time of the activation. An ordinary movie never activates: its item
// handles presses on the controller bar, start-on-click playing, dragging, resizing and
// rotating, and the click and drop-off actions itself.
//
// KXInteractiveLiveObject, the item of a live camera object, only decides whether a press passes
// through it.
#pragma once

#include "deckcore/canvas/KXInteractiveCanvasItem.h"
#include "deckcore/canvas/KXInteractiveViewItem.h"

#include <memory>

class KXMovie;
class KXMovieObjectAttributes;
class KXMovieView;
class KXMovieWithController;
class KXQTVRInstance;

class KXInteractiveMovieObject : public KXInteractiveViewItem {
    QUOR_OBJECT(KXInteractiveMovieObject, KXInteractiveViewItem)
public:
    // The renderers (all of this vendor) that cannot show a movie view over the OpenGL surface.
    static constexpr const char* kOpenGLRendererVendor = "NVIDIA Corporation";
    static constexpr const char* kOpenGLRenderersWithoutMovieViews[] = {
        "NVIDIA GeForce 320M OpenGL Engine",
        "NVIDIA GeForce 9400 OpenGL Engine",
        "NVIDIA GeForce 9400M OpenGL Engine",
        "NVIDIA GeForce 9600M GT OpenGL Engine",
    };

    KXInteractiveMovieObject() = default;
    // Also observes the object's media: a new media drops the view's movie.
    explicit KXInteractiveMovieObject(plat::Object* node);

    // Whether the object's movie is interactive (noted for the activation).
    bool objectCanBeActivated() override;
    bool isInteractiveMovie() const { return isInteractiveMovie_; }

    // MARK: KXInteractivePlayerItem
    bool wantsToTrackMouseWithMouseDownEventInInteractiveContext(plat::Event*, KXInteractiveCanvasContext*) override
    {
        return true;
    }
    // Never for an interactive movie; otherwise only when the object has nothing to do with a
    // press: no click actions, no controller, no start on click, no moving, resizing or rotating.
    bool wantsToPassThroughMouseDownEventInInteractiveContext(
        plat::Event* event, KXInteractiveCanvasContext* context) override;
    // An active interactive movie passes the press to its view; see the .cpp for the others.
    void trackMouseWithMouseDownEventInInteractiveContext(
        plat::Event* event, KXInteractiveCanvasContext* context) override;
    // The object's own cursor (always, for an interactive movie); else over the controller bar
    // the layer's default cursor; else none.
    plat::Ref<KXCursor> cursorAtPointModifierFlagsInCanvasLayer(
        plat::Point point, uint32_t modifierFlags, KXCanvasSublayer* layer) override;

    // MARK: Activation
    void activateInCanvasLayer(KXCanvasSublayer* layer) override;
    // Only while an interactive movie is active; see the .cpp.
    void deactivate() override;

    // MARK: The view
    // A movie view for an interactive movie, showing the bar when the object has one.
    plat::Ref<plat::View> createView() override;
    // Gives the movie view its movie (movieForView).
    void setupView(plat::View* view) override;
    void setupViewFrameInCanvasLayer(KXCanvasSublayer* layer) override;
    KXMovieView* movieView() const;
    // The movie the view plays: a separate panorama movie for a panorama, else the object's.
    KXMovie* movieForView();
    // The movie's frame in the rendering view: the object's frame with the controller bar it
    // shows and can use (within the frame for an object that keeps it there, else added below);
    // zero without geometry.
    plat::Rect movieFrameInContext(KXCanvasLayerContext* context);
    // The hit code (KXMovieWithController) of a point of the rendering view.
    int hitTestMovieWithControllerInContext(plat::Point point, KXCanvasLayerContext* context);
    KXMovieWithController* movieWithController();

    // A new media: the view's movie goes, the next set-up makes one.
    void mediaWillChange(KXAttributeNotification* notification);

    // What the panorama's imaging procedure is given.
    struct ImagingReference;

protected:
    ~KXInteractiveMovieObject() override;

private:
    KXMovieObjectAttributes* movieObjectAttributes();
    KXMovie* objectMovie();
    void trackOrdinaryMouseDown(plat::Event* event, KXInteractiveCanvasContext* context);
    void removeImagingProcedure();
    void releaseMovieForView();

    plat::Ref<plat::Object> movieObjectAttributesOwner_;
    plat::Ref<KXMovie> movieForView_;
    // The panorama instance the imaging procedure is installed on, and the reference it gets.
    plat::Ref<KXQTVRInstance> imagingInstance_;
    std::unique_ptr<ImagingReference> imagingReference_;
    // The view whose OpenGL surface the activation turned off (not retained).
    plat::WeakRef<plat::View> openGLView_;
    bool isInteractiveMovie_ = false;
    bool wasOpenGLEnabled_ = false;
};

class KXInteractiveLiveObject : public KXInteractiveCanvasItem {
    QUOR_OBJECT(KXInteractiveLiveObject, KXInteractiveCanvasItem)
public:
    KXInteractiveLiveObject() = default;
    explicit KXInteractiveLiveObject(plat::Object* node)
        : KXInteractiveCanvasItem(node)
    {
    }

    // Exactly when the object has no click actions.
    bool wantsToPassThroughMouseDownEventInInteractiveContext(plat::Event*, KXInteractiveCanvasContext*) override
    {
        return !objectHasClickActions();
    }

protected:
    ~KXInteractiveLiveObject() override = default;
};
