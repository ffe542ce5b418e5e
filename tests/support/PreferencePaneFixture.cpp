// The code of the test preference panes: three pane classes in one shared object. Each pane's
// bundle says, in its Info.plist, how high its view is ("QTestPaneHeight", 200 by default) and
// whether it asks to be left later ("QTestPaneLeavesLater").
#include "platform/ui/PreferencePane.h"

namespace {

// Builds a new view on each call and hands it to the pane; loadMainView of the classes below ends
// here.
plat::View* makeView(plat::PreferencePane& pane)
{
    double height = 200;
    // A pane without a bundle, or whose key is missing or holds something other than a number,
    // keeps the height of 200; a value of 350 gives a view of 300 by 350.
    if (plat::Bundle* bundle = pane.bundle()) {
        const plat::Value value = bundle->objectForInfoDictionaryKey("QTestPaneHeight");
        if (value.isNumber()) height = value.asDouble();
    }
    auto view = plat::make<plat::View>();
    view->setFrame(plat::Rect(0, 0, 300, height));
    pane.setMainView(view.get());
    // The local reference ends with this function, so the pointer answered is the one the pane
    // holds.
    return pane.mainView();
}

bool leavesLater(const plat::PreferencePane& pane)
{
    plat::Bundle* bundle = pane.bundle();
    const plat::Value value = bundle ? bundle->objectForInfoDictionaryKey("QTestPaneLeavesLater") : plat::Value();
    // Only a true boolean counts: a missing bundle, a missing key or a number such as 1 means that
    // the pane may be left at once.
    return value.isBool() && value.asBool();
}

} // namespace

// The classes made here differ in name alone; #NAME registers each under that name as a string,
// with a factory that creates an instance of it.
#define QUOR_TEST_PANE(NAME)                                                                                           \
    class NAME : public plat::PreferencePane {                                                                         \
        QUOR_OBJECT(NAME, plat::PreferencePane)                                                                        \
    public:                                                                                                            \
        plat::View* loadMainView() override { return makeView(*this); }                                                \
        UnselectReply shouldUnselect() override                                                                        \
        {                                                                                                              \
            return leavesLater(*this) ? UnselectReply::Later : UnselectReply::Now;                                     \
        }                                                                                                              \
    };                                                                                                                 \
    QUOR_DEFINE_CLASS(NAME, #NAME, [](plat::Class& c) { c.setFactory([]() -> plat::Object* { return new NAME(); }); })

QUOR_TEST_PANE(QTestPaneA)
QUOR_TEST_PANE(QTestPaneB)
QUOR_TEST_PANE(QTestPaneC)
