// A modal panel that asks for a name and a password: a message, a line on how the password
// travels, the two fields, a "remember" check box, Cancel and Log In. A toolkit window made in code;
// its state (texts, fields, check box, which field takes the keyboard first) lives in the object, so
// a panel without a display still answers what was set, and runModal then only waits for logIn or
// cancel.
//
//   auto panel = plat::CredentialPanel::create();
//   panel->setMessage("To view this page, you need to log in…");
//   if (panel->runModal() == plat::CredentialPanel::LogIn) use(panel->user(), panel->password());
//
// The password field never shows its text. Nothing typed is kept once the panel goes.
//
// Main thread only. This header includes no GTK.
#pragma once

#include "platform/runtime/Class.h"

#include <memory>
#include <string>

namespace plat {

class RunLoopSource;

class CredentialPanel : public Object {
    QUOR_OBJECT(CredentialPanel, Object)
public:
    // What a run ends with: the codes of the panel's two buttons.
    enum Response : int { LogIn = 0, Cancel = 1 };

    static Ref<CredentialPanel> create();

    // Texts shown (the caller's, localized).
    const std::string& title() const { return title_; }
    void setTitle(const std::string& text);
    const std::string& message() const { return message_; }
    void setMessage(const std::string& text);
    const std::string& detail() const { return detail_; }
    void setDetail(const std::string& text);
    // The fields' and buttons' labels: name, password, remember, cancel, log in.
    void setLabels(const std::string& name, const std::string& password, const std::string& remember,
        const std::string& cancel, const std::string& logIn);

    // The fields (what the user typed, or what was set).
    std::string user() const;
    void setUser(const std::string& user);
    std::string password() const;
    void setPassword(const std::string& password);
    bool remembers() const;
    void setRemembers(bool remembers);
    // Whether the password field (else the name field) has the keyboard when the panel shows.
    bool passwordTakesFocusFirst() const { return passwordFirst_; }
    void setPasswordTakesFocusFirst(bool first);

    // Shows the panel and runs the main run loop in the modal-panel mode until a button (or
    // logIn, cancel) ends it; closing the window cancels. Answers LogIn or Cancel; the panel is
    // hidden again.
    int runModal();
    bool isRunning() const { return running_; }
    void logIn();
    void cancel();

    // Whether a toolkit window exists (a display is there).
    bool hasWindow() const;

    struct Widgets;
    CredentialPanel();

protected:
    ~CredentialPanel() override;

private:
    void end(int code);
    void apply();

    std::unique_ptr<Widgets> widgets_;
    std::string title_, message_, detail_;
    std::string nameLabel_ = "Name:", passwordLabel_ = "Password:", rememberLabel_ = "Remember this password",
                cancelLabel_ = "Cancel", logInLabel_ = "Log In";
    std::string user_, password_;
    bool remembers_ = false;
    bool passwordFirst_ = false;
    bool running_ = false;
    int code_ = -1;
    RunLoopSource* wakeSource_ = nullptr; // while running
};

} // namespace plat
