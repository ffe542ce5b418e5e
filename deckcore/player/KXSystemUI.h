// KXSystemUI: the process-wide keeper of the presentation's UI mode (whether our menu bars show)
// while a stack plays. The player's window controller sets a mode from the stack's presentation
// settings and reverts it when the presentation ends; windows ask whether the menu bar shows.
//
// A mode is a pair (mode, options): mode 0 normal, mode 3 everything hidden; option 1 lets the
// menu bar come back at the top of the screen. The desktop has no such service, so the pair is
// kept by a backend: the default one keeps it in memory, and in mode 3 keeps full-screen
// presentation windows above panels (KXFullScreenBorderlessWindow follows the notification);
// our menu bars follow the notification. Tests give a backend that records or refuses.
// Main thread only, except making the shared instance.
#pragma once

#include "platform/runtime/Class.h"

#include <cstdint>
#include <memory>

inline constexpr const char* KXSystemUIModeDidChangeNotificationName = "KXSystemUIModeDidChangeNotificationName";

struct KXSystemUIMode {
    uint32_t mode = 0;
    uint32_t options = 0;
    friend bool operator==(const KXSystemUIMode&, const KXSystemUIMode&) = default;
};

inline constexpr uint32_t KXSystemUIModeNormal = 0;
inline constexpr uint32_t KXSystemUIModeAllHidden = 3;
inline constexpr uint32_t KXSystemUIOptionAutoShowMenuBar = 1;

class KXSystemUIBackend {
public:
    virtual ~KXSystemUIBackend() = default;
    // The pair in force.
    virtual KXSystemUIMode systemUIMode() const = 0;
    // Puts the pair in force; false when refused (nothing changed then).
    virtual bool setSystemUIMode(KXSystemUIMode mode) = 0;
};

class KXSystemUI : public plat::Object {
    QUOR_OBJECT(KXSystemUI, plat::Object)
public:
    // The one instance (made on the first call, from any thread).
    static KXSystemUI& sharedSystemUI();

    // Puts the pair in force; posts KXSystemUIModeDidChangeNotificationName when it changed.
    // The pair to go back to is the one in force before the first mode set here.
    void setupWithModeOptions(uint32_t mode, uint32_t options);
    // Puts back the pair saved before our first mode, when a mode set here is in force.
    void revertChanges();
    // Whether the menu bar shows: mode 0 without options.
    bool menuBarVisible() const;
    // True while a mode set here is in force and can be reverted.
    bool isUIModeSet() const { return uiModeSet_; }
    KXSystemUIMode savedUIMode() const { return old_; }

    // The pair's keeper; null puts the default one back. Forgets any mode set through the
    // previous backend (it has nothing to revert in the new one).
    void setBackend(std::shared_ptr<KXSystemUIBackend> backend);
    KXSystemUIBackend& backend() const { return *backend_; }

    KXSystemUI();

protected:
    ~KXSystemUI() override;

private:
    std::shared_ptr<KXSystemUIBackend> backend_;
    KXSystemUIMode old_;
    bool uiModeSet_ = false;
};
