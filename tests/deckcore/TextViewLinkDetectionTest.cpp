// Finding addresses in a text view's text: prefixes only at the start of a word and in one case,
// seven characters at least, an address that ends at a delimiter or the end of the text, the first
// address only, and the word around a typed insertion.
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXGoToURLAction.h"
#include "deckcore/actions/KXSendMailAction.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXHypertextLinkContainerAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/text/KXHypertextLink.h"
#include "deckcore/text/KXNonOpaqueTextView.h"
#include "deckcore/text/KXSystemTextView.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/text/AttributedString.h"
#include "platform/text/TextStorage.h"

#include <gtest/gtest.h>

namespace {

std::u16string u16(const char* text) { return plat::AttributedString::createWithUTF8(text)->characters(); }

} // namespace

TEST(TextViewLinkDetection, TheFirstAddressOfATextIsFoundAsWritten)
{
    struct Case {
        const char* text;
        const char* address; // null: none
        plat::Range found;
    };
    const Case cases[] = {
        { "see www.example.org now", "http://www.example.org", { 4, 15 } },
        { "see WWW.EXAMPLE.ORG now", "http://WWW.EXAMPLE.ORG", { 4, 15 } },
        { "see Www.example.org now", nullptr, {} },
        { "go www.ab", nullptr, {} },
        { "go www.abc", "http://www.abc", { 3, 7 } },
        { "go http://example.org#top", nullptr, {} },
        { "inwww.example.org", nullptr, {} },
        { "ftp.example.org", "ftp://ftp.example.org", { 0, 15 } },
        { "mail mailto:someone@example.org", "mailto:someone@example.org", { 5, 26 } },
        { "two http://a.example and www.b.example", "http://a.example", { 4, 16 } },
        { "(http://paren.example)", "http://paren.example)", { 1, 21 } },
        { "", nullptr, {} },
    };
    for (const Case& c : cases) {
        plat::Range found { 99, 99 };
        const std::u16string text = u16(c.text);
        const std::optional<std::string> address
            = KXSystemTextView::firstQuorLinkInString(text, { 0, text.size() }, &found);
        if (!c.address) {
            EXPECT_FALSE(address) << c.text;
            continue;
        }
        ASSERT_TRUE(address) << c.text;
        EXPECT_EQ(*address, c.address) << c.text;
        EXPECT_EQ(found, c.found) << c.text;
    }
}

TEST(TextViewLinkDetection, RangesOutsideTheTextFindNothing)
{
    const std::u16string text = u16("www.example.org");
    EXPECT_FALSE(KXSystemTextView::firstQuorLinkInString(text, { 40, 3 }, nullptr));
    EXPECT_TRUE(KXSystemTextView::firstQuorLinkInString(text, { 0, UINT64_MAX }, nullptr));
    // A prefix must end before the end of the range.
    EXPECT_FALSE(KXSystemTextView::rangeOfLinkPrefixAtIndex(0, text, 4));
    EXPECT_EQ(KXSystemTextView::rangeOfLinkPrefixAtIndex(0, text, 5), (plat::Range { 0, 4 }));
    EXPECT_FALSE(KXSystemTextView::rangeOfLinkPrefixAtIndex(UINT64_MAX, text, UINT64_MAX));
}

TEST(TextViewLinkDetection, InsertionsSearchOnlyWhenAWordEndsAndNeverFail)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
    plat::Ref<KXSystemTextView> view = KXSystemTextView::defaultObject();
    stack->addChild(card.get());
    card->addChild(view.get());
    auto* links = plat::query<KXHypertextLinkContainerAttributes>(stack.get());
    ASSERT_TRUE(links);

    // Each insertion sits beside an address that any search would make a link of: no link, no
    // search.
    const std::u16string text = u16("write mailto:a@example.org");
    struct Case {
        const char* what;
        std::u16string string;
        plat::Range selection;
        std::u16string inserted;
    };
    const Case cases[] = {
        { "a letter after the address", text, { text.size(), 0 }, u"x" },
        { "an empty insertion", text, { text.size(), 0 }, u"" },
        { "a blank far past the end", text, { uint64_t(1) << 33, UINT64_MAX }, u" " },
        { "a blank one past the end", text, { text.size() + 1, 0 }, u" " },
        { "a pasted address past the end of an empty text", u"", { 5, 5 }, u"www.example.org " },
    };
    for (const Case& c : cases) {
        view->checkForQuorLinksBeforeInsertion(c.string, c.selection, c.inserted);
        EXPECT_TRUE(links->allLinks().empty()) << c.what;
    }

    // The same blank at the end of the text does search, and finds the address.
    view->checkForQuorLinksBeforeInsertion(text, { text.size(), 0 }, u" ");
    EXPECT_TRUE(links->linkWithTitle("mailto:a@example.org"));
}

TEST(TextViewLinkDetection, SettingATextMakesOneStackLinkThatOpensTheAddress)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
    plat::Ref<KXSystemTextView> view = KXSystemTextView::defaultObject();
    stack->addChild(card.get());
    card->addChild(view.get());
    auto* links = plat::query<KXHypertextLinkContainerAttributes>(stack.get());
    ASSERT_TRUE(links);

    const plat::Ref<plat::AttributedString> text
        = plat::AttributedString::createWithUTF8("Read www.example.org and http://second.example today");
    view->setQuorText(*text);
    KXHypertextLink* link = links->linkWithTitle("www.example.org");
    ASSERT_TRUE(link);
    EXPECT_FALSE(links->linkWithTitle("http://second.example"));
    const KXActor::Actions actions = link->actor()->quorActionsForEvent(KXActionEvent::click());
    ASSERT_EQ(actions.size(), 1u);
    auto* go = plat::objectCast<KXGoToURLAction>(actions[0].get());
    ASSERT_TRUE(go);
    auto* open = plat::objectCast<KXOpenWebPageAction>(go->currentAction());
    ASSERT_TRUE(open && open->URL());
    EXPECT_EQ(open->URL()->absoluteString(), "http://www.example.org");

    // The same text again: the link exists by name, nothing new.
    view->setQuorText(*text);
    EXPECT_EQ(links->allLinks().size(), 1u);

    // A blank typed after a mail address makes its link, named as written.
    const std::u16string typed = u16("write mailto:a@example.org");
    view->checkForQuorLinksBeforeInsertion(typed, { typed.size(), 0 }, u" ");
    KXHypertextLink* mail = links->linkWithTitle("mailto:a@example.org");
    ASSERT_TRUE(mail);
    const KXActor::Actions mailActions = mail->actor()->quorActionsForEvent(KXActionEvent::click());
    ASSERT_EQ(mailActions.size(), 1u);
    auto* goToMail = plat::objectCast<KXGoToURLAction>(mailActions[0].get());
    ASSERT_TRUE(goToMail);
    EXPECT_EQ(goToMail->URLType(), KXGoToURLAction::MailURLType);
    ASSERT_TRUE(goToMail->sendMailAction()->URL());
    EXPECT_EQ(goToMail->sendMailAction()->URL()->absoluteString(), "mailto:a@example.org");
}

namespace {

// A host editing the view in place: the object hears what the view is about to insert.
class InPlaceHost : public KXNonOpaqueTextViewDelegate {
public:
    explicit InPlaceHost(KXSystemTextView* object)
        : object(object)
    {
    }
    virtual ~InPlaceHost() = default;
    void textViewWillInsertText(KXNonOpaqueTextView* view, const plat::Value& text) override
    {
        object->textViewWillInsertText(view, text);
    }
    KXSystemTextView* object;
};

} // namespace

TEST(TextViewLinkDetection, AViewsInsertionsReachTheObjectAsTypedOrPasted)
{
    plat::AutoreleasePool pool;
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
    plat::Ref<KXSystemTextView> object = KXSystemTextView::defaultObject();
    stack->addChild(card.get());
    card->addChild(object.get());
    auto* links = plat::query<KXHypertextLinkContainerAttributes>(stack.get());
    ASSERT_TRUE(links);
    // A view of the object's own kind, editable, not one of its live views: the text typed into it
    // is not written back, so only the insertions search.
    plat::Ref<KXNonOpaqueTextView> view = KXNonOpaqueTextView::create({ 0, 0, 300, 100 });
    view->setEditable(true);
    InPlaceHost host(object.get());
    view->setDelegate(&host);

    struct Case {
        const char* before;
        const char* typed; // null: pasted
        const char* pasted;
        const char* link; // null: none made
    } cases[] = {
        { "see www.example.org", "x", nullptr, nullptr },
        { "see www.example.org", "", nullptr, nullptr },
        { "see www.example.org", " ", nullptr, "www.example.org" },
        { "write ", nullptr, "mailto:a@example.org today", "mailto:a@example.org" },
        { "and http://typed.example", "\t", nullptr, "http://typed.example" },
    };
    for (const Case& c : cases) {
        const size_t linksBefore = links->allLinks().size();
        view->textStorage()->setAttributedString(*plat::AttributedString::createWithUTF8(c.before));
        view->setSelectedRange({ view->textStorage()->length(), 0 });
        if (c.typed)
            view->insertText(c.typed);
        else
            view->performInsertionOfString(*plat::AttributedString::createWithUTF8(c.pasted));
        if (!c.link) {
            EXPECT_EQ(links->allLinks().size(), linksBefore) << c.before << "|" << (c.typed ? c.typed : c.pasted);
            continue;
        }
        EXPECT_EQ(links->allLinks().size(), linksBefore + 1) << c.before;
        EXPECT_TRUE(links->linkWithTitle(c.link)) << c.link;
    }
    // A view without storage or an object asked with no view: nothing, no failure.
    object->textViewWillInsertText(nullptr, plat::Value(" "));
    view->setDelegate(nullptr);
}
