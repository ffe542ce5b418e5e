// The actions that open a URL: mail URLs read and written (recipients and subject), the
// send-mail and open-web-page actions and the go-to-URL action that holds them, run against a
// recording URL opener and a scripted alert presenter, on a button of a document (for undo).
#include "DocumentTestSupport.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXGoToURLAction.h"
#include "deckcore/actions/KXMailURL.h"
#include "deckcore/actions/KXSendMailAction.h"
#include "deckcore/app/KXScriptedAlertPresenter.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/util/coding/KXXMLElement.h"
#include "deckcore/util/errors/KXError.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/URLOpener.h"

#include <algorithm>
#include <glib.h>
#include <gtest/gtest.h>
#include <map>

using namespace documenttest;

namespace {

using Addresses = std::vector<std::string>;

// The headers a mail program finds in a mail URL's query (RFC 6068: "&"-separated, escaped).
std::map<std::string, std::string> mailHeaders(const std::string& url)
{
    std::map<std::string, std::string> headers;
    // A URL without a query gives an empty map, which is what a mail with an empty subject is
    // expected to have.
    const size_t query = url.find('?');
    if (query == std::string::npos) return headers;
    // GLib does the parsing, so what KXMailURLString writes is checked by a reader other than the
    // deckcore one. The length -1 means up to the terminating null, and without flags the names
    // stay case-sensitive.
    GHashTable* table = g_uri_parse_params(url.c_str() + query + 1, -1, "&", G_URI_PARAMS_NONE, nullptr);
    // The entry under an empty name is in no expected map, so a query that cannot be parsed fails
    // the comparison instead of passing for one without headers.
    if (!table) return { { "", "unparsable" } };
    GHashTableIter it;
    gpointer key;
    gpointer value;
    g_hash_table_iter_init(&it, table);
    while (g_hash_table_iter_next(&it, &key, &value))
        headers[static_cast<const char*>(key)] = static_cast<const char*>(value);
    // The table owns its keys and values; they have been copied into strings by now, so it can go.
    g_hash_table_unref(table);
    return headers;
}

} // namespace

TEST(MailURL, RecipientsAndSubjectReadBackAndEscapeWhatWouldChangeTheMail)
{
    // Each row is written to exactly this URL and then read back to the same recipients and
    // subject. Recipients are joined by a comma and an escaped space, and text outside ASCII is
    // escaped byte by byte in UTF-8: "é" becomes "%C3%A9".
    struct Case {
        Addresses addresses;
        std::string subject;
        const char* url;
    } cases[] = {
        { { "a@example.org", "b@example.org" }, "Café & more",
            "mailto:a@example.org,%20b@example.org?subject=Caf%C3%A9%20%26%20more" },
        // Unescaped, "&cc=" would add a recipient and "#" would end the URL.
        { { "a@example.org" }, "A&cc=x@y", "mailto:a@example.org?subject=A%26cc%3Dx@y" },
        { { "a@example.org" }, "Issue #5 is 100% done?",
            "mailto:a@example.org?subject=Issue%20%235%20is%20100%25%20done%3F" },
        // An empty subject writes no "?subject=".
        { { "a@example.org" }, "", "mailto:a@example.org" },
        // An address that holds the marker keeps it as its own text.
        { { "x?subject=y@example.org", "Zoë <z@example.org>" }, "",
            "mailto:x%3Fsubject%3Dy@example.org,%20Zo%C3%AB%20%3Cz@example.org%3E" },
    };
    for (const Case& c : cases) {
        std::optional<std::string> url = KXMailURLString(c.addresses, c.subject);
        // Stops the test here, since the lines below dereference the result.
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(*url, c.url);
        EXPECT_EQ(KXMailURLAddresses(*url), c.addresses) << c.url;
        EXPECT_EQ(KXMailURLSubject(*url), c.subject) << c.url;
        // A mail program finds the subject and nothing else.
        std::map<std::string, std::string> expected;
        if (!c.subject.empty()) expected["subject"] = c.subject;
        // The whole map is compared, so an additional header fails as well as a wrong subject: an
        // unescaped "A&cc=x@y" would give the subject "A" and a second entry "cc".
        EXPECT_EQ(mailHeaders(*url), expected) << c.url;
    }
    // Unlike KXMailURLString, this leaves spaces as they are, both after the comma and inside an
    // address.
    EXPECT_EQ(KXMailURLAddressString({ "a@example.org", "b c@example.org" }), "mailto:a@example.org, b c@example.org");
    // Text that is not UTF-8 makes no URL.
    EXPECT_FALSE(KXMailURLString({ "\xff@example.org" }, ""));
    // The byte C3 opens a two-byte UTF-8 character that never ends, so a bad subject is refused
    // just as a bad address is.
    EXPECT_FALSE(KXMailURLString({ "a@example.org" }, "\xc3"));
}

TEST(MailURL, ReadingTakesAnyTextAndStoredURLsOfEarlierVersions)
{
    // Reading is more lenient than writing. Text that is no mail URL gives one empty recipient,
    // not an empty list, while a subject is still found in it. The subject marker is matched in
    // either case and the subject runs to the end of the text. "a@b,%20c@d, e@f" gives three
    // recipients, since both an escaped and a plain space after a comma are dropped. "%FF" decodes
    // to a byte that is not UTF-8, so it stays as written.
    struct Case {
        const char* url;
        Addresses addresses;
        const char* subject;
    } cases[] = {
        { "", { "" }, "" },
        { "http://example.org/?subject=x", { "" }, "x" },
        { "mailto:a@b?SUBJECT=Hi%20there", { "a@b" }, "Hi there" },
        { "mailto:a@b?Subject=", { "a@b" }, "" },
        // Written before "&" and "#" were escaped: the same subject.
        { "mailto:a@b?subject=A&cc=x@y", { "a@b" }, "A&cc=x@y" },
        { "mailto:a@b,%20c@d, e@f", { "a@b", "c@d", "e@f" }, "" },
        // Escapes that do not decode leave the text as it stands.
        { "mailto:50%zz@b?subject=%", { "50%zz@b" }, "%" },
        { "mailto:%FF@b", { "%FF@b" }, "" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KXMailURLAddresses(c.url), c.addresses) << c.url;
        EXPECT_EQ(KXMailURLSubject(c.url), c.subject) << c.url;
    }
}

namespace {

// Stands in for the system's URL opener as long as it exists: it records what it is asked to open,
// opens nothing and reports the result a test has chosen. The installed callback holds this
// object's address, so the object must stay where it was made.
struct OpenedURLs {
    OpenedURLs()
    {
        plat::setURLOpenerForTesting([this](const std::string& url) {
            opened.push_back(url);
            return opens;
        });
    }
    // Takes the callback out before the list it writes to is destroyed.
    ~OpenedURLs() { plat::setURLOpenerForTesting({}); }
    std::vector<std::string> opened;
    // Read at each call, so a test can change the answer between two runs of the same action.
    bool opens = true;
};

// Puts a button on a card, in a stack, in a document, because an action finds its undo manager
// through the button it belongs to. Opened URLs, alerts and finish notifications are recorded
// instead of reaching the desktop.
class URLActions : public DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        card = KXUserObject::defaultObject<KXCard>();
        stack->addChild(card.get());
        button = KXUserObject::defaultObject<KXButtonObject>();
        card->addChild(button.get());
        document->setStack(stack.get());
        document->setCurrentCard(card.get());
        // The presenter in place until now is kept, so that TearDown can put it back.
        previousPresenter = KXAlert::setPresenter(&alerts);
        // No sender is given, so the finishes of an outer action and of the action inside it are
        // both recorded, told apart by their object.
        plat::NotificationCenter::defaultCenter().addObserver(
            this, [this](const plat::Notification& n) { finished.push_back(n.object()); },
            KXQuorActionDidFinishNotification);
    }
    void TearDown() override
    {
        plat::NotificationCenter::defaultCenter().removeObserver(this);
        // The scripted presenter is a member of the fixture, so it must be out of use before the
        // fixture is destroyed.
        KXAlert::setPresenter(previousPresenter);
        // Removed here and not in the test that sets it, so that it goes away even if that test
        // stops early; the standard defaults would carry it into later tests.
        plat::UserDefaults::standardUserDefaults()->removeObjectForKey("KXOpenExternalLinksAndEMailDiasabled");
        DocumentTestBase::TearDown();
    }

    // The action on the button's click, so that it has the document's undo manager.
    template <class T> plat::Ref<T> attached(plat::Ref<T> action)
    {
        action->addActionEvent(KXActionEvent::click());
        button->actor()->setActions({ action });
        plat::UndoManager* undo = undoManager();
        // With grouping by event off, the groups are the ones that step opens and closes, so one
        // undo takes back one step.
        undo->setGroupsByEvent(false);
        // Forgets what attaching the action registered, so a test starts with nothing to undo.
        undo->removeAllActions();
        return action;
    }
    plat::UndoManager* undoManager() { return button->undoManager(); }
    // One undoable step.
    template <class F> void step(F change)
    {
        // Whatever the change registers falls into this one group and is undone together.
        undoManager()->beginUndoGrouping();
        change();
        undoManager()->endUndoGrouping();
    }
    // Compares addresses only; the objects themselves are not touched.
    size_t finishesOf(plat::Object* action) const { return std::count(finished.begin(), finished.end(), action); }

    // Declared first among these members, so it is created before them and drained after they are
    // gone.
    plat::AutoreleasePool pool;
    plat::Ref<KXDocumentStoring> document = makeDocument();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    plat::Ref<KXCard> card;
    plat::Ref<KXButtonObject> button;
    KXScriptedAlertPresenter alerts;
    KXAlertPresenter* previousPresenter = nullptr;
    OpenedURLs urls;
    // Plain pointers in the order of the finishes. They keep nothing alive and serve for
    // comparison only.
    std::vector<plat::Object*> finished;
};

// The did-changes of an attribute of an object, counted.
struct DidChanges {
    // Filtered by attribute and object, so changes of other attributes or of other objects are not
    // counted. The callback holds this object's address, so it must not be copied or moved.
    DidChanges(const plat::Protocol& attribute, plat::Object* object)
        : watch(KXAttributeCallbackObserver::observe(
            KXAttributeNotificationCenter::defaultCenter(), [this](KXAttributeNotification*) { ++count; },
            KXAttributeDidChange, &attribute, object, 0))
    {
    }
    // Declared before watch, so it is set to zero before the observer exists and is still there
    // when the observer is released.
    int count = 0;
    plat::Ref<KXAttributeCallbackObserver> watch;
};

} // namespace

// MARK: Send mail

TEST_F(URLActions, SendMailEditsRecipientsAndSubjectInItsURLUndoably)
{
    auto go = attached(plat::make<KXGoToURLAction>());
    step([&] { go->setURLType(KXGoToURLAction::MailURLType); });
    // The pointer stays good because go is held for the whole test and its mail action is not
    // replaced.
    KXSendMailAction* mail = go->sendMailAction();
    plat::UndoManager* undo = undoManager();
    // Drops the switch to mail, so the undo steps below are edits of the mail action alone.
    undo->removeAllActions();

    // No URL: no recipients; a URL that is no mail URL: one empty recipient. Both invalid.
    EXPECT_TRUE(mail->emailAddresses().empty());
    EXPECT_FALSE(mail->isValid());
    step([&] { mail->setURL(KXURL::URLWithString("http://example.org").get()); });
    EXPECT_EQ(mail->emailAddresses(), Addresses { "" });
    EXPECT_FALSE(go->isValid());
    EXPECT_EQ(undo->undoActionName(), KXLocalizedUndoActionName("Change Action URL"));

    // Begins after the URL was set, so it counts just the two settings of recipients that follow.
    DidChanges addressChanges(KXEmailAddressesAttribute::protocol(), mail);
    step([&] { mail->setQuorEmailAddresses({ "a@example.org", "b@example.org" }); });
    step([&] { mail->setQuorEmailSubject("Café & more"); });
    // Both setters rewrite the one URL: setting the recipients replaced the web address, and
    // setting the subject kept the recipients.
    EXPECT_EQ(mail->URL()->absoluteString(), "mailto:a@example.org,%20b@example.org?subject=Caf%C3%A9%20%26%20more");
    // The single address is the first of the recipients.
    EXPECT_EQ(mail->emailAddress(), "a@example.org");
    EXPECT_TRUE(go->isValid());
    EXPECT_EQ(undo->undoActionName(), KXLocalizedUndoActionName("Set Email Subject"));

    // The same recipients again: announced and undoable, the URL as it was.
    const std::string before = mail->URL()->absoluteString();
    step([&] { mail->setQuorEmailAddresses({ "a@example.org", "b@example.org" }); });
    // One for the first setting and one for the repeated one: equal recipients are not filtered
    // out, unlike equal values in many setters.
    EXPECT_EQ(addressChanges.count, 2);
    EXPECT_EQ(undo->undoActionName(), KXLocalizedUndoActionName("Set Email Addresses"));
    EXPECT_EQ(mail->URL()->absoluteString(), before);

    // An empty subject drops the subject part; undo brings it back.
    step([&] { mail->setQuorEmailSubject(""); });
    EXPECT_EQ(mail->URL()->absoluteString(), "mailto:a@example.org,%20b@example.org");
    // Five steps are on the stack: web URL, recipients, subject, the same recipients again, empty
    // subject. This undo takes back the last; the three further undos below go back to the web
    // URL, which reads as one empty recipient.
    undo->undo();
    EXPECT_EQ(mail->emailSubject(), "Café & more");
    undo->undo(); // the repeated recipients
    undo->undo(); // the subject
    EXPECT_EQ(mail->emailSubject(), "");
    undo->undo();
    EXPECT_EQ(mail->emailAddresses(), Addresses { "" });
}

TEST_F(URLActions, SendMailRefusesAnAddressThatIsNoTextOfAMailURLAndKeepsTheError)
{
    auto go = attached(plat::make<KXGoToURLAction>());
    step([&] { go->setURLType(KXGoToURLAction::MailURLType); });
    KXSendMailAction* mail = go->sendMailAction();
    step([&] { mail->setQuorEmailAddress("a@example.org"); });
    EXPECT_FALSE(mail->quorInvalidEmailAddressError());
    plat::UndoManager* undo = undoManager();
    undo->removeAllActions();

    // Three reasons to refuse: a line break, which could begin another mail header, bytes that are
    // not UTF-8, and a control character within the text.
    for (const char* address : { "b@example.org\r\nBcc: c@example.org", "\xff@example.org", "tab\t@example.org" }) {
        // Called outside step, so that canUndo below speaks for the setter alone and not for a
        // group opened around it.
        mail->setQuorEmailAddress(address);
        EXPECT_EQ(mail->URL()->absoluteString(), "mailto:a@example.org") << address;
        EXPECT_FALSE(undo->canUndo()) << address;
        KXError* error = mail->quorInvalidEmailAddressError();
        ASSERT_TRUE(error) << address;
        EXPECT_EQ(error->domain(), KXSpecificErrorDomain);
        EXPECT_EQ(error->code(), 20004);
        // The refused text travels with the error, although the URL keeps the last good address.
        EXPECT_EQ(error->userInfo()[KXAdditionalInfo1ErrorKey].asString(), address);
        EXPECT_NE(error->localizedDescription().find("is not a valid email address"), std::string::npos)
            << error->localizedDescription();
    }
    // A valid address clears the error, as does setting the recipients.
    step([&] { mail->setQuorEmailAddress("Zoë <z@example.org>"); });
    EXPECT_FALSE(mail->error());
    EXPECT_EQ(mail->emailAddresses(), Addresses { "Zoë <z@example.org>" });
    // A lone control character brings the error back, so that the other setter can be seen to
    // clear it too.
    mail->setQuorEmailAddress("\x01");
    EXPECT_TRUE(mail->error());
    step([&] { mail->setQuorEmailAddresses({ "x@example.org" }); });
    EXPECT_FALSE(mail->error());
}

TEST_F(URLActions, SendMailHandsItsURLOverAndExportsItsRecipients)
{
    // Stands alone, on no button, so its edits are not wrapped in step.
    auto mail = plat::make<KXSendMailAction>();
    // Without a URL there is no web form at all, not one with empty fields.
    EXPECT_TRUE(mail->HTML5DictionaryRepresentationInContext(nullptr).isNull());
    mail->setEmailAddresses({ "a@example.org", "b@example.org" });
    mail->setEmailSubject("Hi & bye");
    const plat::Value web = mail->HTML5DictionaryRepresentationInContext(nullptr);
    EXPECT_EQ(web["type"].asString(), "KXSendMailAction");
    EXPECT_EQ(web["subject"].asString(), "Hi & bye");
    // The export splits the recipients into a list with one dictionary each, and the subject is
    // plain text, not the escaped form in the URL.
    ASSERT_EQ(web["addresses"].asArray().size(), 2u);
    EXPECT_EQ(web["addresses"].asArray()[1]["email"].asString(), "b@example.org");
    EXPECT_TRUE(mail->canBeExportedToHTML5DocumentType("KXiPadDocumentType"));
    EXPECT_FALSE(mail->canBeExportedToHTML5DocumentType("KXiBooksAuthorDocumentType"));

    // Whether a mail program takes it or not, the run ends with one finish and no alert.
    for (bool opens : { true, false }) {
        urls.opens = opens;
        urls.opened.clear();
        finished.clear();
        mail->startInContext(nullptr);
        EXPECT_EQ(urls.opened, std::vector<std::string> { mail->URL()->absoluteString() });
        // The finish does not depend on the opener's answer. A refused mail URL also stays without
        // an alert, where a web page that cannot be opened shows one.
        EXPECT_EQ(finishesOf(mail.get()), 1u);
    }
    EXPECT_TRUE(alerts.shown().empty());

    // Stored and read back: the URL is all there is.
    plat::Ref<KXAction> read = objectWithExtraDictionary<KXAction>(extraDictionaryRepresentation(mail.get()));
    // Read as a plain KXAction, so it is the stored class name that must lead back to the mail
    // action.
    auto* readMail = plat::objectCast<KXSendMailAction>(read.get());
    ASSERT_TRUE(readMail && readMail->URL());
    EXPECT_TRUE(readMail->URL()->isEqual(mail->URL()));
}

// MARK: Open a web page

TEST_F(URLActions, OpenWebPageOpensItsPageOrShowsTheCannotOpenAlert)
{
    auto page = attached(plat::make<KXOpenWebPageAction>());
    // A newly made action does not launch in front, while one stored without the flag does.
    EXPECT_FALSE(page->launchInForeground());
    EXPECT_FALSE(page->isValid());

    // No URL, a refused URL, a URL nothing opens: the alert, then one finish.
    struct Case {
        // The rows run on one action, so the row without a URL has to come first: later rows set
        // one and none takes it away. In the last two the opener would say yes, so the alert can
        // only come from the action's own refusal of the URL.
        const char* url;
        bool opens;
        bool alert;
    } cases[] = { { nullptr, true, true }, { "http://127.0.0.1/p?q=1", true, false },
        { "http://127.0.0.1/p?q=1", false, true }, { "file:///etc/passwd", true, true },
        { "http://example.org/\nx", true, true } };
    for (const Case& c : cases) {
        if (c.url) step([&] { page->setURL(KXURL::URLWithString(c.url).get()); });
        urls.opens = c.opens;
        urls.opened.clear();
        finished.clear();
        // The presenter keeps the alerts of earlier rows, so only the difference counts.
        const size_t alertsBefore = alerts.shown().size();
        page->startInContext(nullptr);
        EXPECT_EQ(finishesOf(page.get()), 1u) << (c.url ? c.url : "none");
        // Must hold before back() is used, which needs at least one alert.
        ASSERT_EQ(alerts.shown().size(), alertsBefore + (c.alert ? 1 : 0)) << (c.url ? c.url : "none");
        if (c.alert) {
            EXPECT_EQ(alerts.shown().back().message, KXAlertsText("KXCannotOpenWebPageMessageText"));
            EXPECT_EQ(alerts.shown().back().informative, KXAlertsText("KXCannotOpenWebPageInformativeText"));
            // The comparison above would also hold if the lookup merely gave back its key; this
            // shows that a real text was found.
            EXPECT_NE(alerts.shown().back().message, "KXCannotOpenWebPageMessageText");
        }
    }

    plat::UndoManager* undo = undoManager();
    undo->removeAllActions();
    step([&] { page->setLaunchInForeground(true); });
    EXPECT_EQ(undo->undoActionName(), KXLocalizedUndoActionName("Launch Browser In Foreground"));
    step([&] { page->setURL(KXURL::URLWithString("https://example.org/").get()); });
    EXPECT_EQ(undo->undoActionName(), KXLocalizedUndoActionName("Change URL"));
    undo->undo();
    // The URL from the last row of the table: setting it was accepted and only running it was
    // refused.
    EXPECT_EQ(page->URL()->absoluteString(), "http://example.org/\nx");
    undo->undo();
    // The second undo reaches the earlier step, which had set the flag.
    EXPECT_FALSE(page->launchInForeground());
}

TEST_F(URLActions, AStoredPageActionWithoutTheForegroundFlagLaunchesInFront)
{
    auto page = plat::make<KXOpenWebPageAction>();
    page->setURL(KXURL::URLWithString("http://example.org/").get());
    plat::Value stored = extraDictionaryRepresentation(page.get());
    ASSERT_TRUE(stored.isDictionary());
    // Written even though it is false. Left out, it would come back as true, as the end of this
    // test shows.
    EXPECT_TRUE(stored.asDictionary().find("launchInForeground"));
    EXPECT_TRUE(stored.asDictionary().find("URL-EXMultiRepresentations"));

    plat::Ref<KXOpenWebPageAction> read = objectWithExtraDictionary<KXOpenWebPageAction>(stored);
    ASSERT_TRUE(read && read->URL());
    EXPECT_FALSE(read->launchInForeground());
    EXPECT_EQ(read->URL()->absoluteString(), "http://example.org/");

    // Makes the dictionary one without the flag, with the URL untouched, so a different answer can
    // come only from the missing key.
    stored.mutableDictionary().remove("launchInForeground");
    read = objectWithExtraDictionary<KXOpenWebPageAction>(stored);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->launchInForeground());

    // The web form: the address and the flag.
    const plat::Value web = read->HTML5DictionaryRepresentationInContext(nullptr);
    EXPECT_EQ(web["type"].asString(), "KXOpenWebPageAction");
    EXPECT_EQ(web["href"].asString(), "http://example.org/");
    // The flag is exported as the text "1", not as a boolean.
    EXPECT_EQ(web["inForeground"].asString(), "1");
}

// MARK: Go to a URL

TEST_F(URLActions, AMailtoURLSelectsTheMailActionAndSwitchingKeepsBothURLs)
{
    struct Case {
        const char* url;
        int type;
    } cases[] = { { "mailto:a@example.org", 1 }, { "mailtoish:x", 1 }, { "http://example.org", 0 },
        { "Mailto:a@example.org", 0 } };
    for (const Case& c : cases) {
        plat::Ref<KXGoToURLAction> go = KXGoToURLAction::actionWithURL(KXURL::URLWithString(c.url).get());
        EXPECT_EQ(go->URLType(), c.type) << c.url;
        // Asks for the attribute instead of a class, so the same line serves both kinds of inner
        // action.
        auto* current = plat::query<KXURLAttribute>(go->currentAction());
        ASSERT_TRUE(current && current->URL()) << c.url;
        EXPECT_EQ(current->URL()->absoluteString(), c.url);
        EXPECT_EQ(go->currentAction()->owner(), go.get());
    }
    plat::Ref<KXGoToURLAction> plain = KXGoToURLAction::actionWithURL(nullptr);
    // Without a URL the web page action is the current one, and having no URL makes it and the
    // outer action invalid.
    EXPECT_EQ(plain->currentAction(), plain->openWebPageAction());
    EXPECT_FALSE(plain->isValid());

    auto go = attached(KXGoToURLAction::actionWithURL(KXURL::URLWithString("http://example.org/").get()));
    plat::UndoManager* undo = undoManager();
    step([&] { go->setURLType(KXGoToURLAction::MailURLType); });
    EXPECT_EQ(undo->undoActionName(), KXLocalizedUndoActionName("Set URL Type"));
    EXPECT_EQ(go->currentAction(), go->sendMailAction());
    EXPECT_EQ(go->sendMailActionAttributes(), plat::query<KXSendMailActionAttributes>(go->sendMailAction()));
    // The inner actions work for the button: the document's undo manager is theirs.
    EXPECT_EQ(go->sendMailAction()->undoManager(), undo);
    step([&] { go->sendMailAction()->setQuorEmailAddress("a@example.org"); });
    // Leaves the next switch as the only step, so that a single undo takes back just that.
    undo->removeAllActions();
    step([&] { go->setURLType(KXGoToURLAction::WebPageURLType); });
    // The web address given at the start was kept while the mail action was current.
    EXPECT_EQ(go->openWebPageAction()->URL()->absoluteString(), "http://example.org/");
    undo->undo();
    EXPECT_EQ(go->URLType(), KXGoToURLAction::MailURLType);
    EXPECT_EQ(go->sendMailAction()->emailAddress(), "a@example.org");
    // Not one of the two types, so the call changes nothing and needs no undo step.
    go->setURLType(7);
    EXPECT_EQ(go->URLType(), KXGoToURLAction::MailURLType);

    // Stored and read back: the mail action stays current, its URL with it.
    plat::Ref<KXAction> read = objectWithExtraDictionary<KXAction>(extraDictionaryRepresentation(go.get()));
    auto* readGo = plat::objectCast<KXGoToURLAction>(read.get());
    ASSERT_TRUE(readGo);
    EXPECT_EQ(readGo->URLType(), KXGoToURLAction::MailURLType);
    EXPECT_EQ(readGo->sendMailAction(), readGo->currentAction());
    // The owner must be the newly read action, otherwise the inner one could not find its way to
    // an undo manager or report its changes.
    EXPECT_EQ(readGo->sendMailAction()->owner(), readGo);
    EXPECT_EQ(readGo->sendMailAction()->emailAddress(), "a@example.org");
}

TEST_F(URLActions, InnerValidityReachesObserversOfTheGoToURLAction)
{
    auto go = attached(plat::make<KXGoToURLAction>());
    // Watches the outer action only, so each count below is a change passed on from the inside or
    // caused by a switch.
    DidChanges validity(KXActionValidationStatusAttribute::protocol(), go.get());

    // An inner action made here...
    step([&] { go->openWebPageAction()->setURL(KXURL::URLWithString("http://example.org/").get()); });
    EXPECT_EQ(validity.count, 1);
    EXPECT_TRUE(go->isValid());
    step([&] { go->setURLType(KXGoToURLAction::MailURLType); });
    EXPECT_FALSE(go->isValid());
    // Taken after the switch, which may add to the count itself; what matters is that the inner
    // edit adds to it again.
    const int afterSwitch = validity.count;
    step([&] { go->sendMailAction()->setQuorEmailAddress("a@example.org"); });
    EXPECT_GT(validity.count, afterSwitch);
    EXPECT_TRUE(go->isValid());

    // ...and one that comes in from outside, as a stored one does, are both heard; the one it
    // replaced is not any more.
    plat::Ref<KXSendMailAction> replaced(go->sendMailAction());
    auto incoming = plat::make<KXSendMailAction>();
    // The class of the new action decides which place it takes: a mail action becomes the
    // send-mail action.
    go->setCurrentAction(incoming.get());
    EXPECT_EQ(go->sendMailAction(), incoming.get());
    EXPECT_EQ(incoming->owner(), go.get());
    const int afterReplace = validity.count;
    step([&] { incoming->setQuorEmailAddress("b@example.org"); });
    EXPECT_GT(validity.count, afterReplace);
    const int afterIncoming = validity.count;
    // The edit is made on an action that go no longer holds, so the count on go must stand still.
    replaced->setQuorEmailAddress("c@example.org");
    EXPECT_EQ(validity.count, afterIncoming);
}

TEST_F(URLActions, GoToURLRunsItsCurrentActionUnlessLinksAndMailAreRestricted)
{
    auto go = attached(KXGoToURLAction::actionWithURL(KXURL::URLWithString("mailto:a@example.org").get()));
    go->startInContext(nullptr);
    EXPECT_EQ(urls.opened, std::vector<std::string> { "mailto:a@example.org" });
    EXPECT_EQ(finishesOf(go.get()), 1u);
    // Inner and outer action each post a finish of their own, so a listener has to look at the
    // object to know which has ended.
    EXPECT_EQ(finishesOf(go->sendMailAction()), 1u);

    plat::UserDefaults::standardUserDefaults()->setBoolForKey(true, "KXOpenExternalLinksAndEMailDiasabled");
    urls.opened.clear();
    finished.clear();
    step([&] { go->setURLType(KXGoToURLAction::WebPageURLType); }); // a page without URL would alert
    go->startInContext(nullptr);
    EXPECT_TRUE(urls.opened.empty());
    EXPECT_TRUE(alerts.shown().empty());
    // The inner action was not even started, for it would have posted a finish and an alert. The
    // outer one still finishes, once.
    EXPECT_EQ(finished, std::vector<plat::Object*> { go.get() });
}

TEST_F(URLActions, GoToURLExchangesItsURLAndExportsItsCurrentAction)
{
    auto go = KXGoToURLAction::actionWithURL(KXURL::URLWithString("mailto:a@example.org?subject=Hi").get());
    // An event other than a click, so the exported eventType must come from the action.
    go->addActionEvent(KXActionEvent::leave());
    EXPECT_TRUE(go->canBeStoredAsXMLElement());
    EXPECT_TRUE(go->supportedInIPad());
    const KXXMLElement element = go->XMLElementRepresentationInContext(nullptr);
    // The element has this name for a mail URL too, so only the URL tells the kinds apart, and
    // importing has to choose the inner action from it.
    EXPECT_EQ(element.name, "actOpenWebPage");
    ASSERT_TRUE(element.attribute("url"));
    EXPECT_EQ(*element.attribute("url"), "mailto:a@example.org?subject=Hi");
    EXPECT_EQ(*element.attribute("eventType"), "leave");

    struct Case {
        const char* url;
        int type;
    } cases[] = { { "mailto:b@example.org", 1 }, { "https://example.org/a b", 0 }, { "", 0 } };
    for (const Case& c : cases) {
        // A copy of the exported element, so every row keeps its "leave" event and differs only in
        // the URL.
        KXXMLElement imported = element;
        imported.setAttribute("url", c.url);
        auto read = plat::make<KXGoToURLAction>();
        read->importFromXMLElementRepresentationInContext(imported, nullptr);
        EXPECT_EQ(read->URLType(), c.type) << c.url;
        EXPECT_EQ(read->events().size(), 1u);
        EXPECT_EQ(*read->XMLElementRepresentationInContext(nullptr).attribute("url"), c.url);
    }

    // The web form is the current action's.
    const plat::Value web = go->HTML5DictionaryRepresentationInContext(nullptr);
    // Here the inner class is named, unlike in the XML element, which has one name for both.
    EXPECT_EQ(web["type"].asString(), "KXSendMailAction");
    EXPECT_EQ(web["subject"].asString(), "Hi");
    EXPECT_FALSE(go->canBeExportedToHTML5DocumentType("KXiBooksAuthorDocumentType"));
    EXPECT_TRUE(go->canBeExportedToHTML5DocumentType("KXHTML5DocumentType"));
    // Only a mail URL was given, so the web page action now current has no address and therefore
    // no web form.
    go->setURLType(KXGoToURLAction::WebPageURLType);
    EXPECT_TRUE(go->HTML5DictionaryRepresentationInContext(nullptr).isNull());
}
