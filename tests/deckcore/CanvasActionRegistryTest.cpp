// Menu actions of canvas layers: registration, availability and the layer that performs them.
#include "CanvasTestDoubles.h"

#include <gtest/gtest.h>

using namespace canvastest;
using plat::Ref;

namespace {

// A leaf implementing "paste:" by name, and validating menu items as told.
class PastingLeaf : public KXSimpleCanvasSublayer {
    QUOR_OBJECT(PastingLeaf, KXSimpleCanvasSublayer)
public:
    // Holds bare pointers in call order, so a test has to keep each sender alive for as long as it
    // compares them.
    std::vector<plat::Object*> senders;
    bool enablesItems = true;
    void paste(plat::Object* sender) { senders.push_back(sender); }
    bool validateUserInterfaceItem(plat::Object*) { return enablesItems; }
};

// The same without validation.
class PlainPastingLeaf : public KXSimpleCanvasSublayer {
    QUOR_OBJECT(PlainPastingLeaf, KXSimpleCanvasSublayer)
public:
    int pastes = 0;
    void paste(plat::Object*) { ++pastes; }
};

} // namespace

// The method table ties each selector string to a member function. PlainPastingLeaf's table leaves
// out "validateUserInterfaceItem:", which is the only difference the tests rely on.
QUOR_DEFINE_CLASS(PastingLeaf, "CanvasTestPastingLeaf", [](plat::Class& c) {
    c.method("paste:", &PastingLeaf::paste);
    c.method("validateUserInterfaceItem:", &PastingLeaf::validateUserInterfaceItem);
})
QUOR_DEFINE_CLASS(PlainPastingLeaf, "CanvasTestPlainPastingLeaf",
    [](plat::Class& c) { c.method("paste:", &PlainPastingLeaf::paste); })

namespace {

const plat::Sel paste("paste:");

TEST(CanvasActions, AnActionBecomesAvailableWhenALayerImplementingItIsAdded)
{
    auto root = plat::make<KXGenericRootCanvasLayer>();
    root->registerSupportedActionSelector(paste);
    root->addSublayer(plat::make<Leaf>("plain", nullptr).get());
    // Registering the selector is not enough: the only leaf so far has no "paste:", so the answer
    // is no.
    EXPECT_FALSE(root->respondsToActionSelector(paste));
    EXPECT_FALSE(root->validateActionSelectorWithUserInterfaceItem(paste, nullptr));

    auto composite = plat::make<KXCompositeCanvasLayer>();
    root->addSublayer(composite.get());
    // The local reference keeps the leaf alive after its removal below, so its count can still be
    // read.
    auto pasting = plat::make<PlainPastingLeaf>();
    // The leaf goes in one level down, after the root has already answered no. That earlier answer
    // must not survive a change inside a nested composite.
    composite->addSublayer(pasting.get());
    EXPECT_TRUE(root->respondsToActionSelector(paste));
    // A layer that implements the action but has no validation method counts as enabled.
    EXPECT_TRUE(root->validateActionSelectorWithUserInterfaceItem(paste, nullptr));
    root->performActionSelectorWithSender(paste, nullptr);
    EXPECT_EQ(pasting->pastes, 1);

    composite->removeSublayer(pasting.get());
    EXPECT_FALSE(root->respondsToActionSelector(paste));
    // With no implementer left, performing does nothing, so the count stays at 1.
    root->performActionSelectorWithSender(paste, nullptr);
    EXPECT_EQ(pasting->pastes, 1);
}

TEST(CanvasActions, AnUnregisteredActionIsNeverAvailable)
{
    auto root = plat::make<KXGenericRootCanvasLayer>();
    root->addSublayer(plat::make<PlainPastingLeaf>().get());
    EXPECT_FALSE(root->respondsToActionSelector(paste));
    // Forcing the availability of an unregistered action changes nothing.
    root->canvasActionRegistry()->setActionSelectorIsAvailable(paste, true);
    EXPECT_FALSE(root->respondsToActionSelector(paste));
    // A forced answer for a registered one holds until the tree changes.
    root->registerSupportedActionSelector(paste);
    // The forced no overrides a leaf that does implement "paste:".
    root->canvasActionRegistry()->setActionSelectorIsAvailable(paste, false);
    EXPECT_FALSE(root->respondsToActionSelector(paste));
    // The added leaf has no "paste:" itself; the change to the tree alone discards the forced
    // answer, and the new search finds the pasting leaf.
    root->addSublayer(plat::make<Leaf>("plain", nullptr).get());
    EXPECT_TRUE(root->respondsToActionSelector(paste));
}

TEST(CanvasActions, TheHigherLeafPerformsUnlessTheActiveLayerImplementsTheAction)
{
    auto root = plat::make<KXGenericRootCanvasLayer>();
    root->registerSupportedActionSelector(paste);
    auto lower = plat::make<PastingLeaf>(), upper = plat::make<PastingLeaf>();
    root->addSublayer(lower.get());
    root->addSublayer(upper.get());
    auto sender = plat::make<plat::Object>();

    root->performActionSelectorWithSender(paste, sender.get());
    EXPECT_EQ(upper->senders, (std::vector<plat::Object*> { sender.get() }));
    EXPECT_TRUE(lower->senders.empty());
    upper->enablesItems = false;
    // The upper leaf's refusal is final: the lower one would still say yes, but validation does
    // not fall through to it.
    EXPECT_FALSE(root->validateActionSelectorWithUserInterfaceItem(paste, nullptr));

    root->setActiveLayer(lower.get());
    // The upper leaf still refuses here, so the yes comes from the active layer, which is asked
    // ahead of the stacking order.
    EXPECT_TRUE(root->validateActionSelectorWithUserInterfaceItem(paste, nullptr));
    root->performActionSelectorWithSender(paste, sender.get());
    EXPECT_EQ(lower->senders.size(), 1u);
}

TEST(CanvasActions, TheRegistryOutlivingItsRootAsksNobody)
{
    Ref<KXCanvasActionRegistry> registry;
    {
        auto root = plat::make<KXGenericRootCanvasLayer>();
        registry = root->canvasActionRegistry();
        registry->registerSupportedActionSelector(paste);
    }
    // The registry must drop its source when the root goes, and then answers no even for a
    // selector registered with it.
    EXPECT_EQ(registry->availabilityInformationSource(), nullptr);
    EXPECT_FALSE(registry->isActionSelectorAvailable(paste));
}

TEST(CanvasActions, TheSignatureOfActionsTakesOneObjectAndAnswersNothing)
{
    const plat::MethodSignature& signature = KXCanvasLayerActionSelectorSupport::methodSignatureForActionSelector();
    // The one argument is the sender; receiver and selector are not counted.
    EXPECT_EQ(signature.argumentCount, 1u);
    EXPECT_TRUE(signature.returnsVoid);
}

} // namespace
