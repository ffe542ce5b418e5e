// Names of user objects: user-named or template-named, corrected, made unique, and the names
// scripts know objects by.
#include "deckcore/model/KXJavaScriptNamingStrategy.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/model/KXUserObjectDefaultAttributesProvider.h"
#include "deckcore/model/KXUserObjectNamingStrategy.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/AutoreleasePool.h"

std::string KXUserObject::quorName()
{
    KXUserObjectData* data = userObjectData();
    return data ? data->name() : std::string();
}

void KXUserObject::setName(const std::string& name)
{
    // The plain setter, used for loading: the name is neither corrected nor made unique, and there
    // is no undo step and no notification. Edits go through setQuorName.
    if (KXUserObjectData* data = userObjectData()) data->setName(name);
}

bool KXUserObject::isUsingTemplateName()
{
    KXUserObjectData* data = userObjectData();
    return data && data->usingTemplateName();
}

void KXUserObject::setUsingTemplateName(bool flag)
{
    if (KXUserObjectData* data = userObjectData()) data->setUsingTemplateName(flag);
}

void KXUserObject::setQuorName(const std::string& proposed)
{
    if (proposed == quorName()) return;
    plat::AutoreleasePool pool;
    plat::Ref<KXUserObject> keep(this);
    // Clearing the name, or typing the template itself, returns the object to its template, which
    // it then follows when the template changes.
    bool usingTemplate = true;
    std::string name;
    if (!proposed.empty()) {
        // The strategy may correct a proposal down to nothing, in which case the object goes back
        // to its template as if the name had been cleared.
        name = KXUserObjectNamingStrategy::defaultNamingStrategy()->acceptableObjectName(proposed);
        if (!name.empty() && name != preferredNameTemplate()) usingTemplate = false;
    }
    if (usingTemplate) name = preferredNameTemplate();
    // The name is made unique only after the comparison with the template. A template-named object
    // may thus carry a name that differs from its template because that one was taken, and only
    // the flag tells that it still follows it.
    setQuorNameUsingTemplateName(uniqueName(name), usingTemplate);
}

void KXUserObject::setQuorNameUsingTemplateName(const std::string& name, bool usingTemplateName)
{
    KXUserObjectData* data = userObjectData();
    if (!data) return;
    const std::string oldName = data->name();
    const bool oldFlag = data->usingTemplateName();
    // Both values count: the name can stay the same while the object changes between following its
    // template and having a name of its own.
    if (oldName == name && oldFlag == usingTemplateName) return;
    plat::Ref<KXUserObject> keep(this);
    if (plat::UndoManager* undo = undoManager()) {
        // Name and flag are restored together through this same method, so undoing registers the
        // step that redoes the change.
        undo->registerUndo(this, [this, oldName, oldFlag] { setQuorNameUsingTemplateName(oldName, oldFlag); });
        undo->setActionName(KXLocalizedUndoActionName("Change Name"));
    }
    const plat::Protocol& attribute = KXObjectNameAttribute::protocol();
    // Both values are written between the two notifications, so observers never see the new name
    // with the old flag.
    notifyChangeOfAttributeWithUserInfo(KXAttributeWillChange, &attribute);
    data->setName(name);
    data->setUsingTemplateName(usingTemplateName);
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &attribute);
}

std::string KXUserObject::defaultIdentifierTemplate()
{
    return KXUserObjectDefaultAttributesProvider::sharedInstance()->defaultIdentifierTemplateForUserObjectClassKey(
        isa(), nonLocalizedObjectKindKey());
}

std::string KXUserObject::preferredNameTemplate()
{
    KXUserObjectData* data = userObjectData();
    // The template is worked out once and kept in the node data; a change of its sources shows
    // only after userObjectNameBaseTemplateDidChange or resetQuorName has dropped the kept one.
    if (data && data->preferredNameTemplate()) return *data->preferredNameTemplate();
    std::string nameTemplate;
    // The first candidate with something left after correction wins. With the candidates "" and
    // "Title", the empty one is passed over and "Title" is taken, provided the strategy accepts
    // it; with no usable candidate the class's default identifier serves.
    for (const std::string& candidate : nameBaseTemplates()) {
        nameTemplate = KXUserObjectNamingStrategy::defaultNamingStrategy()->acceptableObjectName(candidate);
        if (!nameTemplate.empty()) break;
    }
    if (nameTemplate.empty()) nameTemplate = defaultIdentifierTemplate();
    if (data) data->setPreferredNameTemplate(nameTemplate);
    return nameTemplate;
}

void KXUserObject::userObjectNameBaseTemplateDidChange()
{
    // The kept template has to go before the name is set, or setQuorName would return to the old
    // one. An object with its own name keeps it and only loses the kept template.
    if (KXUserObjectData* data = userObjectData()) data->setPreferredNameTemplate(std::nullopt);
    if (isUsingTemplateName()) setQuorName({});
}

void KXUserObject::resetQuorName()
{
    if (isUsingTemplateName()) {
        if (KXUserObjectData* data = userObjectData()) data->setPreferredNameTemplate(std::nullopt);
        setQuorName({});
    } else {
        setQuorName(quorName());
    }
}

void KXUserObject::validateUniqueNames()
{
    plat::Ref<KXUserObject> keep(this);
    resetQuorName();
    // Children of other classes are passed over together with what lies below them.
    for (const auto& child : children())
        if (auto* object = plat::objectCast<KXUserObject>(child.get())) object->validateUniqueNames();
}

std::string KXUserObject::uniqueName(const std::string& name)
{
    KXUniqueNameGenerator* generator = uniqueNameGenerator();
    // The object itself is left out of the check, otherwise its present name would count as taken.
    // Without a generator the name comes back unchanged, duplicate or not.
    return generator ? generator->uniqueNameOmittingItemIdenticalTo(name, this) : name;
}

bool KXUserObject::needsOwnUniqueNameGenerator()
{
    // True for the topmost user object: one without a parent, or under a parent that does not
    // serve KXUserObjectSupport.
    return !quorParent() || !plat::query<KXUserObjectSupport>(quorParent());
}

KXUniqueNameGenerator* KXUserObject::ownUniqueNameGenerator()
{
    KXUserObjectData* data = userObjectData();
    if (!data) return nullptr;
    // The generator is made on first request and reads item names through the "quorName" selector,
    // so the runtime class must go on registering that method.
    if (!data->nameGenerator()) {
        auto generator = plat::make<KXUniqueNameGenerator>();
        // The data keeps the generator: the generator must not keep the data.
        generator->initWithDataSourceItemNameSelector(data, plat::Sel("quorName"));
        data->setNameGenerator(generator.get());
    }
    return data->nameGenerator();
}

KXNodeEnumerator KXUserObject::enumeratorForGenerator(plat::Object* generator)
{
    KXUserObjectData* data = userObjectData();
    // For its own generator the object offers the deep enumeration, so names are compared through
    // all levels below it and not just among its children.
    if (generator && data && generator == data->nameGenerator()) return quorDeepEnumerator();
    return KXConcreteVisualObjectProvider::enumeratorForGenerator(generator);
}

// Made from the identifier, so renaming the object leaves its script name unchanged, whereas the
// display name below follows the object's name.
std::string KXUserObject::quorScriptName() { return KXJavaScriptNamingStrategy::scriptValueForUID(UID()); }

std::string KXUserObject::quorScriptKind() { return KXScriptKindOfObject(this); }

std::string KXUserObject::quorScriptDisplayName()
{
    return KXJavaScriptNamingStrategy::defaultNamingStrategy()->mechanicNameForObjectName(quorName());
}

// MARK: Script kinds

std::string KXScriptKindOfClass(const plat::Class* cls)
{
    const plat::Value table = DeckcoreID::extraDictionaryNamed("ClassToScriptKind");
    if (!table.isDictionary()) return {};
    // The nearest class with a non-empty text in the table wins: a subclass without an entry takes
    // its superclass's kind, and an entry that is no text is passed over.
    for (; cls; cls = cls->superclass()) {
        const plat::Value kind = table[cls->name()];
        if (kind.isString() && !kind.asString().empty()) return kind.asString();
    }
    return {};
}

std::string KXScriptKindOfObject(const plat::Object* object)
{
    return object ? KXScriptKindOfClass(&object->isa()) : std::string();
}
