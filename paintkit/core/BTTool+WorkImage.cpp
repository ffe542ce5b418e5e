// Editing the work image, its undo, undo categories and action names.
#include "basekit/foundation/NSEUndoProxy.h"
#include "basekit/foundation/NSUndoManager+NSEUndoManager.h"
#include "paintkit/core/BTTool.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UndoManager.h"

namespace {

// Must stay the same, letter for letter, as the name under which BTTool.cpp enters the method in
// the class table, because the undo stack finds the method by this string.
constexpr const char* ReplacementAction
    = "BTTool_changeWorkImageTo:workImageUndoerTo:withEffectiveChangeFromRect:toRect:";

// Null, or an object that does not answer BTImage, gives the zero rectangle. Installing a first
// image over none therefore registers an undo whose target area is empty.
plat::Rect wholeImageRect(plat::Object* image)
{
    auto* bt = plat::query<BTImage>(image);
    return bt ? plat::Rect(plat::Point(), bt->imageSize()) : plat::Rect();
}

} // namespace

bool BTTool::verifyImage(plat::Object* image) const
{
    // Null passes so that the work image can be taken away through the same setters.
    if (!image) return true;
    for (const plat::Protocol* protocol : requiredImageProtocols())
        if (protocol && !image->conformsToProtocol(*protocol)) return false;
    return true;
}

// The host is asked each time and nothing is cached. An inactive tool has no host, gets null here,
// and so changes its image without recording undo.
plat::UndoManager* BTTool::workImageUndoManager()
{
    return delegate() ? delegate()->undoManagerForToolCategory(this, BTToolWorkImageUndoCategory) : nullptr;
}

BTImageUndoing* BTTool::workImageUndoer()
{
    // The undoer is made on first need, and only for an image that answers BTMutableImage; for any
    // other image the result is null and pixel edits go unrecorded. changeWorkImageTo empties the
    // field, so an undoer is not carried over to a different image.
    if (!workImageUndoer_ && workImage_) {
        if (auto* mutableImage = plat::query<BTMutableImage>(workImage_.get()))
            workImageUndoer_ = mutableImage->createImageUndoerWithDelegate(this);
    }
    return plat::query<BTImageUndoing>(workImageUndoer_.get());
}

// Registers, in the work-image category, the action that puts back the current image with its
// undoer; `from` and `to` are what the host is told on undo.
void BTTool::registerReplacementUndo(plat::UndoManager* undoManager, const plat::Rect& from, const plat::Rect& to)
{
    // The recorder comes from the category's proxy, which lets the action be removed together with
    // its category.
    plat::Object* recorder
        = prepareUndoInManagerCategoryWithInvocationTarget(undoManager, BTToolWorkImageUndoCategory, this);
    if (!recorder) return;
    // The action captures the image and undoer that are current now, so this must run before
    // changeWorkImageTo; afterwards it would record the new image as the one to go back to. The
    // undoer travels along because the pixel undo actions already registered belong to it.
    plat::Invocation action(recorder, plat::Sel(ReplacementAction),
        { plat::Value(workImage_), plat::Value(workImageUndoer_), plat::Value(from), plat::Value(to) });
    recorder->invoke(action);
}

// MARK: Setting the work image

bool BTTool::setWorkImage(plat::Object* image)
{
    // Identity decides, not content: setting the same object again registers no undo and leaves
    // the undoer and any open group alone.
    if (image == workImage_.get()) return true;
    if (!verifyImage(image)) return false;
    // The rectangles are those of the undo, so the new image comes first. When a 200 by 80 image
    // replaces one of 100 by 50, undoing tells the host that 200 by 80 will be replaced and then
    // that 100 by 50 was.
    if (plat::UndoManager* undoManager = workImageUndoManager())
        registerReplacementUndo(undoManager, wholeImageRect(image), wholeImageRect(workImage_.get()));
    // Holds the tool through the change, which runs a virtual hook and lets go of the old image
    // and undoer.
    plat::Ref<BTTool> keep(this);
    changeWorkImageTo(image);
    return true;
}

bool BTTool::setWorkImageWithEffectiveChangeInRect(plat::Object* image, const plat::Rect& rect)
{
    if (image == workImage_.get()) return true;
    if (!verifyImage(image)) return false;
    // The caller's rectangle serves both directions, as the same area changes on undo and on redo.
    if (plat::UndoManager* undoManager = workImageUndoManager()) registerReplacementUndo(undoManager, rect, rect);
    plat::Ref<BTTool> keep(this);
    changeWorkImageTo(image);
    return true;
}

void BTTool::changeWorkImageTo(plat::Object* image)
{
    // Only a group that is already open has to be closed. One that is merely scheduled carries
    // over as it is and opens on the new image's undoer.
    if (isWorkImageUndoGroupingBegun_) {
        // The group belongs to the old image's undoer; the next pixel registration opens one on
        // the new image's.
        if (auto* undoer = plat::query<BTImageUndoing>(workImageUndoer_.get())) undoer->endUndoGrouping();
        isWorkImageUndoGroupingBegun_ = false;
        isWorkImageUndoGroupingScheduled_ = true;
    }
    // An undo or redo hands over the undoer that belongs to the image it installs.
    plat::Ref<plat::Object> waiting = plat::query<BTImageUndoing>(pointer_.get()) ? pointer_ : nullptr;
    // Null in the ordinary case, which makes workImageUndoer create one when it is next needed.
    // The query above tells a waiting undoer from a waiting replacement image, since pointer_
    // serves for both.
    workImageUndoer_ = waiting;
    workImage_ = image;
}

// Runs on undo and on redo alike. The order matters: the host hears the warning while the old
// image is still installed, the opposite action is recorded from that old state, and the host
// hears the completion once the new image is in place.
void BTTool::BTTool_changeWorkImageToWorkImageUndoerToWithEffectiveChangeFromRectToRect(
    plat::Object* image, plat::Object* undoer, const plat::Rect& from, const plat::Rect& to)
{
    plat::Ref<BTTool> keep(this);
    if (delegate()) delegate()->toolWillReplaceImageWithEffectiveChangeInRect(this, from);
    // The rectangles change places for the opposite action. An undo run with from 200 by 80 and to
    // 100 by 50 registers a redo with from 100 by 50 and to 200 by 80.
    if (plat::UndoManager* undoManager = workImageUndoManager()) registerReplacementUndo(undoManager, to, from);
    // changeWorkImageTo takes only an image, so the undoer reaches it through pointer_. It is
    // cleared straight after, or a later replacement would pick up an undoer that belongs to
    // another image.
    pointer_ = undoer;
    changeWorkImageTo(image);
    pointer_ = nullptr;
    if (delegate()) delegate()->toolDidReplaceImageWithEffectiveChangeInRect(this, to);
}

// MARK: Edits

plat::Rect BTTool::BTTool_preEditWorkImageInRect(plat::Object* image, const plat::Rect* rect)
{
    // One edit at a time: a pre-edit while another waits for its post-edit would lose the
    // pending replacement image or leave the host's will/did calls unbalanced.
    if (isWorkImageBeingChanged_ || isWorkImageBeingReplaced_) return plat::Rect();
    // The current image means its pixels will change in place; a different object means it will be
    // replaced. The flag set in each branch is what tells postEditWorkImageInRect which edit to
    // finish.
    if (image == workImage_.get()) {
        plat::Rect changed = rect ? *rect : wholeImageRect(image);
        if (delegate()) delegate()->toolWillChangeImageInRect(this, changed);
        // Registered before the caller draws, while the pixels that an undo has to bring back are
        // still in the image.
        registerWorkImageUndoInRect(changed);
        isWorkImageBeingChanged_ = true;
        return changed;
    }
    // A refused image sets neither flag, so a post-edit that follows does nothing.
    if (!verifyImage(image)) return plat::Rect();
    // `from` is the area of the incoming image and `to` that of the current one, named from the
    // side of the undo. The host is therefore warned about `to`, while the caller gets `from`, the
    // area it may draw in.
    plat::Rect from = rect ? *rect : wholeImageRect(image);
    plat::Rect to = rect ? *rect : wholeImageRect(workImage_.get());
    if (delegate()) delegate()->toolWillReplaceImageWithEffectiveChangeInRect(this, to);
    if (plat::UndoManager* undoManager = workImageUndoManager()) registerReplacementUndo(undoManager, from, to);
    // The replacement only waits here. Until the post-edit, workImage() still answers the old
    // image, and the caller draws into the object it passed in.
    pointer_ = image;
    isWorkImageBeingReplaced_ = true;
    return from;
}

plat::Rect BTTool::preEditWorkImage(plat::Object* image) { return BTTool_preEditWorkImageInRect(image, nullptr); }

void BTTool::preEditWorkImageInRect(plat::Object* image, const plat::Rect& rect)
{
    (void)BTTool_preEditWorkImageInRect(image, &rect);
}

void BTTool::postEditWorkImageInRect(const plat::Rect& rect)
{
    plat::Ref<BTTool> keep(this);
    // The host hears of the change while the flag is still up, so a pre-edit started from within
    // that call is refused. With neither flag up the whole method does nothing.
    if (isWorkImageBeingChanged_) {
        if (delegate()) delegate()->toolDidChangeImageInRect(this, rect);
        isWorkImageBeingChanged_ = false;
    } else if (isWorkImageBeingReplaced_) {
        // The image leaves pointer_ before the change, so that changeWorkImageTo finds nothing
        // waiting and the new image starts without an undoer.
        plat::Ref<plat::Object> image = std::move(pointer_);
        pointer_ = nullptr;
        changeWorkImageTo(image.get());
        isWorkImageBeingReplaced_ = false;
        if (delegate()) delegate()->toolDidReplaceImageWithEffectiveChangeInRect(this, rect);
    }
}

// MARK: Pixel undo and grouping

void BTTool::registerWorkImageUndoInRect(const plat::Rect& rect)
{
    // Without a manager nothing could be recorded, so no undoer is created and a scheduled group
    // stays scheduled.
    if (!workImageUndoManager()) return;
    BTImageUndoing* undoer = workImageUndoer();
    if (!undoer) return;
    // The group opens only once there is something to put in it, so a run without edits leaves no
    // empty group behind. Scheduled turns into begun here, and later registrations of the run join
    // the open group.
    if (isWorkImageUndoGroupingScheduled_ && !isWorkImageUndoGroupingBegun_) {
        undoer->beginUndoGrouping();
        isWorkImageUndoGroupingBegun_ = true;
        isWorkImageUndoGroupingScheduled_ = false;
    }
    undoer->registerUndoInRect(rect);
}

void BTTool::beginWorkImageUndoGrouping()
{
    if (workImage_) isWorkImageUndoGroupingScheduled_ = true;
}

void BTTool::endWorkImageUndoGrouping()
{
    if (!workImage_) return;
    if (isWorkImageUndoGroupingBegun_) {
        // Reads the field instead of calling workImageUndoer, which could create an undoer just to
        // end a group on it.
        if (auto* undoer = plat::query<BTImageUndoing>(workImageUndoer_.get())) undoer->endUndoGrouping();
    }
    isWorkImageUndoGroupingBegun_ = false;
    isWorkImageUndoGroupingScheduled_ = false;
}

// MARK: The undoer's delegate

plat::Object* BTTool::prepareUndoForImageUndoerWithInvocationTarget(plat::Object* undoer, plat::Object* target)
{
    // Only the undoer of the current image is served. Undoers of replaced images live on in
    // registered undo actions, and theirs is refused until an undo installs that undoer again.
    if (!undoer || undoer != workImageUndoer_.get()) return nullptr;
    plat::UndoManager* undoManager = workImageUndoManager();
    return undoManager
        ? prepareUndoInManagerCategoryWithInvocationTarget(undoManager, BTToolWorkImageUndoCategory, target)
        : nullptr;
}

void BTTool::imageUndoerWillChangeImageInRect(plat::Object* undoer, const plat::Rect& rect)
{
    // Passes the undoer's own pixel changes on to the host, so that an undo is reported by the
    // same calls as an edit.
    if (undoer && undoer == workImageUndoer_.get() && delegate()) delegate()->toolWillChangeImageInRect(this, rect);
}

void BTTool::imageUndoerDidChangeImageInRect(plat::Object* undoer, const plat::Rect& rect)
{
    if (undoer && undoer == workImageUndoer_.get() && delegate()) delegate()->toolDidChangeImageInRect(this, rect);
}

void BTTool::registerUndoForImageUndoerWithTargetSelectorObject(
    plat::Object* undoer, plat::Object* target, plat::Sel selector, const plat::Value& object)
{
    if (!undoer || undoer != workImageUndoer_.get()) return;
    if (plat::UndoManager* undoManager = workImageUndoManager())
        registerUndoInManagerCategoryWithTargetSelectorObject(
            undoManager, BTToolWorkImageUndoCategory, target, selector, object);
}

// MARK: Undo categories

NSEUndoProxy* BTTool::undoProxyForCategory(const std::string& category)
{
    // One proxy per category, made on first use and kept as long as the tool. The raw pointer
    // stays good because the map holds the reference and no code here erases an entry.
    auto found = undoProxies_.find(category);
    if (found != undoProxies_.end()) return found->second.get();
    auto proxy = plat::make<NSEUndoProxy>();
    NSEUndoProxy* raw = proxy.get();
    undoProxies_.emplace(category, std::move(proxy));
    return raw;
}

plat::Object* BTTool::prepareUndoInManagerCategoryWithInvocationTarget(
    plat::UndoManager* undoManager, const std::string& category, plat::Object* target)
{
    if (!undoManager) return nullptr;
    NSEUndoProxy* proxy = undoProxyForCategory(category);
    // The host is told before the action is registered, so anything it does with the manager in
    // that call comes ahead of the tool's action.
    if (delegate()) delegate()->toolWillRegisterUndoInManagerCategory(this, undoManager, category);
    return proxy->prepareUndoInManagerWithInvocationTarget(undoManager, target);
}

void BTTool::registerUndoInManagerCategoryWithTargetSelectorObject(plat::UndoManager* undoManager,
    const std::string& category, plat::Object* target, const plat::Sel& selector, const plat::Value& object)
{
    if (!undoManager) return;
    NSEUndoProxy* proxy = undoProxyForCategory(category);
    if (delegate()) delegate()->toolWillRegisterUndoInManagerCategory(this, undoManager, category);
    proxy->registerUndoInManagerWithTargetSelectorObject(undoManager, target, selector, object);
}

void BTTool::removeAllUndoActionsFromManager(plat::UndoManager* undoManager)
{
    if (!undoManager) return;
    // Actions are found by their proxy, and the proxies are this tool's own, so actions registered
    // with other targets stay in the manager.
    for (const auto& [category, proxy] : undoProxies_) undoManager->removeAllActionsWithTarget(proxy.get());
}

void BTTool::removeAllUndoActionsFromManagerCategory(plat::UndoManager* undoManager, const std::string& category)
{
    if (!undoManager) return;
    auto found = undoProxies_.find(category);
    // A category that was never used has no proxy and so nothing to remove; none is created for
    // the search.
    if (found != undoProxies_.end()) undoManager->removeAllActionsWithTarget(found->second.get());
}

// MARK: Action names

void BTTool::setUndoActionName(const std::string& name)
{
    // One call both tells the host the name and asks for the manager to name; a null answer means
    // that no name is set.
    plat::UndoManager* undoManager = delegate() ? delegate()->toolWillSetUndoActionName(this, name) : nullptr;
    if (!undoManager) return;
    // Serves only for its address, which lies in the library this code is linked into and so leads
    // to the bundle holding the translations. Without a bundle the name is used untranslated.
    static const int anchor = 0;
    plat::Bundle* bundle = plat::Bundle::bundleContainingAddress(&anchor);
    NSESetActionNameIfNeeded(undoManager, bundle ? bundle->localizedStringForKey(name, "", "Undo") : name);
}

void BTTool::endUndoActionWithName(const std::optional<std::string>& name)
{
    if (name) setUndoActionName(*name);
}
