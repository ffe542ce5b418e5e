/*
 * Answers whether a menu action is available, using three sets: the selectors registered, those
 * whose availability is known, and those available. The source is asked only when a registered
 * selector is not yet known.
 */
#include "deckcore/canvas/KXCanvasActionRegistry.h"

QUOR_DEFINE_CLASS(KXCanvasActionRegistry, "KXCanvasActionRegistry")

void KXCanvasActionRegistry::registerSupportedActionSelector(plat::Sel selector)
{
    if (selector) registered_.insert(selector);
}

bool KXCanvasActionRegistry::isActionSelectorAvailable(plat::Sel selector)
{
    // The order matters: invalidation clears only the known set, so the available set may hold old
    // answers until the middle step has refreshed this selector.
    return isRegisteredAction(selector) && ensureAvailabilityInformationIsValidForAction(selector)
        && isAvailableAction(selector);
}

void KXCanvasActionRegistry::setActionSelectorIsAvailable(plat::Sel selector, bool available)
{
    if (!isRegisteredAction(selector)) return;
    known_.insert(selector);
    setAvailabilityForAction(available, selector);
}

bool KXCanvasActionRegistry::ensureAvailabilityInformationIsValidForAction(plat::Sel selector)
{
    if (isAvailabilityInformationValidForAction(selector)) return true;
    // Without a source nothing is recorded, so the question is asked again once one is set.
    if (!source_) return false;
    bool available = source_->canvasActionRegistryIsAvailableActionSelector(this, selector);
    known_.insert(selector);
    setAvailabilityForAction(available, selector);
    return true;
}

void KXCanvasActionRegistry::setAvailabilityForAction(bool available, plat::Sel selector)
{
    // Erasing on false removes a true answer left from before an invalidation.
    if (available)
        available_.insert(selector);
    else
        available_.erase(selector);
}

const plat::MethodSignature& KXCanvasLayerActionSelectorSupport::methodSignatureForActionSelector()
{
    static const plat::MethodSignature signature { "v@:@", 1, true };
    return signature;
}
