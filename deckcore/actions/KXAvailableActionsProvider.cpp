/*
 * Works out which action types an object can be given by narrowing one fixed list in steps. The
 * actor check yields either the whole list or nullopt, the object's own refusals then thin it, and
 * an optional class filter keeps one type and its subclasses. Every step works on a copy and keeps
 * the order, so the shared list stays as it was built. Types travel as class names; in this code
 * only the class filter resolves them to runtime classes.
 */
#include "deckcore/actions/KXAvailableActionsProvider.h"

#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/model/KXUserObject.h"

QUOR_DEFINE_CLASS(KXAvailableActionsProvider, "KXAvailableActionsProvider")

namespace {

std::vector<std::string> ofType(const std::vector<std::string>& types, const std::string& type)
{
    // Both sides are looked up by name at run time. A candidate whose class is not registered is
    // dropped without a word, although it still shows in the unfiltered lists.
    const plat::Class* base = plat::Class::named(type);
    std::vector<std::string> found;
    // An unknown base matches nothing, not everything; the loop below dereferences it.
    if (!base) return found;
    for (const std::string& candidate : types)
        if (const plat::Class* cls = plat::Class::named(candidate); cls && cls->isSubclassOf(*base))
            found.push_back(candidate);
    return found;
}

} // namespace

KXAvailableActionsProvider* KXAvailableActionsProvider::sharedAvailableActionsProvider()
{
    // The reference is given up on purpose, so the provider is never destroyed, not even at exit.
    // Callers get a borrowed pointer.
    static KXAvailableActionsProvider* shared = plat::make<KXAvailableActionsProvider>().leak();
    return shared;
}

const std::vector<std::string>& KXAvailableActionsProvider::actionTypes()
{
    // The order here is the order callers see, since the filters only remove entries. A misspelled
    // name would not fail here; it would only vanish from the lists filtered by class.
    static const std::vector<std::string> types {
        "KXOtherCardAction",
        "KXNextCardAction",
        "KXPreviousCardAction",
        "KXBackAction",
        "KXGoToHomeStackAction",
        "KXGoToLastMarkedCardAction",
        "KXOpenStackAction",
        "KXPlaySoundAction",
        "KXPlayMovieAction",
        "KXPlayAnimationAction",
        "KXShowHideObjectAction",
        "KXGoToURLAction",
        "KXRunCommandAction",
        "KXOpenLocationAction",
        "KXArduinoSetupAction",
        "KXArduinoWatcherAction",
        "KXCardShufflerAction",
        "KXCompareTextAction",
        "KXGoogleEarthAction",
        "KXQuitAction",
        "KXTextToSpeechAction",
        "KXPauseAction",
        "KXAutoScrollAction",
        "KXMoveTextAction",
        "KXMoveToFrontAction",
        "KXPrintCardAction",
        "KXShowMessageAction",
        "KXMakeHomeStackAction",
        "KXRunAppleScriptAction",
        "KXSetCursorPositionAction",
        "KXShowHideCursorAction",
        "KXQuitAnotherApplicationAction",
        "KXSetVolumeAction",
        "KXSlideShowAction",
        "KXPictureShowAction",
        "KXMovieControllerAction",
        "KXAutoRecordAction",
        "KXSpeechRecognitionAction",
        "KXSequencerAction",
        "KXStarFieldAction",
        "KXKeyMapperAction",
        "KXClearChangeFlagAction",
        "KXSaveNowAction",
        "KXGhostWriterAction",
        "KXButtonScannerAction",
        "KXTestingFunctionsAction",
        "KXScrollCardAction",
        "KXButtonListerAction",
        "KXButtonStepperAction",
        "KXShowInFinderAction",
        "KXRestoreStackAction",
        "KXReadWriteTextAction",
    };
    return types;
}

std::optional<std::vector<std::string>> KXAvailableActionsProvider::allActionsForObject(plat::Object* object) const
{
    // Nullopt says the object takes no actions at all. An empty list, which only the later
    // narrowing can give, says it takes actions but refuses every type.
    if (!object || !object->queryQuorInterface(KXActor::protocol())) return std::nullopt;
    return actionTypes();
}

std::optional<std::vector<std::string>> KXAvailableActionsProvider::availableActionsForObjectForEvent(
    plat::Object* object, const KXActionEvent* event) const
{
    std::optional<std::vector<std::string>> types = allActionsForObject(object);
    auto* user = plat::objectCast<KXUserObject>(object);
    // An actor that is no KXUserObject has no say in the matter and gets the full list.
    if (!types || !user) return types;
    // The objects name events by their type; no event asks about none in particular.
    const std::string eventType = event ? event->eventType() : std::string();
    std::erase_if(*types, [&](const std::string& type) { return !user->supportsActionTypeForEvent(type, eventType); });
    return types;
}

bool KXAvailableActionsProvider::canActionOfTypeBeAppliedToObject(const std::string& type, plat::Object* object) const
{
    // Asks about the whole list, not just this type, so a type that is not offered gives false
    // even if the object would accept it. An object without an actor gives false too.
    std::optional<std::vector<std::string>> types = availableActionsForObjectForEvent(object, nullptr);
    return types && std::find(types->begin(), types->end(), type) != types->end();
}

std::vector<std::string> KXAvailableActionsProvider::allActionsOfTypeForObject(
    const std::string& type, plat::Object* object) const
{
    std::optional<std::vector<std::string>> types = allActionsForObject(object);
    // Nullopt becomes an empty list here, so the caller cannot tell an object without an actor
    // from one with no matching type.
    return types ? ofType(*types, type) : std::vector<std::string> {};
}

std::vector<std::string> KXAvailableActionsProvider::availableActionsOfTypeForObjectForEvent(
    const std::string& type, plat::Object* object, const KXActionEvent* event) const
{
    std::optional<std::vector<std::string>> types = availableActionsForObjectForEvent(object, event);
    return types ? ofType(*types, type) : std::vector<std::string> {};
}

plat::Ref<KXAction> KXAvailableActionsProvider::createDefaultActionOfType(const std::string& type) const
{
    return KXAction::actionOfType(type);
}
