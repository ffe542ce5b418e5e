/*
 * Makes a player's card view editable by hooking a layout-guiding context, a grid layer and a
 * bitmap-tool controller into it, and unhooks them again on detach. Each snapping request reads
 * the stack's grid settings and the frames of the card's children afresh, so a change to either
 * counts from the next request. The host and its grid layer hold plain pointers to the view, so
 * detach has to run while the view is still alive.
 */
#include "tests/support/EditingHost.h"

#include "deckcore/canvas/KXCanvasRootLayerMixin.h"
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"
#include "deckcore/canvas/KXSimpleCanvasSublayer.h"
#include "deckcore/editor/KXBaseBitmapTool.h"
#include "deckcore/editor/KXBaseBitmapToolCanvasLayer.h"
#include "deckcore/editor/KXRenderGrid.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXGridSettings.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/player/KXPlayerCardView.h"

namespace edittest {

namespace {

// Null when there is no view, the view shows no card, or the card's stack is not a KXStack; both
// callers then go on without grid settings.
KXStack* stackOf(KXPlayerCardView* view)
{
    KXCard* card = view ? view->card() : nullptr;
    return card ? plat::objectCast<KXStack>(card->stack()) : nullptr;
}

// Draws the stack's grid over the whole card while it is visible.
class GridLayer : public KXSimpleCanvasSublayer {
    QUOR_OBJECT(GridLayer, KXSimpleCanvasSublayer)
public:
    KXPlayerCardView* view = nullptr;
    void renderRect(plat::Rect) override
    {
        KXStack* stack = stackOf(view);
        KXGridSettings* settings = stack ? stack->gridSettings() : nullptr;
        // Asked at every drawing, so showing or hiding the grid needs only a redisplay and the
        // layer can stay in place.
        if (!settings || !settings->isGridVisible()) return;
        KXRenderGrid(settings, view, plat::Rect(plat::Point(), view->cardSize()));
    }
};

} // namespace

} // namespace edittest

QUOR_DEFINE_CLASS(
    edittest::EditingHost, "EditTestEditingHost", [](plat::Class& c) { c.adopt(KXLayoutGuidingContext::protocol()); })
QUOR_DEFINE_CLASS(edittest::GridLayer, "EditTestGridLayer")

namespace edittest {

plat::Ref<EditingHost> EditingHost::attach(KXPlayerCardView* view)
{
    auto host = plat::make<EditingHost>();
    host->view_ = view;
    if (KXInteractiveObjectsLayer* layer = view->interactiveObjectsLayer()) layer->setLayoutGuidingContext(host.get());
    auto grid = plat::make<GridLayer>();
    grid->view = view;
    host->gridLayer_ = grid;
    view->rootCanvasLayer()->addSublayer(grid.get());
    view->rootCanvasLayer()->registerSupportedActionSelector(plat::Sel("paste:"));
    // The controller starts without its canvas layer in the view; usePaintingTool adds that once a
    // tool is set.
    host->controller_ = KXBaseBitmapTool::create(view);
    view->setNeedsDisplay(true);
    return host;
}

EditingHost::~EditingHost() = default;

void EditingHost::detach()
{
    if (!view_) return;
    // Should a step below drop the last other reference to the host, this one keeps it alive until
    // view_ is cleared.
    plat::Ref<EditingHost> keep(this);
    // Has to come before view_ is cleared, as usePaintingTool does nothing without a view and the
    // tool's layer would stay in the canvas.
    usePaintingTool(nullptr);
    if (KXInteractiveObjectsLayer* layer = view_->interactiveObjectsLayer()) layer->setLayoutGuidingContext(nullptr);
    view_->rootCanvasLayer()->removeSublayer(gridLayer_.get());
    view_->setNeedsDisplay(true);
    view_ = nullptr;
}

bool EditingHost::usePaintingTool(BTTool* tool)
{
    if (!view_) return false;
    KXCanvasRootLayerMixin* root = view_->rootCanvasLayer();
    KXBaseBitmapToolCanvasLayer* layer = controller_->canvasLayer();
    // Taken out first, so that changing tools never adds the layer twice. It goes back only when
    // the controller accepts the tool; after a refusal it stays out and no longer takes presses.
    root->removeSublayer(layer);
    if (!controller_->setBitmapTool(tool)) return false;
    root->addSublayer(layer);
    return true;
}

KXLayoutSnapping EditingHost::snappingForCard(plat::Object* except) const
{
    KXLayoutSnapping snapping;
    KXStack* stack = stackOf(view_);
    KXGridSettings* settings = stack ? stack->gridSettings() : nullptr;
    // The settings are passed on even while snapping to the grid is off; snapToGrid alone tells
    // whether they count.
    snapping.grid = settings;
    snapping.snapToGrid = settings && settings->isSnapToGridEnabled();
    snapping.snapToObjects = snapsToObjects;
    snapping.tolerance = tolerance;
    if (KXCard* card = view_ ? view_->card() : nullptr)
        for (const plat::Ref<KXNode>& child : card->quorChildren()) {
            auto* object = plat::objectCast<KXConcreteCardObject>(child.get());
            // Leaves out children that are not card objects, the excepted object, and those marked
            // as ignored, so that a dragged object does not snap to its own frame.
            if (!object || object == except || object->isQuorIgnoredInLayoutGuiding()) continue;
            if (auto* geometry = plat::query<KXGeometryAttributes>(object))
                snapping.others.push_back(geometry->frameBoundingRect());
        }
    return snapping;
}

// Moves the whole frame by its origin and leaves its size alone; the edges and the direction hint
// play no part. True means that the rectangle was changed.
bool EditingHost::snapRectEdgesTransformationDirectionHintAppliedRules(
    plat::Rect* rect, uint32_t, plat::Point, KXLayoutGuidingRules* appliedRules)
{
    if (!rect) return false;
    // The moved object is marked ignored in layout guiding while it asks: it is no "other".
    const plat::Point snapped = snappingForCard(nullptr).snappedOrigin(*rect);
    // A frame that is already in place, or near nothing to snap to, counts as not snapped, and no
    // rule is reported.
    if (snapped == rect->origin) return false;
    rect->origin = snapped;
    // The host itself stands in as the rule, so the list is not empty after a snap.
    if (appliedRules) appliedRules->push_back(plat::Ref<plat::Object>(this));
    return true;
}

} // namespace edittest
