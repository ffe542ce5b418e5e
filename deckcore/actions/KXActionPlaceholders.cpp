#include "deckcore/actions/KXActionPlaceholders.h"

#include "deckcore/actions/KXActor.h"

QUOR_DEFINE_PROTOCOL(KXGoogleEarthActionAttributes, "KXGoogleEarthActionAttributes")
QUOR_DEFINE_PROTOCOL(KXOpenLocationActionAttributes, "KXOpenLocationActionAttributes")

#define KX_DEFINE_PLACEHOLDER(Name) QUOR_DEFINE_CLASS(Name, #Name)
#define KX_DEFINE_MERGEABLE_PLACEHOLDER(Name)                                                                          \
    QUOR_DEFINE_CLASS(Name, #Name, [](plat::Class& c) { c.adopt(KXMergeableAction::protocol()); })

KX_DEFINE_PLACEHOLDER(KXScriptAction)
KX_DEFINE_PLACEHOLDER(KXRunScriptAction)
QUOR_DEFINE_CLASS(KXOpenLocationAction, "KXOpenLocationAction",
    [](plat::Class& c) { c.adopt(KXOpenLocationActionAttributes::protocol()); })

KX_DEFINE_PLACEHOLDER(KXArduinoSetupAction)
KX_DEFINE_PLACEHOLDER(KXQuitAction)
KX_DEFINE_PLACEHOLDER(KXQuitAnotherApplicationAction)
KX_DEFINE_PLACEHOLDER(KXRunAppleScriptAction)
KX_DEFINE_PLACEHOLDER(KXRunCommandAction)
KX_DEFINE_PLACEHOLDER(KXSetCursorPositionAction)
KX_DEFINE_PLACEHOLDER(KXSetVolumeAction)
KX_DEFINE_PLACEHOLDER(KXShowHideCursorAction)
KX_DEFINE_PLACEHOLDER(KXShowInFinderAction)

KX_DEFINE_MERGEABLE_PLACEHOLDER(KXArduinoWatcherAction)

QUOR_DEFINE_CLASS(KXUnknownAction, "KXUnknownAction")

QUOR_DEFINE_CLASS(KXGoogleEarthAction, "KXGoogleEarthAction",
    [](plat::Class& c) { c.adopt(KXGoogleEarthActionAttributes::protocol()); })

namespace {

// A stored flag as a stored stack may hold it: a boolean, a number or a text ("YES", "1").
bool storedFlag(const plat::Value& value)
{
    if (!value.isString()) return value.isNumber() && value.asBool();
    const std::string& text = value.asString();
    return text == "YES" || text == "yes" || text == "true" || value.asInt() != 0;
}

} // namespace

bool KXOpenLocationAction::quitAfterLaunch() const { return storedFlag(storedValueKeptAsRead("quitAfterLaunch")); }

bool KXGoogleEarthAction::quitAfterLaunch() const { return storedFlag(storedValueKeptAsRead("quitAfterLaunch")); }

plat::Ref<KXUnknownAction> KXUnknownAction::actionWithStoredDictionary(const plat::Value& stored)
{
    if (!stored.isDictionary()) return nullptr;
    auto action = plat::make<KXUnknownAction>();
    action->storedClassName_ = stored[EXClassNameKey].asString();
    if (action->storedClassName_.empty()) action->storedClassName_ = "KXAction";
    KXActor::Events events;
    for (const auto& [key, value] : stored.asDictionary()) {
        if (key == EXClassNameKey || key == EXCodingVersionKey || key == "_synchronous") continue;
        if (extraNormalizedKey(key) == "events") {
            // Both stored forms: event dictionaries, or the older type strings.
            if (value.isArray())
                for (const plat::Value& item : value.asArray()) {
                    const plat::Value& type = item.isDictionary() ? item["_eventType"] : item;
                    if (type.isString() && !type.asString().empty())
                        events.emplace_back(KXActionEvent::actionEventOfType(type.asString()));
                }
            continue;
        }
        action->setStoredValueKeptAsRead(value, extraNormalizedKey(key));
    }
    action->setEvents(std::move(events));
    return action;
}

plat::Ref<plat::Object> KXUnknownAction::copyObject() const
{
    plat::Ref<KXUnknownAction> copy = actionWithStoredDictionary(extraDictionaryRepresentation(this));
    if (copy) copy->setSynchronous(isSynchronous());
    return copy;
}
