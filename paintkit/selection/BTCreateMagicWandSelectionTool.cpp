#include "paintkit/selection/BTCreateMagicWandSelectionTool.h"

#include "platform/ui/Cursor.h"

QUOR_DEFINE_CLASS(BTCreateMagicWandSelectionTool, "BTCreateMagicWandSelectionTool")

BTCreateMagicWandSelectionTool::BTCreateMagicWandSelectionTool() = default;

void BTCreateMagicWandSelectionTool::setWillCreateSelectionCursor(plat::Cursor* cursor)
{
    willCreateSelectionCursor_ = cursor;
}

plat::Value BTCreateMagicWandSelectionTool::selectionStartPoint() const
{
    return isSelectionStartPointDefined_ ? plat::Value(selectionStartPoint_) : plat::Value();
}

void BTCreateMagicWandSelectionTool::setSelectionStartPoint(const plat::Value&) { }

std::vector<std::string> BTCreateMagicWandSelectionTool::inputKeys() const { return BTTool::inputKeys(); }

std::vector<std::string> BTCreateMagicWandSelectionTool::outputKeys() const { return BTTool::outputKeys(); }

void BTCreateMagicWandSelectionTool::selectAllArea(plat::Object*) { }

void BTCreateMagicWandSelectionTool::finalizeSelectionPath(plat::Object*) { }

bool BTCreateMagicWandSelectionTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    return BTTool::activateWithDelegateInView(delegate, view);
}

bool BTCreateMagicWandSelectionTool::mouseDown(plat::Event*) { return false; }

plat::Ref<plat::Cursor> BTCreateMagicWandSelectionTool::cursorForPointModifierFlags(const plat::Point&, uint64_t)
{
    return willCreateSelectionCursor_;
}

std::vector<const plat::Protocol*> BTCreateMagicWandSelectionTool::requiredImageProtocols() const
{
    return { &BTCGImage::protocol() };
}

std::vector<const plat::Protocol*> BTCreateMagicWandSelectionTool::optionalImageProtocols() const
{
    return { &BTRawImage::protocol() };
}

void BTCreateMagicWandSelectionTool::BTCreateMagicWandSelectionTool_createSelectionPathForPointEvent(
    plat::Point, plat::Event*)
{
}

void BTCreateMagicWandSelectionTool::selectAtPoint(plat::Point, plat::Event*, const char*) { }

void BTCreateMagicWandSelectionTool::forgetSelection()
{
    selectionPath_ = nullptr;
    isSelectionStartPointDefined_ = false;
}
