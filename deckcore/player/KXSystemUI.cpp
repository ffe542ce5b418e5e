#include "deckcore/player/KXSystemUI.h"

#include "deckcore/util/ui/KXWindow.h"
#include "platform/foundation/NotificationCenter.h"

QUOR_DEFINE_CLASS(KXSystemUI, "KXSystemUI")

namespace {

// Keeps the pair; what follows it (menu bars, the full-screen windows' level) listens to the
// notification.
class KXDefaultSystemUIBackend : public KXSystemUIBackend {
public:
    KXSystemUIMode systemUIMode() const override { return mode_; }
    bool setSystemUIMode(KXSystemUIMode mode) override
    {
        mode_ = mode;
        return true;
    }

private:
    KXSystemUIMode mode_;
};

// Windows ask whether to offer miniaturising; they live below the player and learn it here.
const bool gWindowQueryInstalled = [] {
    KXWindow::setMenuBarVisibleQuery([] { return KXSystemUI::sharedSystemUI().menuBarVisible(); });
    return true;
}();

} // namespace

KXSystemUI& KXSystemUI::sharedSystemUI()
{
    // Made once whatever the thread (a function's static), and kept as long as the process.
    static KXSystemUI* shared = plat::make<KXSystemUI>().leak();
    return *shared;
}

KXSystemUI::KXSystemUI()
    : backend_(std::make_shared<KXDefaultSystemUIBackend>())
{
}

KXSystemUI::~KXSystemUI()
{
    if (uiModeSet_) backend_->setSystemUIMode(old_);
}

void KXSystemUI::setBackend(std::shared_ptr<KXSystemUIBackend> backend)
{
    backend_ = backend ? std::move(backend) : std::make_shared<KXDefaultSystemUIBackend>();
    uiModeSet_ = false;
    old_ = {};
}

void KXSystemUI::setupWithModeOptions(uint32_t mode, uint32_t options)
{
    KXSystemUIMode current = backend_->systemUIMode();
    // Only the pair from before our first mode is worth going back to: saving what is in force
    // while one of ours is would make a second mode's revert restore the first one.
    if (!uiModeSet_) old_ = current;
    KXSystemUIMode wanted { mode, options };
    if (current == wanted) return;
    if (!backend_->setSystemUIMode(wanted)) {
        // Refused: what was in force stays, and so does a mode of ours that can still be
        // reverted.
        return;
    }
    uiModeSet_ = true;
    plat::NotificationCenter::defaultCenter().postNotificationName(KXSystemUIModeDidChangeNotificationName, this);
}

void KXSystemUI::revertChanges()
{
    if (!uiModeSet_) return;
    if (!backend_->setSystemUIMode(old_)) return;
    uiModeSet_ = false;
    plat::NotificationCenter::defaultCenter().postNotificationName(KXSystemUIModeDidChangeNotificationName, this);
}

bool KXSystemUI::menuBarVisible() const
{
    KXSystemUIMode m = backend_->systemUIMode();
    return m.mode == KXSystemUIModeNormal && m.options == 0;
}
