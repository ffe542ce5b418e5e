// KXBackgroundView: a plain view that draws its background renderer over its bounds. The
// renderer is made on first request: from the background attributes when the view has some (the
// stored form of a KXBackgroundViewRenderer), else a new renderer for this view.
//
// Replacing the renderer posts KXBackgroundViewRendererDidChangeNotification (object: the view)
// with the new renderer under KXBackgroundRendererKey and the previous one under
// KXPreviousBackgroundRendererKey; the user info ends at the first missing value, so removing the
// renderer posts an empty one. Setting other attributes drops the renderer, so the next request
// makes one from them. `backgroundAttributes` answers the current renderer's stored form, not the
// dictionary kept.
//
// Main thread only.
#pragma once

#include "platform/ui/View.h"

class KXBackgroundViewRenderer;

inline constexpr const char* KXBackgroundViewRendererDidChangeNotification
    = "KXBackgroundViewRendererDidChangeNotification";
inline constexpr const char* KXBackgroundRendererKey = "KXBackgroundRendererKey";
inline constexpr const char* KXPreviousBackgroundRendererKey = "KXPreviousBackgroundRendererKey";

class KXBackgroundView : public plat::View {
    QUOR_OBJECT(KXBackgroundView, plat::View)
public:
    KXBackgroundView() = default;
    static plat::Ref<KXBackgroundView> initWithFrame(plat::Rect frame);
    // A view whose renderer will be made from `attributes` (a copy is kept).
    static plat::Ref<KXBackgroundView> initWithFrameBackgroundAttributes(plat::Rect frame, plat::Value attributes);

    // Made on first request (see above).
    KXBackgroundViewRenderer* backgroundRenderer();
    void setBackgroundRenderer(KXBackgroundViewRenderer* renderer);
    // The current renderer's stored form (a renderer is made first when there is none).
    plat::Value backgroundAttributes();
    // Drops the renderer unless `attributes` equal the ones kept.
    void setBackgroundAttributes(plat::Value attributes);

    void drawRect(plat::Rect dirtyRect) override;

protected:
    ~KXBackgroundView() override;

private:
    plat::Ref<KXBackgroundViewRenderer> renderer_;
    plat::Value attributes_;
};
