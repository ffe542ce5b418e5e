// Which text view the interaction layer types into: keys and typing actions skip text views that
// cannot be hit or edited, a request without a node comes back to the text view last active, and
// requests naming objects off the card, or hidden, take the text into the stored object without a
// live view (and without leaving an item behind).
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/canvas/KXInteractiveObjectsLayer.h"
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/player/KXPlayerCardView.h"
#include "deckcore/text/KXInteractiveTextFieldObject.h"
#include "deckcore/text/KXInteractiveTextViewObject.h"
#include "deckcore/text/KXNonOpaqueTextView.h"
#include "deckcore/text/KXSystemTextField.h"
#include "deckcore/text/KXSystemTextView.h"
#include "platform/text/AttributedString.h"
#include "tests/support/InteractionFixture.h"

#include <gtest/gtest.h>

using interactiontest::InteractionFixture;
using plat::Ref;

namespace {

template <class T> Ref<T> placed(plat::Rect frame)
{
    Ref<T> object = KXUserObject::defaultObject<T>();
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
    geometry->setSize(frame.size);
    geometry->setAffineTransform(plat::transformMakeTranslation(frame.origin.x, frame.origin.y));
    return object;
}

// An editable, selectable text view at `frame`, not yet on a card.
Ref<KXSystemTextView> looseTextView(plat::Rect frame, const std::string& text)
{
    Ref<KXSystemTextView> object = KXSystemTextView::defaultObject();
    KXSystemTextViewData* data = object->textViewData();
    data->setRotatable(false);
    data->setEditable(true);
    data->setSelectable(true);
    auto* geometry = plat::query<KXMutableGeometryAttributes>(object.get());
    geometry->setSize(frame.size);
    geometry->setAffineTransform(plat::transformMakeTranslation(frame.origin.x, frame.origin.y));
    object->setQuorText(*plat::AttributedString::createWithUTF8(text));
    return object;
}

Ref<KXSystemTextView> textView(InteractionFixture& f, plat::Rect frame, const std::string& text)
{
    auto object = looseTextView(frame, text);
    f.card()->addChild(object.get());
    return object;
}

std::string textOf(KXSystemTextView* object) { return object->quorText()->string(); }

bool hasDuplicates(KXSystemTextView* object) { return !object->viewManager()->duplicates().empty(); }

KXInteractiveTextViewObject* textItem(plat::Object* item)
{
    return plat::objectCast<KXInteractiveTextViewObject>(item);
}

} // namespace

TEST(TextTarget, TypingSkipsTextViewsThatCannotBeHitOrEdited)
{
    enum Setting { None, HiddenInPlayer, RotatableText, NotEditable, StackHidesObjects };
    const struct {
        Setting setting;
        bool found;
    } cases[] = {
        { None, true },
        { HiddenInPlayer, false },
        { RotatableText, false },
        { NotEditable, false },
        { StackHidesObjects, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.setting));
        InteractionFixture f;
        auto view = textView(f, { 20, 20, 200, 100 }, "text");
        switch (c.setting) {
        case HiddenInPlayer:
            view->setHiddenInPlayer(true);
            break;
        case RotatableText:
            view->setRotatableText(true);
            break;
        case NotEditable:
            view->setEditable(false);
            break;
        case StackHidesObjects:
            f.stack()->setCardObjectsVisibility(1);
            break;
        case None:
            break;
        }
        KXInteractiveObjectsLayer* layer = f.play();
        plat::Object* found = layer->activeInteractiveTextView();
        EXPECT_EQ(found != nullptr, c.found);
        if (!c.found) {
            EXPECT_EQ(layer->activeItem(), nullptr);
            // A node-less typing request finds nowhere to go.
            layer->insertTextToNode(std::string("!"), nullptr);
            EXPECT_EQ(textOf(view.get()), "text");
            continue;
        }
        ASSERT_TRUE(textItem(found));
        EXPECT_EQ(layer->activeItem(), found);
        EXPECT_TRUE(textItem(found)->isActive());
        EXPECT_EQ(layer->activeTextField(), view.get());
        layer->insertTextToNode(std::string("!"), nullptr);
        EXPECT_EQ(textOf(view.get()), "!text");
    }
}

TEST(TextTarget, ANodelessRequestAfterAClickElsewhereReturnsToTheLastTextView)
{
    InteractionFixture f;
    auto first = textView(f, { 20, 20, 200, 100 }, "one");
    auto second = textView(f, { 20, 200, 200, 100 }, "two");
    auto field = placed<KXSystemTextField>({ 300, 20, 120, 22 });
    f.card()->addChild(field.get());
    KXInteractiveObjectsLayer* layer = f.play();

    // Typing aimed at the second text view makes it the active one.
    layer->insertTextToNode(std::string("2"), second.get());
    ASSERT_TRUE(textItem(layer->activeItem()));
    EXPECT_EQ(textItem(layer->activeItem())->node(), second.get());
    EXPECT_EQ(textOf(second.get()), "2two");

    // A click elsewhere (the field becomes active), then a request without a node: back to the
    // second text view, not the first of the card.
    layer->setActiveItem(layer->canvasItemForNode(field.get()));
    ASSERT_TRUE(plat::objectCast<KXInteractiveTextFieldObject>(layer->activeItem()));
    layer->insertTextToNode(std::string("+"), nullptr);
    EXPECT_EQ(textItem(layer->activeItem())->node(), second.get());
    EXPECT_EQ(textOf(second.get()), "2+two");
    EXPECT_EQ(textOf(first.get()), "one");

    // Once it no longer qualifies, the first one that does takes over.
    layer->setActiveItem(nullptr);
    second->setEditable(false);
    layer->insertTextToNode(std::string("1"), nullptr);
    EXPECT_EQ(textItem(layer->activeItem())->node(), first.get());
    EXPECT_EQ(textOf(first.get()), "1one");

    // Commands and selections follow the same item; the card view forwards the requests.
    layer->selectRangeInNode({ 1, 2 }, nullptr);
    EXPECT_EQ(layer->selectedRangeInNode(nullptr), (plat::Range { 1, 2 }));
    layer->doCommandBySelectorForNode(plat::Sel("deleteBackward:"), nullptr);
    EXPECT_EQ(textOf(first.get()), "1e");
}

TEST(TextTarget, NodesOffTheCardOrHiddenTakeTheTextWithoutALiveView)
{
    InteractionFixture f;
    auto onCard = textView(f, { 20, 20, 200, 100 }, "card");
    auto hidden = textView(f, { 20, 200, 200, 100 }, "hidden");
    hidden->setHiddenInPlayer(true);
    KXInteractiveObjectsLayer* layer = f.play();

    // Objects that are no child of this card: a text view of nowhere, a field in a group.
    auto loose = looseTextView({ 0, 0, 100, 50 }, "loose");
    auto grouped = placed<KXSystemTextField>({ 0, 0, 100, 22 });
    grouped->setQuorStringValue("in group");
    auto group = KXNode::nodeWithChildren<KXUserObject>(KXNode::NodeArray { grouped });
    (void)group;

    layer->insertTextToNode(std::string("!"), loose.get());
    layer->insertTextToNode(std::string("!"), grouped.get());
    layer->insertTextToNode(std::string("!"), hidden.get());
    layer->selectRangeInNode({ 0, 1 }, loose.get());
    EXPECT_EQ(textOf(loose.get()), "!loose");
    EXPECT_EQ(grouped->quorStringValue(), "in group!");
    EXPECT_EQ(textOf(hidden.get()), "!hidden");
    // No live view, no item left registered for the objects off the card.
    EXPECT_EQ(layer->activeItem(), nullptr);
    EXPECT_FALSE(hasDuplicates(loose.get()));
    EXPECT_FALSE(hasDuplicates(hidden.get()));
    EXPECT_EQ(layer->canvasItemForNodeIfExists(loose.get()), nullptr);
    EXPECT_EQ(layer->canvasItemForNodeIfExists(grouped.get()), nullptr);
    EXPECT_EQ(layer->selectedRangeInNode(loose.get()).length, 0u);

    // The card's own text view is activated; a null text activates it and inserts nothing.
    layer->insertTextToNode(std::nullopt, onCard.get());
    ASSERT_TRUE(textItem(layer->activeItem()));
    EXPECT_TRUE(textItem(layer->activeItem())->isActive());
    EXPECT_EQ(textOf(onCard.get()), "card");
}

TEST(TextTarget, APinchScalesATextViewsFrameAndFontTogether)
{
    InteractionFixture f;
    auto view = textView(f, { 100, 100, 200, 100 }, "big");
    view->setResizable(true);
    view->setQuorFontSize(20);
    KXInteractiveObjectsLayer* layer = f.play();
    plat::Object* item = layer->canvasItemForNode(view.get());
    EXPECT_EQ(layer->textViewObjectOf(item), view.get());

    ASSERT_TRUE(layer->scaleObjectAboutCenterBy(item, 1.5));
    EXPECT_FLOAT_EQ(view->quorFontSize(), 30);
    const plat::Size size = plat::query<KXGeometryAttributes>(view.get())->size();
    EXPECT_DOUBLE_EQ(size.width, 300);
    EXPECT_DOUBLE_EQ(size.height, 150);
    // A pinch far in keeps a font of at least one point.
    ASSERT_TRUE(layer->scaleObjectAboutCenterBy(item, 0.001));
    EXPECT_FLOAT_EQ(view->quorFontSize(), 1);
}

TEST(TextTarget, AKeyMappedToActionsIsNotTypedIntoTheActiveTextView)
{
    InteractionFixture f;
    auto view = textView(f, { 20, 20, 200, 100 }, "");
    auto target = f.addShape({ 300, 300, 50, 50 });
    f.addActions(target, kKXDefaultActionEventType, "K");
    f.mapKey(u'k', false, target);
    KXInteractiveObjectsLayer* layer = f.play();
    auto* item = textItem(layer->activeInteractiveTextView());
    ASSERT_TRUE(item);
    item->activeTextView()->keyDown(InteractionFixture::key("k").get());
    item->activeTextView()->keyDown(InteractionFixture::key("j").get());
    EXPECT_EQ(textOf(view.get()), "j");
    EXPECT_EQ(f.log().entries().size(), 1u);
}
