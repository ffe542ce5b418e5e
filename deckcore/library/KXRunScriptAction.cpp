/*
 * Runs a user script through the script controller found on the action's object, and reports the
 * finish when the script and those it set off have ended. A valid script sets controller_ for the
 * length of its run, and the controller's start and finish notices are counted in running_ until
 * finishRun closes it. An invalid script sets context_ instead and shows an alert, whose answer
 * closes the run. Either field being set marks the action as busy, so both must be cleared before
 * the finish is reported.
 */
#include "deckcore/library/KXRunScriptAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionSettingChange.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/scripting/KXScriptController.h"
#include "deckcore/scripting/KXScriptControllerDelegate.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Format.h"

QUOR_DEFINE_CLASS(KXScriptAction, "KXScriptAction")
QUOR_DEFINE_PROTOCOL(KXScriptAttribute, "KXScriptAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXRunScriptActionAttributes, "KXRunScriptActionAttributes", &KXScriptAttribute::protocol())

struct KXRunScriptActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXRunScriptAction;
        c.adopt(KXRunScriptActionAttributes::protocol());
        c.adopt(KXRunScriptActionValidation::protocol());
        c.key<A>(
            "_script", [](const A& a) { return plat::Value(plat::Ref<plat::Object>(a.script_)); },
            [](A& a, const plat::Value& value) {
                // A missing script leaves the empty one made by the constructor, which keeps
                // script_ from being null.
                if (value.isNull()) return;
                if (auto* script = plat::objectCast<KXUserScript>(value.asObject()))
                    a.setQuorScript(script);
                else
                    plat::logFormat("A run-script action's script %@ is no script: it keeps an empty one.",
                        { value.description().substr(0, 40) });
            });
    }
};

QUOR_DEFINE_CLASS(KXRunScriptAction, "KXRunScriptAction", &KXRunScriptActionStoring::configure)

KXRunScriptAction::KXRunScriptAction()
    : script_(plat::make<KXUserScript>())
{
}

KXRunScriptAction::~KXRunScriptAction()
{
    // The observers capture a bare this, so they must be gone before the object is. Outside a run
    // none are registered.
    if (controller_) plat::NotificationCenter::defaultCenter().removeObserver(this);
}

void KXRunScriptAction::setQuorScript(KXUserScript* script)
{
    // A null is turned into an empty script before the comparison, so clearing an already empty
    // script can count as no change.
    plat::Ref<KXUserScript> replacement = script ? plat::Ref<KXUserScript>(script) : plat::make<KXUserScript>();
    if (replacement->isEqual(script_.get())) return;
    // The undo closure keeps both the action and the old script alive, and puts the script back
    // through this setter.
    plat::Ref<KXRunScriptAction> keep(this);
    KXChangeActionSetting(
        this, "Change Script", [keep, old = script_] { keep->setQuorScript(old.get()); },
        { &KXScriptAttribute::protocol() }, [&] { script_ = replacement; });
}

// Both are needed: the text may be sound while an object it names has been deleted.
bool KXRunScriptAction::isQuorValid() const { return script_->isValid() && script_->usesValidUIDs(); }

bool KXRunScriptAction::hasQuorWarnings() const { return script_->hasPotentialErrors(); }

void KXRunScriptAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXRunScriptAction> keep(this);
    if (controller_ || context_) {
        // A run is under way (a script that runs its own object's actions again): this start
        // ends at once.
        notifyDidFinish();
        return;
    }
    if (!isQuorValid()) {
        // Without a context there is nowhere to put the sheet, so the run ends without a word.
        if (!context) {
            notifyDidFinish();
            return;
        }
        // Set before the alert, which takes its window from it. While it stays set, another start
        // is turned away as busy.
        context_ = context;
        showInvalidScriptAlert();
        return;
    }
    plat::Object* object = quorObject();
    auto* node = plat::objectCast<KXNode>(object);
    // This local reference keeps the controller alive through evaluateScriptWithSender, since
    // finishRun may clear controller_ while that call is still under way.
    plat::Ref<plat::Object> controller(node ? node->scriptController() : nullptr);
    auto* scripts = controller ? plat::query<KXScriptController>(controller.get()) : nullptr;
    if (!scripts) {
        notifyDidFinish();
        return;
    }
    controller_ = controller;
    running_ = 0;
    // The observers go in before the script is evaluated, because the controller can post its
    // notices during that call. They listen to this one controller, so other controllers' scripts
    // are not counted.
    auto& center = plat::NotificationCenter::defaultCenter();
    center.addObserver(
        this, [this](const plat::Notification& n) { scriptDidStart(n); }, KXScriptControllerDidStartNotification,
        controller.get());
    center.addObserver(
        this, [this](const plat::Notification& n) { scriptDidFinish(n); }, KXScriptControllerDidFinishNotification,
        controller.get());
    plat::Ref<plat::Object> sender(object);
    scripts->evaluateScriptWithSender(script_->javaScriptSource(), sender.get());
    // A controller that ran nothing without a word (its bridge could not load) leaves the run
    // open: it ends here.
    if (controller_) finishRun();
}

void KXRunScriptAction::scriptDidStart(const plat::Notification&) { ++running_; }

void KXRunScriptAction::scriptDidFinish(const plat::Notification&)
{
    if (!controller_) return;
    // Scripts nest: a script that starts another takes the count to 1 and 2, the inner finish
    // brings it to 1 and the outer to 0, which ends the run.
    if (--running_ > 0) return;
    plat::Ref<KXRunScriptAction> keep(this);
    finishRun();
}

void KXRunScriptAction::finishRun()
{
    // Observers and state are cleared before the finish is reported, so that code answering the
    // report can start the action again without being taken for a nested start.
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    controller_ = nullptr;
    running_ = 0;
    notifyDidFinish();
}

void KXRunScriptAction::showInvalidScriptAlert()
{
    plat::Ref<KXRunScriptAction> keep(this);
    auto alert = plat::make<KXAlert>();
    alert->setAlertStyle(KXAlert::ApplicationIconStyle);
    alert->setMessageText(KXAlertsText("Java Script Alert"));
    alert->setInformativeText(KXAlertsText("It is impossible to run script. It contains syntax errors or refers to "
                                           "deleted stack objects. Open it in script editor for further details."));
    alert->addButtonWithTitle(KXAlertsText("OK"));
    plat::Ref<KXActionExecutionContext> context = context_;
    if (!context) {
        // Outside a run there is no window to show it on but the application's.
        alert->runModal();
        // No run is open in this case, so no finish is reported.
        return;
    }
    context->displayAlert(alert.get(), [keep](int) {
        // context_ doubles as the mark of an open run: the first answer clears it, and a second
        // one finds it null and does not report the finish again.
        if (!keep->context_) return;
        keep->context_ = nullptr;
        keep->notifyDidFinish();
    });
}

std::vector<std::string> KXRunScriptAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXScriptAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { "_script" });
    return keys;
}
