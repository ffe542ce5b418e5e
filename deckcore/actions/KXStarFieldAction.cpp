#include "deckcore/actions/KXStarFieldAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/model/KXGraphicComposition.h"
#include "platform/foundation/NotificationCenter.h"

#include <cmath>
#include <limits>

QUOR_DEFINE_CLASS(KXStarFieldAction, "KXStarFieldAction")

namespace {

constexpr const char* kStarsName = "Stars";
constexpr double kDefaultDuration = 5;

} // namespace

KXStarFieldAction::~KXStarFieldAction()
{
    if (context_)
        plat::NotificationCenter::defaultCenter().removeObserver(
            this, KXActionExecutionContextGraphicCompositionDidEndNotification);
}

int32_t KXStarFieldAction::starFieldDurationMode() const
{
    const plat::Value value = storedValueKeptAsRead("starFieldDurationMode");
    if (!value.isNumber() && !value.isString()) return 0;
    const double mode = value.asDouble();
    return std::isfinite(mode) && std::fabs(mode) < 1e9 ? int32_t(mode) : 0;
}

double KXStarFieldAction::starFieldDuration() const
{
    const plat::Value value = storedValueKeptAsRead("starFieldDuration");
    if (!value.isNumber() && !value.isString()) return kDefaultDuration;
    return value.asDouble();
}

void KXStarFieldAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXStarFieldAction> keep(this);
    plat::Ref<KXGraphicComposition> stars = KXGraphicComposition::compositionNamed(kStarsName);
    if (context_ || !context || context->isTransitionPlaying() || !stars) {
        notifyDidFinish();
        return;
    }
    // Unlimited: no time limit but the largest finite one, and a click ends it. Limited: the
    // stored time, clicks ignored. Anything else: no time at all.
    double seconds = 0;
    bool stopOnMouseClick = false;
    switch (starFieldDurationMode()) {
    case 0:
        seconds = std::numeric_limits<double>::max();
        stopOnMouseClick = true;
        break;
    case 1:
        seconds = starFieldDuration();
        break;
    default:
        break;
    }
    context->pauseAllPlayAnimationActions();
    // The stars take the place of any composition showing (whose action then finishes).
    if (context->isGraphicCompositionPlaying()) context->stopGraphicComposition();

    context_ = context;
    plat::NotificationCenter::defaultCenter().addObserver(
        this,
        [this](const plat::Notification&) {
            plat::Ref<KXStarFieldAction> held(this);
            KXStarFieldAction_actionExecutionContextGraphicCompositionDidStop();
        },
        KXActionExecutionContextGraphicCompositionDidEndNotification, context);
    context->showGraphicCompositionDuringTimeIntervalStopOnMouseClick(stars.get(), seconds, stopOnMouseClick);
    // Without a player view the show neither starts nor ends: nothing would ever finish the run.
    if (context_ && !context->isGraphicCompositionPlaying())
        KXStarFieldAction_actionExecutionContextGraphicCompositionDidStop();
}

void KXStarFieldAction::stop(plat::Object* sender)
{
    if (!context_) {
        KXActionPlaceholderOf<KXNBAAction>::stop(sender);
        return;
    }
    plat::Ref<KXStarFieldAction> keep(this);
    plat::Ref<KXActionExecutionContext> context = context_;
    // The end of the show finishes the run; the finish is posted once, not again by the stop.
    context->stopGraphicComposition();
    if (context_) KXStarFieldAction_actionExecutionContextGraphicCompositionDidStop();
}

void KXStarFieldAction::KXStarFieldAction_actionExecutionContextGraphicCompositionDidStop()
{
    if (!context_) return;
    plat::Ref<KXActionExecutionContext> context = std::move(context_);
    plat::NotificationCenter::defaultCenter().removeObserver(
        this, KXActionExecutionContextGraphicCompositionDidEndNotification);
    context->resumeAllPlayAnimationActions();
    notifyDidFinish();
}
