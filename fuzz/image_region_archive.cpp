// Image regions pasted from a pasteboard: the first byte picks the type the rest is offered under
// (the per-process region type, the region archive, PNG), and a region-editing tool over a
// 64 × 64 picture pastes it. An archive that reads is written again and must read back the same
// region and write the same bytes; a token from outside never names a region.
#include "fuzz/FuzzSupport.h"
#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/selection/BTRegionEditingTool.h"
#include "paintkit/selection/BTRegionEditingTool_BTImageRegion.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/View.h"

#include <bit>
#include <cstring>

namespace {

using Region = BTRegionEditingTool_BTImageRegion;

// A host that gives the tool an undo manager and agrees to nothing else.
struct Host : BTToolDelegate {
    // Both undo callbacks below hand out this one manager as a raw pointer, so whatever the tool
    // registers lands in one place and the entry point can clear it in one call. The host keeps
    // the only reference held here, so it has to outlive the tool's work.
    plat::Ref<plat::UndoManager> undo = plat::make<plat::UndoManager>();
    plat::Object* layoutGuidingContextForTool(BTTool*) override { return nullptr; }
    BTMouseTracker* mouseTrackingDelegateForTool(BTTool*) override { return nullptr; }
    BTImageViewTransformer* imageViewTransformerForTool(BTTool*) override { return nullptr; }
    plat::UndoManager* toolWillSetUndoActionName(BTTool*, const std::string&) override { return undo.get(); }
    void toolWillRegisterUndoInManagerCategory(BTTool*, plat::UndoManager*, const std::string&) override { }
    plat::UndoManager* undoManagerForToolCategory(BTTool*, const std::string&) override { return undo.get(); }
    bool toolDidFinalizeStageWithEventNextStage(BTTool*, const std::string&, plat::Event*, const std::string&) override
    {
        return false;
    }
    void toolWillUpdateOutputForKey(BTTool*, const std::string&) override { }
    void toolDidUpdateOutputForKey(BTTool*, const std::string&) override { }
    void toolDidFinalizeOutputForKey(BTTool*, const std::string&) override { }
    void toolWillChangeImageInRect(BTTool*, const plat::Rect&) override { }
    void toolDidChangeImageInRect(BTTool*, const plat::Rect&) override { }
    void toolWillReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) override { }
    void toolDidReplaceImageWithEffectiveChangeInRect(BTTool*, const plat::Rect&) override { }
    void toolWillBeginChangingImageContinuously(BTTool*) override { }
    void toolDidEndChangingImageContinuously(BTTool*) override { }
    void toolDidUpdateCursorWithEvent(BTTool*, plat::Event*) override { }
};

// Compares the representation, not the value: a NaN equals itself when its payload is the same,
// and 0.0 differs from -0.0. With == a NaN kept intact would be reported as a change, and a lost
// sign of zero would go unnoticed.
bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

bool sameTransform(const plat::AffineTransform& a, const plat::AffineTransform& b)
{
    return sameBits(a.a, b.a) && sameBits(a.b, b.b) && sameBits(a.c, b.c) && sameBits(a.d, b.d) && sameBits(a.tx, b.tx)
        && sameBits(a.ty, b.ty);
}

// Null means that either the unarchiver could not be made or the region could not be read from it.
// The round trip takes null as a plain refusal for outside bytes, but as a failure for bytes that
// archiveOf wrote.
plat::Ref<Region> readArchive(const plat::Data& bytes)
{
    auto unarchiver = BTRegionEditingTool_BTImageRegionUnarchiver::create(bytes);
    return unarchiver ? Region::createWithCoder(*unarchiver) : nullptr;
}

plat::Data archiveOf(Region& region)
{
    auto archiver = BTRegionEditingTool_BTImageRegionArchiver::create();
    region.encodeWithCoder(*archiver);
    return archiver->data();
}

// Outside bytes make a region, the region is written, that archive is read, and the second region
// is written again. The outside bytes themselves are never compared with what is written, only the
// two regions and their two archives.
void checkArchiveRoundTrip(const plat::Data& bytes)
{
    plat::Ref<Region> region = readArchive(bytes);
    if (!region) return;
    const plat::Size size = plat::query<BTCGImage>(region->image())->imageSize();
    // The limit is on the area and is strict: 1000 × 1000 still goes through the round trip, 1001
    // × 1000 does not.
    if (size.width * size.height > 1e6) return; // large pictures only slow the run down
    plat::Data written = archiveOf(*region);
    plat::Ref<Region> again = readArchive(written);
    if (!again) fuzz::fail("a region read from an archive writes an archive that does not read");
    const plat::Rect& a = region->imageBounds();
    const plat::Rect& b = again->imageBounds();
    if (!sameBits(a.origin.x, b.origin.x) || !sameBits(a.origin.y, b.origin.y) || !sameBits(a.size.width, b.size.width)
        || !sameBits(a.size.height, b.size.height) || !sameTransform(region->imageTransform(), again->imageTransform())
        || !sameTransform(region->pathTransform(), again->pathTransform())
        || region->isPathFlippedHorizontally() != again->isPathFlippedHorizontally())
        fuzz::fail("a region's geometry changes through its archive");
    // Equal counts must be settled first, because the loop below indexes both paths with the same
    // i.
    if (region->path()->elements().size() != again->path()->elements().size())
        fuzz::fail("a region's outline changes through its archive");
    for (size_t i = 0; i < region->path()->elements().size(); ++i) {
        const plat::PathElement& e = region->path()->elements()[i];
        const plat::PathElement& f = again->path()->elements()[i];
        bool same = e.type == f.type;
        // The point count of e serves for f too, which holds only because the types were found
        // equal; the test of same also ends the loop at the first differing point.
        for (int p = 0; same && p < e.pointCount(); ++p)
            same = sameBits(e.points[p].x, f.points[p].x) && sameBits(e.points[p].y, f.points[p].y);
        if (!same) fuzz::fail("a region's outline changes through its archive");
    }
    // The images are not compared directly above, so a change in one shows up here, if it alters
    // the bytes written.
    plat::Data rewritten = archiveOf(*again);
    if (rewritten.view() != written.view())
        fuzz::failTexts("a region read back writes other bytes", written.view(), rewritten.view());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    // Without a first byte there is no type to pick, and size - 1 would wrap round to a huge
    // length.
    if (size == 0) return 0;
    static const std::string types[]
        = { Region::imageRegionPasteboardType(), BTArchivedImageRegionPboardType, plat::PNGPasteboardType };
    // The order of the array gives the first byte its meaning, so reordering it changes what
    // existing inputs test. A first byte of 7 gives 7 % 3 = 1, the region archive; 5 gives 2, PNG.
    const std::string& type = types[data[0] % 3];
    plat::Data offered(data + 1, size - 1);

    // Archive bytes are tested twice: directly here, then through the tool's paste below.
    if (type == BTArchivedImageRegionPboardType) checkArchiveRoundTrip(offered);
    if (type == Region::imageRegionPasteboardType() && Region::regionForToken(offered))
        fuzz::fail("a token from outside names a region");

    plat::Pasteboard* pasteboard = plat::Pasteboard::pasteboardWithUniqueName();
    pasteboard->declareTypes({ type });
    pasteboard->setDataForType(offered, type);
    {
        // Declared first in this block so that it is destroyed last, after the local references to
        // the tool, view and picture; the tool is given its bare address.
        Host host;
        plat::Ref<plat::View> view = plat::View::create(plat::Rect(0, 0, 64, 64));
        auto tool = plat::make<BTRegionEditingTool>();
        tool->setDefaults();
        plat::Ref<BTCGBitmapLayer> picture = BTCGBitmapLayer::workingBitmapLayerWithSize(plat::Size(64, 64));
        // The work image is set only once activation has succeeded, and nothing is pasted unless
        // both steps do.
        if (tool->activateWithDelegateInView(&host, view.get()) && tool->setWorkImage(picture.get())) {
            tool->setWorkPasteboard(pasteboard);
            tool->paste(nullptr);
            tool->deactivate();
        }
        // Runs even when nothing was pasted, and drops whatever was registered while the host and
        // the view still exist.
        host.undo->removeAllActions();
    }
    pasteboard->releaseGlobally();
    return 0;
}
