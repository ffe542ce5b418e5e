// The home stack as the actions and the player reach it: its path, the card it opens at, and
// the stack a "set home stack" action makes the home stack for this run. The application's home
// stack controller answers it and installs itself when the library loads.
//
// Main thread only.
#pragma once

#include "platform/runtime/Object.h"

#include <cstdint>
#include <string>

class KXCard;
class KXURL;

class KXHomeStack {
public:
    // The path of the home stack in force; empty when there is none or it is no file URL.
    virtual std::string homeStackPath() = 0;
    // The home stack that comes with the program, or null.
    virtual plat::Ref<KXURL> defaultHomeStackURL() const = 0;
    // The card the home stack opens at.
    virtual uint32_t defaultCardIndex() const = 0;
    // The history tells every card it records; only a card of the home stack's file counts.
    virtual void updateDefaultCardIndexUsingCurrentCard(KXCard* card) = 0;
    virtual void setHomeStackURLStoreInDefaults(KXURL* url, bool storeInDefaults) = 0;
    // Stores the default home stack as the home stack.
    virtual void resetHomeStackURL() = 0;
    // Whether the running program keeps a home stack (the full application; not the standalone
    // player).
    virtual bool supportsHomeStackInCurrentEnvironment() const = 0;

protected:
    ~KXHomeStack() = default;
};

// Posted on the default centre when a new home stack is stored (object: the home stack's
// controller).
inline constexpr const char* KXHomeStackDidChangeNotificationName = "KXHomeStackURLDidChangeNotification";

// The process's home stack; null before the application installs it.
using KXHomeStackLookup = KXHomeStack* (*)();
void KXSetHomeStackLookup(KXHomeStackLookup lookup);
KXHomeStack* KXSharedHomeStack();
