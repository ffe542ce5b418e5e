// The home stack: the stack the commands and actions that go home open, with the card it opens
// at. Remembered in the user default "KXHomeStackPathKey" as a URL's absolute string; only file
// URLs are taken from it. Programs of older versions kept a path under "KXHomeStackURL": that
// path is read while the new key is unset, and never written (an older program still finds it).
// Main thread only.
#pragma once

#include "deckcore/actions/KXHomeStack.h"
#include "deckcore/util/system/KXURL.h"
#include "platform/runtime/Class.h"

#include <cstdint>
#include <string>

class KXCard;

// The user default that holds the home stack's URL ("KXHomeStackPathKey").
extern const char* const KXHomeStackPathPreferencesKey;
// Posted on the default centre when a new home stack is stored (object: the controller).
extern const char* const KXHomeStackURLDidChangeNotification;

class KXHomeStackController : public plat::Object, public KXHomeStack {
    QUOR_OBJECT(KXHomeStackController, plat::Object)
public:
    // The process's controller, made on first use.
    static KXHomeStackController* sharedHomeStackController();
    // A controller of its own (the shared one is the program's; tests make their own).
    KXHomeStackController() = default;

    static std::string homeStackPathPreferencesKey() { return KXHomeStackPathPreferencesKey; }
    // The home stack is a thing of programs that open stacks: not of the standalone player.
    static bool isHomeStackSupportedByCurrentEnvironment();

    // The home stack in force: the one set for this run, else the stored one (then kept for the
    // run). Null when there is none at all.
    plat::Ref<KXURL> homeStackURL();
    // The path of the home stack in force; empty when there is none or it is no file URL.
    std::string homeStackPath() override;
    // The stored home stack, its file searched for (it may have moved with its stacks) around
    // the main bundle and the user's usual folders; the default home stack when there is none
    // stored, the stored one is no file URL or it is not found.
    plat::Ref<KXURL> homeStackURLFromPreferences() const;
    // The home stack that comes with the program (its "Home Stack.stack" resource), or null.
    plat::Ref<KXURL> defaultHomeStackURL() const override;

    void setHomeStackURL(KXURL* url) { setHomeStackURLStoreInDefaults(url, true); }
    // Makes `url` the home stack for this run; with `storeInDefaults` also for later runs, posting
    // KXHomeStackURLDidChangeNotification. Setting the home stack in force again does nothing
    // unless it is to be stored and the stored one is another.
    void setHomeStackURLStoreInDefaults(KXURL* url, bool storeInDefaults) override;
    bool supportsHomeStackInCurrentEnvironment() const override { return isHomeStackSupportedByCurrentEnvironment(); }
    // Stores the default home stack.
    void resetHomeStackURL() override;

    // The card the home stack opens at: the last one recorded of the home stack (0 at first).
    uint32_t defaultCardIndex() const override { return defaultCardIndex_; }
    // The history tells every card it records; only a card of the home stack's file counts.
    void updateDefaultCardIndexUsingCurrentCard(KXCard* card) override;

protected:
    ~KXHomeStackController() override = default;

private:
    plat::Ref<KXURL> tempHomeStackURL_;
    uint32_t defaultCardIndex_ = 0;
};
