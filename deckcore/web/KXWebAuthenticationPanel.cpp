/*
 * Asks for a name and password in a modal panel and turns the way it was closed into a credential
 * or null for the callback. A run fills the panel for the challenge, waits for the user, reads the
 * fields, blanks the password and only then calls the callback. The run does not answer the
 * challenge itself: the callback does, for which answerChallenge is ready-made. One platform panel
 * is made on first need and reused for later challenges.
 */
#include "deckcore/web/KXWebAuthenticationPanel.h"

#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/runtime/Format.h"
#include "platform/web/CredentialPanel.h"

QUOR_DEFINE_CLASS(KXWebAuthenticationPanel, "KXWebAuthenticationPanel")

namespace {

std::string deckcoreText(const std::string& key)
{
    // The English text is itself the lookup key, so changing a string in this code also changes
    // which table entry it finds.
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(key, "", "Deckcore");
}

} // namespace

KXWebAuthenticationPanel::KXWebAuthenticationPanel() = default;
KXWebAuthenticationPanel::~KXWebAuthenticationPanel() = default;

plat::Ref<KXWebAuthenticationPanel> KXWebAuthenticationPanel::initWithCallback(Callback callback)
{
    auto panel = plat::make<KXWebAuthenticationPanel>();
    panel->callback_ = std::move(callback);
    return panel;
}

bool KXWebAuthenticationPanel::loadNib()
{
    if (panel_) return true;
    panel_ = plat::CredentialPanel::create();
    panel_->setTitle(deckcoreText("Log In"));
    panel_->setLabels(deckcoreText("Name:"), deckcoreText("Password:"), deckcoreText("Remember this password"),
        deckcoreText("Cancel"), deckcoreText("Log In"));
    return true;
}

plat::CredentialPanel* KXWebAuthenticationPanel::panel()
{
    loadNib();
    return panel_.get();
}

std::string KXWebAuthenticationPanel::hostText(const std::string& host, unsigned port)
{
    // Port 0 means none was given: "pages" with 8080 gives "pages:8080", with 0 just "pages".
    return port ? plat::format("%@:%u", { plat::Value(host), plat::Value(port) }) : host;
}

void KXWebAuthenticationPanel::setUpForChallenge(plat::WebAuthenticationChallenge* challenge)
{
    loadNib();
    // With no challenge the panel exists but keeps the texts and fields it had.
    if (!challenge) return;
    const std::string host = hostText(challenge->host(), challenge->port());
    // A count of 0 is the first request; from 1 on the message says the last entry was incorrect.
    const bool failed = challenge->previousFailureCount() > 0;
    std::string key;
    std::string first;
    if (challenge->isProxy()) {
        first = challenge->proxyType();
        key = failed ? "The name or password entered for the %@ proxy server %@ was incorrect. Please try again."
                     : "To view this page, you need to log in to the %@ proxy server %@.";
    } else {
        first = challenge->realm();
        key = failed ? "The name or password entered for area \"%@\" on %@ was incorrect. Please try again."
                     : "To view this page, you need to log in to area \"%@\" on %@.";
    }
    // The pattern is translated before it is filled, since a filled text would match no key. Both
    // kinds of message take their values in the same order: proxy type or realm, then host.
    panel_->setMessage(plat::format(deckcoreText(key), { plat::Value(first), plat::Value(host) }));
    panel_->setDetail(
        deckcoreText(challenge->receivesCredentialSecurely() ? "Your log-in information will be sent securely."
                                                             : "Your password will be sent in the clear."));
    if (!challenge->proposedUser().empty()) {
        // The name is known: the cursor waits in the password field, which keeps its text.
        panel_->setUser(challenge->proposedUser());
        panel_->setPasswordTakesFocusFirst(true);
    } else {
        // The panel is reused, so a name typed for an earlier challenge is cleared here.
        panel_->setUser("");
        panel_->setPassword("");
        panel_->setPasswordTakesFocusFirst(false);
    }
}

void KXWebAuthenticationPanel::runAsModalDialogWithChallenge(plat::WebAuthenticationChallenge* challenge)
{
    // The modal run and the callback may let go of the panel object or the challenge, and both are
    // still used afterwards.
    plat::Ref<KXWebAuthenticationPanel> keep(this);
    plat::Ref<plat::WebAuthenticationChallenge> keepChallenge(challenge);
    // Also creates panel_, which the lines below use without a check.
    setUpForChallenge(challenge);
    const int code = panel_->runModal();
    std::optional<KXWebCredential> credential;
    // Any other code leaves the credential unset, which the callback receives as null.
    if (code == plat::CredentialPanel::LogIn)
        credential = KXWebCredential { panel_->user(), panel_->password(),
            panel_->remembers() ? plat::WebCredentialPersistence::Permanent
                                : plat::WebCredentialPersistence::ForSession };
    // Nothing typed stays in the panel for the next challenge.
    panel_->setPassword("");
    // The pointer refers to a local value and is valid only during the call; a callback that
    // answers later must copy it.
    if (callback_) callback_(challenge, credential ? &*credential : nullptr);
}

void KXWebAuthenticationPanel::cancel(plat::Object*)
{
    if (panel_) panel_->cancel();
}

void KXWebAuthenticationPanel::logIn(plat::Object*)
{
    if (panel_) panel_->logIn();
}

void KXWebAuthenticationPanel::answerChallenge(
    plat::WebAuthenticationChallenge* challenge, const KXWebCredential* credential)
{
    if (!challenge) return;
    // Either branch answers the challenge, so a null credential cancels it and does not leave it
    // waiting.
    if (credential)
        challenge->useCredential(credential->user, credential->password, credential->persistence);
    else
        challenge->cancel();
}
