// A stand-in for the core's interactive object view where it routes Paste: it hands "paste:" to
// the tool view it hosts only while the general pasteboard offers a region archive (the sign
// that the pasteboard holds an image region); any other paste goes to the window controller,
// which a recorder stands for here.
//
//   auto routing = make<PasteRoutingView>(frame, toolView);
//   routing->paste(nullptr);  // the tool pastes, or routing->windowControllerPastes grows
#pragma once

#include "paintkit/core/BTToolView.h"
#include "paintkit/selection/BTSelectionDefines.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/View.h"

class PasteRoutingView : public plat::View {
public:
    PasteRoutingView(plat::Rect frame, plat::Ref<BTToolView> toolView)
        : toolView_(std::move(toolView))
    {
        setFrame(frame);
        if (toolView_) addSubview(toolView_.get());
    }

    BTToolView* toolView() const { return toolView_.get(); }
    // How many pastes went to the window controller.
    int windowControllerPastes = 0;

    // Whether the hosted tool view is the one to paste.
    bool routesPasteToToolView() const
    {
        plat::Pasteboard* general = plat::Pasteboard::generalPasteboard();
        return toolView_ && toolView_->respondsToSelector(plat::Sel("paste:")) && general
            && general->availableTypeFromArray({ BTArchivedImageRegionPboardType });
    }

    void paste(plat::Object* sender)
    {
        if (routesPasteToToolView())
            toolView_->perform(plat::Sel("paste:"), plat::Value(static_cast<const plat::Object*>(sender)));
        else
            ++windowControllerPastes;
    }

private:
    plat::Ref<BTToolView> toolView_;
};
