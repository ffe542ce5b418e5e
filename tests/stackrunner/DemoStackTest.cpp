// The demonstration stack the bundle carries shows what the runtime plays: after its four cards of
// shapes and pictures, a titled card for text and links, buttons, an animation, a movie, a sound,
// speech and a transition, each holding the object or action it names, and an arrow on every card
// that leads on (the last one's back to the first card, through a dissolve).
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXNavigationActions.h"
#include "deckcore/actions/KXPlaySoundAction.h"
#include "deckcore/actions/KXShowHideObjectAction.h"
#include "deckcore/actions/KXStackLinkActions.h"
#include "deckcore/animation/KXPlayAnimationAction.h"
#include "deckcore/buttons/KXSystemPushButton.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/library/KXTextToSpeechAction.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXHypertextLinkContainerAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/pictures/KXVectorGraphicsObject.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/runtime/AutoreleasePool.h"
#include "stackrunner/tools/DemoStackLayout.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>

namespace {

// The first click action of the card's object of that class, or null.
template <class Object, class Action> Action* clickActionOf(KXCard* card)
{
    for (const auto& child : card->quorChildren()) {
        auto* object = plat::objectCast<Object>(child.get());
        KXActor* actor = object ? plat::query<KXActor>(object) : nullptr;
        if (!actor) continue;
        for (const plat::Ref<KXAction>& action : actor->quorActionsForEvent(KXActionEvent::click()))
            if (auto* found = plat::objectCast<Action>(action.get())) return found;
    }
    return nullptr;
}

template <class Object> Object* childOf(KXCard* card)
{
    for (const auto& child : card->quorChildren())
        if (auto* object = plat::objectCast<Object>(child.get())) return object;
    return nullptr;
}

} // namespace

TEST(DemoStack, EachCardIsTitledAndTheTourHoldsEachKindTheRuntimePlays)
{
    plat::AutoreleasePool pool;
    plat::Error error;
    const std::string path
        = (std::filesystem::path(QUOR_STACKRUNNER_BUNDLE) / "Contents/Stack" / demostack::kPackageName).string();
    auto document = plat::make<KXDocumentStoring>();
    document->setFilePath(path);
    document->setFileType(KXDocumentType);
    ASSERT_TRUE(document->readFromURL(path, KXDocumentType, &error)) << error.description();
    KXStack* stack = document->stack();
    ASSERT_EQ(stack->quorCount(), demostack::kCardCount);

    std::vector<KXCard*> cards;
    std::set<std::string> titles;
    for (size_t i = 0; i < stack->quorCount(); ++i) {
        auto* card = plat::objectCast<KXCard>(stack->quorChildAtIndex(i));
        ASSERT_TRUE(card) << i;
        EXPECT_TRUE(titles.insert(card->quorTitle()).second) << "card " << i << " has no title of its own";
        cards.push_back(card);
    }
    auto tourCard = [&](const std::string& title) -> KXCard* {
        for (size_t i = demostack::kShapeCardCount; i < cards.size(); ++i)
            if (cards[i]->quorTitle() == title) return cards[i];
        ADD_FAILURE() << "no card \"" << title << "\"";
        return nullptr;
    };

    KXCard* text = tourCard("Text and Links");
    ASSERT_TRUE(text);
    EXPECT_TRUE(childOf<KXSystemTextView>(text));
    auto* links = plat::query<KXHypertextLinkContainerAttributes>(stack);
    ASSERT_TRUE(links);
    EXPECT_TRUE(links->linkWithTitle("www.example.org"));

    KXCard* buttons = tourCard("Buttons");
    ASSERT_TRUE(buttons);
    EXPECT_TRUE((clickActionOf<KXSystemPushButton, KXShowHideObjectAction>(buttons)));
    KXCard* animation = tourCard("Animation");
    ASSERT_TRUE(animation);
    EXPECT_TRUE((clickActionOf<KXSystemPushButton, KXPlayAnimationAction>(animation)));
    KXCard* movie = tourCard("Movie");
    ASSERT_TRUE(movie);
    auto* wheel = childOf<KXMovieObject>(movie);
    ASSERT_TRUE(wheel);
    EXPECT_TRUE(wheel->isAutoplayed());
    EXPECT_TRUE(wheel->hasController());
    KXCard* sound = tourCard("Sound");
    ASSERT_TRUE(sound);
    auto* playSound = clickActionOf<KXSystemPushButton, KXPlaySoundAction>(sound);
    ASSERT_TRUE(playSound);
    EXPECT_FALSE(playSound->sounds().empty());
    KXCard* speech = tourCard("Speech");
    ASSERT_TRUE(speech);
    EXPECT_TRUE((clickActionOf<KXSystemPushButton, KXTextToSpeechAction>(speech)));

    // Every arrow leads on; the last card's goes back to the first through a dissolve.
    for (size_t i = 0; i + 1 < cards.size(); ++i)
        EXPECT_TRUE((clickActionOf<KXVectorGraphicsObject, KXNextCardAction>(cards[i]))) << "card " << i;
    KXCard* last = tourCard("Transitions");
    ASSERT_EQ(last, cards.back());
    auto* back = clickActionOf<KXVectorGraphicsObject, KXOtherCardAction>(last);
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->destinationCardUID());
    EXPECT_TRUE(back->destinationCardUID()->isEqual(cards.front()->UID()));
    ASSERT_TRUE(back->transition());
    EXPECT_EQ(back->transition()->name(), "Fade");
    document->close();
}
