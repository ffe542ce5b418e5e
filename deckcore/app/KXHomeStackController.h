// The home stack: the stack the player goes to with "Home". Its path is a user default
// ("KXHomeStackURL"). Main thread only.
#pragma once

#include "platform/runtime/Class.h"

#include <cstdint>
#include <optional>
#include <string>

class KXCard;

class KXHomeStackController : public plat::Object {
    QUOR_OBJECT(KXHomeStackController, plat::Object)
public:
    static KXHomeStackController* sharedHomeStackController();
    KXHomeStackController() = default;

    // The path of the home stack (empty: none chosen): the one set for this session, else the
    // user default.
    std::string homeStackURL() const;
    void setHomeStackURL(const std::string& path) { setHomeStackURLStoreInDefaults(path, true); }
    // Without storing, the path holds until the program ends (a stack's action makes itself the
    // home stack for the session only).
    void setHomeStackURLStoreInDefaults(const std::string& path, bool storeInDefaults);

    // The file URL of the bundled home stack, or empty when there is none.
    std::string defaultHomeStackURL() const;

    // The card the home stack opens at: the last one recorded of the home stack (0 at first).
    uint32_t defaultCardIndex() const { return defaultCardIndex_; }
    // The history tells every card it records; only a card of the home stack's file counts.
    void updateDefaultCardIndexUsingCurrentCard(KXCard* card);

protected:
    ~KXHomeStackController() override = default;

private:
    std::optional<std::string> sessionPath_;
    uint32_t defaultCardIndex_ = 0;
};
