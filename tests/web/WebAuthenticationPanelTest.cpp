// The name-and-password panel: its message for servers, proxies and failed attempts, how a
// proposed name fills it, and the answer it hands on (none, for the session, or permanent).
#include "deckcore/web/KXWebAuthenticationPanel.h"
#include "platform/foundation/RunLoop.h"
#include "platform/web/CredentialPanel.h"

#include <gtest/gtest.h>
#include <optional>

using plat::WebAuthenticationChallenge;
using plat::WebCredentialPersistence;

namespace {

// The callback keeps the raw `answers` pointer, so the vector must outlive the challenge. Leaving
// it null drops the answers, which suits tests that look at nothing but the panel's fields and
// texts.
plat::Ref<WebAuthenticationChallenge> challengeWith(
    WebAuthenticationChallenge::Facts facts, std::vector<WebAuthenticationChallenge::Answer>* answers = nullptr)
{
    return WebAuthenticationChallenge::create(std::move(facts), [answers](const WebAuthenticationChallenge::Answer& a) {
        if (answers) answers->push_back(a);
    });
}

} // namespace

TEST(WebAuthenticationPanel, TheMessageNamesTheAreaOrProxyTheHostAndAFailedAttempt)
{
    EXPECT_EQ(KXWebAuthenticationPanel::hostText("example.org", 0), "example.org");
    EXPECT_EQ(KXWebAuthenticationPanel::hostText("example.org", 8080), "example.org:8080");

    // Port 0 leaves the port out of the host text, and a failure count above 0 switches to the
    // "was incorrect" wording; the rows with 1 and 2 failures read alike. The detail line follows
    // `secure` alone.
    struct Case {
        bool proxy;
        unsigned failures;
        uint16_t port;
        bool secure;
        const char* message;
        const char* detail;
    } cases[] = {
        { false, 0, 0, false, "To view this page, you need to log in to area \"Staff\" on example.org.",
            "Your password will be sent in the clear." },
        { false, 1, 8080, true,
            "The name or password entered for area \"Staff\" on example.org:8080 was incorrect. Please try again.",
            "Your log-in information will be sent securely." },
        { true, 0, 3128, false, "To view this page, you need to log in to the HTTP proxy server example.org:3128.",
            "Your password will be sent in the clear." },
        { true, 2, 0, false,
            "The name or password entered for the HTTP proxy server example.org was incorrect. Please try again.",
            "Your password will be sent in the clear." },
    };
    // No dialog runs here, so an empty callback will do. One panel serves all the rows, so each
    // set-up must fully replace the texts of the row before.
    auto panel = KXWebAuthenticationPanel::initWithCallback({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        WebAuthenticationChallenge::Facts facts;
        facts.host = "example.org";
        facts.port = c.port;
        // Realm and proxy type are filled in for each row, though a proxy message leaves out the
        // area and a server message leaves out the proxy type.
        facts.realm = "Staff";
        facts.isProxy = c.proxy;
        facts.proxyType = "HTTP";
        facts.previousFailureCount = c.failures;
        facts.receivesCredentialSecurely = c.secure;
        panel->setUpForChallenge(challengeWith(facts).get());
        EXPECT_EQ(panel->panel()->message(), c.message);
        EXPECT_EQ(panel->panel()->detail(), c.detail);
    }
}

TEST(WebAuthenticationPanel, AProposedNameFillsTheNameOnlyAndTheCursorWaitsForThePassword)
{
    auto panel = KXWebAuthenticationPanel::initWithCallback({});
    plat::CredentialPanel* fields = panel->panel();
    // Old contents in both fields tell replacing from keeping: a proposed name overwrites "old"
    // but leaves "typed" alone.
    fields->setUser("old");
    fields->setPassword("typed");
    WebAuthenticationChallenge::Facts facts;
    facts.host = "h";
    facts.proposedUser = "ada";
    panel->setUpForChallenge(challengeWith(facts).get());
    EXPECT_EQ(fields->user(), "ada");
    EXPECT_EQ(fields->password(), "typed");
    EXPECT_TRUE(fields->passwordTakesFocusFirst());

    // `challengeWith` took its facts by value, so changing them here cannot reach the first
    // challenge. Without a proposed name both fields are emptied, and the name takes the focus
    // first again.
    facts.proposedUser.clear();
    panel->setUpForChallenge(challengeWith(facts).get());
    EXPECT_EQ(fields->user(), "");
    EXPECT_EQ(fields->password(), "");
    EXPECT_FALSE(fields->passwordTakesFocusFirst());
}

TEST(WebAuthenticationPanel, TheAnswerIsNoneOnCancelAndPermanentOnlyWhenRemembered)
{
    // An empty `expected` stands for a cancelled challenge. That row also ticks "remember", to
    // show that the tick has no effect without a log-in.
    struct Case {
        bool logIn;
        bool remember;
        std::optional<WebCredentialPersistence> expected;
    } cases[] = {
        { false, true, std::nullopt },
        { true, false, WebCredentialPersistence::ForSession },
        { true, true, WebCredentialPersistence::Permanent },
    };
    for (const Case& c : cases) {
        // Declared before the panel and the challenge, and so destroyed after them: their
        // callbacks refer to these locals.
        std::vector<WebAuthenticationChallenge::Answer> answers;
        int told = 0;
        auto panel = KXWebAuthenticationPanel::initWithCallback(
            [&](WebAuthenticationChallenge* challenge, const KXWebCredential* credential) {
                // Counts the calls, then hands the credential to `answerChallenge`, which reaches
                // the recording callback of `challengeWith`.
                ++told;
                KXWebAuthenticationPanel::answerChallenge(challenge, credential);
            });
        WebAuthenticationChallenge::Facts facts;
        facts.host = "h";
        auto challenge = challengeWith(facts, &answers);
        // The user types and presses a button once the panel runs.
        plat::RunLoop::main()->performBlock(
            [&] {
                // Queued for the modal mode alone, so this runs inside the dialog's own loop and
                // not before it.
                plat::CredentialPanel* fields = panel->panel();
                ASSERT_TRUE(fields->isRunning());
                fields->setUser("ada");
                fields->setPassword("lovelace");
                fields->setRemembers(c.remember);
                if (c.logIn)
                    panel->logIn(nullptr);
                else
                    panel->cancel(nullptr);
            },
            { plat::ModalPanelRunLoopMode });
        // The block above has to be queued before this call, because the button it presses is what
        // ends the dialog.
        panel->runAsModalDialogWithChallenge(challenge.get());
        EXPECT_EQ(told, 1);
        // Fatal on a mismatch, since the lines below read `answers[0]`.
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].cancelled, !c.expected);
        if (c.expected) {
            EXPECT_EQ(answers[0].user, "ada");
            EXPECT_EQ(answers[0].password, "lovelace");
            EXPECT_EQ(answers[0].persistence, *c.expected);
        }
        // Nothing typed stays in the panel.
        EXPECT_EQ(panel->panel()->password(), "");
    }
}
