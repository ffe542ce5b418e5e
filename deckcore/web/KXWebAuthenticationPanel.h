// The panel that asks the user for a name and password when a web page needs them: it says which
// server (or proxy) and area asks, whether the password travels securely, and hands the answer, a
// credential or none, to a callback. Hosts that show web pages for the user (the authoring side)
// use it; the card renderers answer challenges themselves.
//
//   auto panel = KXWebAuthenticationPanel::initWithCallback([](auto* challenge, const KXWebCredential* c) {
//       KXWebAuthenticationPanel::answerChallenge(challenge, c);
//   });
//   panel->runAsModalDialogWithChallenge(challenge);
//
// A credential the user asks to remember goes to the web engine as permanent (its store is the
// user's keyring, the Secret Service); otherwise it lasts while the program runs. The panel keeps
// nothing typed, writes nothing to a file and logs nothing of it.
//
// Main thread only.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/web/WebView.h"

#include <functional>
#include <optional>
#include <string>

namespace plat {
class CredentialPanel;
} // namespace plat

// A name and password with how long the engine keeps them.
struct KXWebCredential {
    std::string user;
    std::string password;
    plat::WebCredentialPersistence persistence = plat::WebCredentialPersistence::ForSession;
};

class KXWebAuthenticationPanel : public plat::Object {
    QUOR_OBJECT(KXWebAuthenticationPanel, plat::Object)
public:
    // Told the challenge and the answer: a credential, or null for none.
    using Callback = std::function<void(plat::WebAuthenticationChallenge*, const KXWebCredential*)>;

    static plat::Ref<KXWebAuthenticationPanel> initWithCallback(Callback callback);

    // Fills the panel, runs it modally and tells the callback.
    void runAsModalDialogWithChallenge(plat::WebAuthenticationChallenge* challenge);
    // Fills the panel for the challenge: the message, the transport line, the fields and which of
    // them takes the keyboard first.
    void setUpForChallenge(plat::WebAuthenticationChallenge* challenge);
    // The panel is made in code: always there once asked for.
    bool loadNib();
    // The buttons.
    void cancel(plat::Object* sender);
    void logIn(plat::Object* sender);

    // The host as the message names it: "host", or "host:port" when a port is given.
    static std::string hostText(const std::string& host, unsigned port);
    // What a renderer does with the answer: the credential to the challenge, or none.
    static void answerChallenge(plat::WebAuthenticationChallenge* challenge, const KXWebCredential* credential);

    // The panel (its texts and fields), for the host's own driving.
    plat::CredentialPanel* panel();

    KXWebAuthenticationPanel();

protected:
    ~KXWebAuthenticationPanel() override;

private:
    plat::Ref<plat::CredentialPanel> panel_;
    Callback callback_;
};
