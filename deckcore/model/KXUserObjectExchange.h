// What the exchange XML of the model needs from the floors above it, and the table of element
// names.
//
// The element-name table: each kind registers the element it writes with its class name when the
// library loads (a namespace-scope initializer in the kind's floor); the import makes objects of
// the class an element names. The core registers "stack", "card" and the generic "objImage".
//
// The hooks: the actor and its actions live with the actions engine, hypertext links with the
// text floor, titles and enabled flags with the system controls, play-movie actions with movies,
// and the picture of an object with the render floor. Each floor fills its entries when the
// library loads; an entry left empty makes the model write and read nothing for that part.
#pragma once

#include "deckcore/util/coding/KXXMLElement.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Value.h"

#include <optional>
#include <string>

class KXUserObject;

void KXRegisterXMLElementClass(const std::string& elementName, const std::string& className);
// The class registered for an element name, or the empty string.
std::string KXClassNameForXMLElementName(const std::string& elementName);
// The element name registered for a class name, or the empty string.
std::string KXXMLElementNameForClassName(const std::string& className);

struct KXUserObjectExchangeHooks {
    // The "actor" element of an actor owner (a user object or a hypertext link), nothing when
    // the owner has no actor. `withArriveTimer` for cards and stacks.
    std::optional<KXXMLElement> (*actorElement)(plat::Object* owner, bool withArriveTimer, plat::Object* context)
        = nullptr;
    // Reads an "actor" element into the owner's actor: timers, then the actions.
    void (*importActor)(const KXXMLElement& actor, plat::Object* owner, plat::Object* context) = nullptr;
    // How many actions of the object's actor play live video (each a feature the tablet lacks).
    size_t (*liveVideoActionCount)(KXUserObject* object) = nullptr;
    // The "hypertextLinks" element (nothing when the object holds no links) and its reading.
    std::optional<KXXMLElement> (*hypertextLinksElement)(KXUserObject* object, plat::Object* context) = nullptr;
    void (*importHypertextLinks)(KXUserObject* object, const KXXMLElement& links, plat::Object* context) = nullptr;
    // The title of an object with a title, and its setting; nothing / false for other objects.
    std::optional<std::string> (*title)(KXUserObject* object) = nullptr;
    bool (*setTitle)(KXUserObject* object, const std::string& title) = nullptr;
    // The enabled flag of an object that has one, and its setting.
    std::optional<bool> (*enabled)(KXUserObject* object) = nullptr;
    bool (*setEnabled)(KXUserObject* object, bool enabled) = nullptr;
    // The object's picture for the tablet as PNG bytes, or nothing.
    std::optional<plat::Data> (*exportImagePNG)(KXUserObject* object) = nullptr;
};

KXUserObjectExchangeHooks& KXSharedUserObjectExchangeHooks();
