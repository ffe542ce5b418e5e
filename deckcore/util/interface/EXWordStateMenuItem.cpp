/*
 * Swaps a menu item's title among three prepared strings as its state changes. Construction
 * applies the initial state, which captures the title and builds the on and off titles from it;
 * with an empty title, the capture waits for a later setState or setTitle. The stored state also
 * serves to skip repeated work, and resetting it to −1 forces the next state to be applied. The
 * subclasses differ only in their pair of formats.
 */
#include "deckcore/util/interface/EXWordStateMenuItem.h"

#include "platform/foundation/Bundle.h"
#include "platform/runtime/Format.h"

QUOR_DEFINE_CLASS(EXWordStateMenuItem, "EXWordStateMenuItem")
QUOR_DEFINE_CLASS(EXShowHideMenuItem, "EXShowHideMenuItem")
QUOR_DEFINE_CLASS(EXSetOnOffMenuItem, "EXSetOnOffMenuItem")
QUOR_DEFINE_CLASS(EXTurnOnOffMenuItem, "EXTurnOnOffMenuItem")
QUOR_DEFINE_CLASS(EXLockUnlockMenuItem, "EXLockUnlockMenuItem")
QUOR_DEFINE_CLASS(EXEnterLeaveMenuItem, "EXEnterLeaveMenuItem")
QUOR_DEFINE_CLASS(EXEnterModeItem, "EXEnterModeItem")

EXWordStateMenuItem::EXWordStateMenuItem()
    : EXWordStateMenuItem(std::string(), plat::Sel(), std::string())
{
}

EXWordStateMenuItem::EXWordStateMenuItem(std::string title, plat::Sel action, std::string keyEquivalent)
    : EXWordStateMenuItem(StateFormats {}, std::move(title), std::move(action), std::move(keyEquivalent))
{
}

EXWordStateMenuItem::EXWordStateMenuItem(
    StateFormats formats, std::string title, plat::Sel action, std::string keyEquivalent)
    : plat::MenuItem(std::move(title), std::move(action), std::move(keyEquivalent))
    , formats_(formats)
{
    // Runs after formats_ is initialized, because applying the state already builds titles from
    // the formats.
    initOnce();
}

void EXWordStateMenuItem::initOnce()
{
    if (onceInited_) return;
    storedState_ = -1;
    // Reads the base class's state, as this class's own state() is 0 whatever was set.
    setState(plat::MenuItem::state());
    onceInited_ = true;
}

void EXWordStateMenuItem::initTitles()
{
    if (title().empty()) return;
    // Has to come first: both state titles are formatted from the stored title.
    storedTitle_ = title();
    onStateTitle_ = onStateTitle();
    offStateTitle_ = offStateTitle();
}

std::string EXWordStateMenuItem::titleFromFormat(const char* format) const
{
    if (!format) return storedTitle_;
    // A missing entry answers the key: the format itself.
    std::string localized = plat::Bundle::mainBundle()->localizedStringForKey(format);
    return plat::format(localized, { plat::Value(storedTitle_) });
}

std::string EXWordStateMenuItem::onStateTitle() const { return titleFromFormat(formats_.on); }

std::string EXWordStateMenuItem::offStateTitle() const { return titleFromFormat(formats_.off); }

void EXWordStateMenuItem::setState(int state)
{
    // Also ends the call before any capture, so a caller that needs the title refreshed must reset
    // storedState_ first.
    if (state == storedState_) return;
    // The capture must precede the title change below. Taken afterwards, "Show Toolbar" would
    // become the stored title and the on-state title would read "Hide Show Toolbar".
    if (storedTitle_.empty()) initTitles();
    storedState_ = state;
    const std::string& shown = state == OffState ? offStateTitle_ : state == OnState ? onStateTitle_ : storedTitle_;
    // Calls the base setter directly, since this class's setTitle calls setState again and the two
    // would never finish.
    plat::MenuItem::setTitle(shown);
}

void EXWordStateMenuItem::setTitle(const std::string& title)
{
    int state = storedState_;
    plat::MenuItem::setTitle(title);
    // Without the reset, setState would see no change and leave the new title showing. With
    // "Toolbar" captured in a show/hide item in state 1, setting "Ruler" ends as "Hide Toolbar".
    storedState_ = -1;
    setState(state);
}

// MARK: The six kinds

#define EX_WORD_STATE_ITEM(Type, On, Off)                                                                              \
    Type::Type()                                                                                                       \
        : Type(std::string(), plat::Sel(), std::string())                                                              \
    {                                                                                                                  \
    }                                                                                                                  \
    Type::Type(std::string title, plat::Sel action, std::string keyEquivalent)                                         \
        : EXWordStateMenuItem(StateFormats { On, Off }, std::move(title), std::move(action), std::move(keyEquivalent)) \
    {                                                                                                                  \
    }

// The first format is for the on state and names the opposite action: state 1 offers "Hide", state
// 0 "Show". The formats are also the lookup keys, so rewording one here loses its entry in the
// strings table.
EX_WORD_STATE_ITEM(EXShowHideMenuItem, "Hide %@", "Show %@")
EX_WORD_STATE_ITEM(EXSetOnOffMenuItem, "Set %@ Off", "Set %@ On")
EX_WORD_STATE_ITEM(EXTurnOnOffMenuItem, "Turn %@ Off", "Turn %@ On")
EX_WORD_STATE_ITEM(EXLockUnlockMenuItem, "Unlock", "Lock")
EX_WORD_STATE_ITEM(EXEnterLeaveMenuItem, "Leave %@", "Enter %@")
EX_WORD_STATE_ITEM(EXEnterModeItem, "Enter Edit %@", "Enter Browse %@")

#undef EX_WORD_STATE_ITEM
