// Menu items that show their state by a verb in the title ("Hide Toolbar" / "Show Toolbar")
// rather than by a check mark. The title the item is given is kept as the stored title; the
// on-state and off-state titles are made from it once, when it is first captured, and any other
// state (the mixed one) shows the stored title itself.
//
// The item answers `state()` 0 always, so the menu bar never draws a check mark for it; the state
// last applied lives in `storedState()` (−1: none yet).
//
// Each subclass has its pair of title formats. A format is looked up as a key of the main
// bundle's default strings table ("Localizable"), so a missing entry gives the format itself,
// and the stored title takes the place of "%@".
//
// Main thread only.
#pragma once

#include "platform/ui/Menu.h"

#include <string>

class EXWordStateMenuItem : public plat::MenuItem {
    QUOR_OBJECT(EXWordStateMenuItem, plat::MenuItem)
public:
    EXWordStateMenuItem();
    EXWordStateMenuItem(std::string title, plat::Sel action, std::string keyEquivalent);

    // The titles made from the stored title (the stored title itself in this class).
    std::string onStateTitle() const;
    std::string offStateTitle() const;

    // Setting it does not make the two state titles again.
    const std::string& storedTitle() const { return storedTitle_; }
    void setStoredTitle(const std::string& title) { storedTitle_ = title; }
    int storedState() const { return storedState_; }

    // Shows the off-state title for 0, the on-state title for 1 and the stored title for any
    // other value; the same state again changes nothing. The first state applied with a stored
    // title still empty captures the current title first.
    void setState(int state) override;
    int state() const override { return OffState; }
    // Shows `title`, then applies the current state again: before the titles are captured the
    // title becomes the stored title; afterwards the state title made from the stored title comes
    // back, and `title` stays only in the mixed state.
    void setTitle(const std::string& title) override;

protected:
    // The pair of formats of a subclass; null stands for the stored title itself. Kept as data
    // rather than virtual calls because the set-up runs inside the constructor.
    struct StateFormats {
        const char* on = nullptr;
        const char* off = nullptr;
    };
    EXWordStateMenuItem(StateFormats formats, std::string title, plat::Sel action, std::string keyEquivalent);
    ~EXWordStateMenuItem() override = default;

private:
    // Applies the state the item was made with, once.
    void initOnce();
    // Captures the current title as the stored title and makes the two state titles from it.
    void initTitles();
    std::string titleFromFormat(const char* format) const;

    StateFormats formats_;
    std::string onStateTitle_;
    std::string offStateTitle_;
    std::string storedTitle_;
    int storedState_ = -1;
    bool onceInited_ = false;
};

// "Hide %@" / "Show %@".
class EXShowHideMenuItem : public EXWordStateMenuItem {
    QUOR_OBJECT(EXShowHideMenuItem, EXWordStateMenuItem)
public:
    EXShowHideMenuItem();
    EXShowHideMenuItem(std::string title, plat::Sel action, std::string keyEquivalent);

protected:
    ~EXShowHideMenuItem() override = default;
};

// "Set %@ Off" / "Set %@ On".
class EXSetOnOffMenuItem : public EXWordStateMenuItem {
    QUOR_OBJECT(EXSetOnOffMenuItem, EXWordStateMenuItem)
public:
    EXSetOnOffMenuItem();
    EXSetOnOffMenuItem(std::string title, plat::Sel action, std::string keyEquivalent);

protected:
    ~EXSetOnOffMenuItem() override = default;
};

// "Turn %@ Off" / "Turn %@ On".
class EXTurnOnOffMenuItem : public EXWordStateMenuItem {
    QUOR_OBJECT(EXTurnOnOffMenuItem, EXWordStateMenuItem)
public:
    EXTurnOnOffMenuItem();
    EXTurnOnOffMenuItem(std::string title, plat::Sel action, std::string keyEquivalent);

protected:
    ~EXTurnOnOffMenuItem() override = default;
};

// "Unlock" / "Lock", whatever the stored title.
class EXLockUnlockMenuItem : public EXWordStateMenuItem {
    QUOR_OBJECT(EXLockUnlockMenuItem, EXWordStateMenuItem)
public:
    EXLockUnlockMenuItem();
    EXLockUnlockMenuItem(std::string title, plat::Sel action, std::string keyEquivalent);

protected:
    ~EXLockUnlockMenuItem() override = default;
};

// "Leave %@" / "Enter %@".
class EXEnterLeaveMenuItem : public EXWordStateMenuItem {
    QUOR_OBJECT(EXEnterLeaveMenuItem, EXWordStateMenuItem)
public:
    EXEnterLeaveMenuItem();
    EXEnterLeaveMenuItem(std::string title, plat::Sel action, std::string keyEquivalent);

protected:
    ~EXEnterLeaveMenuItem() override = default;
};

// "Enter Edit %@" / "Enter Browse %@".
class EXEnterModeItem : public EXWordStateMenuItem {
    QUOR_OBJECT(EXEnterModeItem, EXWordStateMenuItem)
public:
    EXEnterModeItem();
    EXEnterModeItem(std::string title, plat::Sel action, std::string keyEquivalent);

protected:
    ~EXEnterModeItem() override = default;
};
