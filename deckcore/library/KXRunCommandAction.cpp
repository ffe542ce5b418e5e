/*
 * Runs one of three application commands, picked by a stored number, and shows a modal alert when
 * the command cannot run. startInContext puts the work off with a zero-delay perform of
 * startAfterClosingCurrentUndoGroup, which reads type_ at that later moment, asks the document
 * controller for leave and then reports the finish. The number comes from the stored key, the
 * exchange element or the setter; both readers go through commandOf and then the setter, so their
 * changes take the same undoable path. Whether the number names a known command is decided when it
 * runs, not when it is set.
 */
#include "deckcore/library/KXRunCommandAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionSettingChange.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/Thread.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Application.h"
#include "platform/ui/DocumentController.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

QUOR_DEFINE_PROTOCOL(KXRunCommandDocumentController, "KXRunCommandDocumentController")
QUOR_DEFINE_PROTOCOL(KXRunCommandActionTypeAttribute, "KXRunCommandActionTypeAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXRunCommandActionAttributes, "KXRunCommandActionAttributes", &KXRunCommandActionTypeAttribute::protocol())

namespace {

const plat::Sel& startSelector()
{
    // The text must equal the method name registered in configure, because the delayed perform
    // finds the method by it.
    static const plat::Sel selector("startAfterClosingCurrentUndoGroup");
    return selector;
}

// A whole 32-bit number from a stored value or an element's text.
std::optional<int32_t> commandOf(const plat::Value& value)
{
    // Stays NaN for a value that is neither number nor text, so the test at the end refuses it.
    double number = NAN;
    if (value.isNumber()) {
        number = value.asDouble();
    } else if (value.isString()) {
        const std::string& text = value.asString();
        char* end = nullptr;
        errno = 0;
        const long parsed = std::strtol(text.c_str(), &end, 10);
        // An end pointer still at the start means no digits were read; errno is set when the
        // number overflows a long. Text after the digits is accepted, so "2x" gives 2.
        if (end == text.c_str() || errno) return std::nullopt;
        number = double(parsed);
    }
    // The range is tested before the cast, because converting an out-of-range double to int32_t is
    // undefined. 3000000000 is refused here, while 1.7 passes and is cut to 1.
    if (!std::isfinite(number) || number < INT32_MIN || number > INT32_MAX) return std::nullopt;
    return int32_t(number);
}

} // namespace

struct KXRunCommandActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXRunCommandAction;
        c.adopt(KXRunCommandActionAttributes::protocol());
        c.method("startAfterClosingCurrentUndoGroup", &A::startAfterClosingCurrentUndoGroup);
        c.key<A>(
            "runCommandActionType", [](const A& a) { return plat::Value(int64_t(a.type_)); },
            [](A& a, const plat::Value& value) {
                // A null leaves the type as it stands, which for a new action is OpenDocument. An
                // unreadable value does the same, with a log line.
                if (value.isNull()) return;
                if (std::optional<int32_t> type = commandOf(value))
                    a.setRunCommandActionType(*type);
                else
                    plat::logFormat("A run-command action's command %@ is no number: it opens documents.",
                        { value.description().substr(0, 40) });
            });
    }
};

QUOR_DEFINE_CLASS(KXRunCommandAction, "KXRunCommandAction", &KXRunCommandActionStoring::configure)

void KXRunCommandAction::setRunCommandActionType(int32_t type)
{
    if (type == type_) return;
    // The undo closure holds this reference and the old number, so the action lives as long as the
    // closure does. Undoing calls this same setter with the old number.
    plat::Ref<KXRunCommandAction> keep(this);
    KXChangeActionSetting(
        this, "Set Run Command Action Type", [keep, old = type_] { keep->setRunCommandActionType(old); },
        { &KXRunCommandActionTypeAttribute::protocol() }, [&] { type_ = type; });
}

bool KXRunCommandAction::canRunInContext(KXActionExecutionContext* context)
{
    // A null context does not forbid the run.
    return !(context && context->isInQuorCastingMode());
}

void KXRunCommandAction::startInContext(KXActionExecutionContext*)
{
    plat::Thread::performAfterDelay(this, startSelector(), {}, 0);
}

void KXRunCommandAction::startAfterClosingCurrentUndoGroup()
{
    // Modal panels, alerts and the finish notice can run code that lets go of the action; this
    // reference keeps it alive until the method returns.
    plat::Ref<KXRunCommandAction> keep(this);
    plat::Ref<plat::DocumentController> shared(plat::DocumentController::sharedDocumentController());
    // Null when the document controller does not adopt the protocol. The cases test it before
    // asking for leave, so that program gets the refusal alert.
    auto* controller = plat::query<KXRunCommandDocumentController>(shared.get());
    switch (type_) {
    case NewDocument:
        if (controller && controller->allowNewDocument())
            shared->openUntitledDocumentAndDisplay(true, nullptr);
        else
            refuseCommandNamed(KXAlertsText("New Document"));
        break;
    case OpenDocument:
        if (controller && controller->allowOpenDocument()) {
            std::vector<std::string> paths = controller->URLsFromRunningOpenPanel();
            // With one document at a time, three chosen files are cut to the first. A cancelled
            // panel gives no paths: nothing opens and the run still finishes.
            if (!controller->isMultiDocument() && paths.size() > 1) paths.resize(1);
            for (const std::string& path : paths) shared->openDocumentWithContentsOfURL(path, true, nullptr);
        } else {
            refuseCommandNamed(KXAlertsText("Open Document"));
        }
        break;
    case ProvideFeedback:
        // The command is the application's, found along its responder chain.
        if (controller && controller->allowProvideQuorvaneFeedback())
            plat::Application::shared()->sendAction("provideQuorvaneFeedback:", nullptr, nullptr);
        else
            refuseCommandNamed({});
        break;
    // The setter takes any 32-bit number, so a stored 7 arrives here and is refused.
    default:
        refuseCommandNamed({});
        break;
    }
    // Reached from all the cases, refusals included, and after the modal alert has been dismissed.
    notifyDidFinish();
}

void KXRunCommandAction::refuseCommandNamed(const std::string& name)
{
    auto alert = plat::make<KXAlert>();
    alert->setAlertStyle(KXAlert::ApplicationIconStyle);
    // A command without a name of its own is named by the action.
    const std::string shown = name.empty() ? KXAlertsText("Run Command") : name;
    alert->setMessageText(plat::format(KXAlertsText("Cannot run the action"), { plat::Value(shown) }));
    alert->setInformativeText(KXAlertsText("This functionality is supported only in Quorvane 5."));
    alert->addButtonWithTitle(KXAlertsText("OK"));
    alert->runModal();
}

KXXMLElement KXRunCommandAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    KXXMLElement element = KXNBAAction::XMLElementRepresentationInContext(context);
    element.setAttribute("openStackType", plat::format("%d", { int64_t(type_) }));
    return element;
}

void KXRunCommandAction::importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context)
{
    KXNBAAction::importFromXMLElementRepresentationInContext(element, context);
    const std::string* text = element.attribute("openStackType");
    // A missing attribute gives 0, NewDocument, and not the 1 a new action starts with. Text
    // without digits ends as 0 too, but is logged.
    std::optional<int32_t> type = text ? commandOf(plat::Value(*text)) : std::optional<int32_t>(0);
    if (!type) {
        plat::logFormat(
            "An actOpenStack element's openStackType \"%@\" is no number: read as 0.", { text->substr(0, 40) });
        type = 0;
    }
    setRunCommandActionType(*type);
}

std::vector<std::string> KXRunCommandAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys, { "runCommandActionType" });
    return keys;
}
