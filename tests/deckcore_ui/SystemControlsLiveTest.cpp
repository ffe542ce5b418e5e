// The standard controls with their GTK widgets (Xvfb): sizes that come from the widget's cell.
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXSystemControl.h"
#include "deckcore/model/KXSystemPushButton.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/NativeControlView.h"
#include "tests/ui/UITestSupport.h"

using namespace plat;
using namespace quortest;

TEST(SystemControlsLive, APushButtonsWidthAndHeightFollowItsControlSize)
{
    if (!startToolkit()) GTEST_SKIP() << "no display";
    AutoreleasePool pool;
    Ref<KXDocument> document = make<KXDocument>();
    document->undoManager()->setGroupsByEvent(false);
    Ref<KXSystemPushButton> button = KXNode::node<KXSystemPushButton>();
    button->setSupport(document.get());
    auto* geometry = plat::query<KXMutableGeometryAttributes>(button.get());
    ASSERT_NE(geometry, nullptr);
    auto step = [&](const std::function<void()>& change) {
        document->undoManager()->beginUndoGrouping();
        change();
        document->undoManager()->endUndoGrouping();
    };
    step([&] { geometry->setSizeAboutRelativePoint({ 100, 32 }, { 0.5, 0.5 }); });
    // The centre on the card: the transform applied to the middle of the object's own rectangle.
    auto centreOnCard = [&] {
        AffineTransform t = geometry->affineTransform();
        Size s = geometry->size();
        return Point { t.a * s.width / 2 + t.c * s.height / 2 + t.tx, t.b * s.width / 2 + t.d * s.height / 2 + t.ty };
    };
    Point centre = centreOnCard();

    step([&] { button->setControlSize(2); });
    auto* control = plat::objectCast<KXSystemControl>(button->quorSystemView());
    ASSERT_NE(control, nullptr);
    double cellHeight = control->nativeView()->cellSize().height;
    EXPECT_GT(cellHeight, 0);
    EXPECT_DOUBLE_EQ(geometry->size().width, 90);
    EXPECT_DOUBLE_EQ(geometry->size().height, cellHeight);
    EXPECT_NEAR(centreOnCard().x, centre.x, 1e-6);
    EXPECT_NEAR(centreOnCard().y, centre.y, 1e-6);
    EXPECT_DOUBLE_EQ(button->titleFont()->size(), 9);

    step([&] { button->setControlSize(0); });
    EXPECT_DOUBLE_EQ(geometry->size().width, 100);
    EXPECT_DOUBLE_EQ(geometry->size().height, control->nativeView()->cellSize().height);
    button->setSupport(nullptr);
}
