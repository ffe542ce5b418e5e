// The model's exchange XML as text: the input is read as an XML document and, by the name of its
// root, imported into a new stack, a new card of a stack or a new object of the kind the element
// names on such a card; the object writes its element again, which is read into another new
// object and written once more. Reading may refuse the text, never crash or hang; what was read
// once is stable: the second writing equals the first (apart from the "uid" of actions, which
// every import gives out anew).
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXiPadExportContext.h"
#include "deckcore/model/KXiPadImportContext.h"
#include "deckcore/model/KXiPadImporterHelper.h"
#include "deckcore/util/coding/KXXMLElementText.h"
#include "fuzz/FuzzSupport.h"
#include "platform/runtime/AutoreleasePool.h"

#include <string_view>

namespace {

struct Scene {
    plat::Ref<KXDocument> document = plat::make<KXDocument>();
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    Scene()
    {
        if (!stack) fuzz::fail("no stack");
        stack->addChild(KXUserObject::defaultObject<KXCard>().get());
        stack->setSupport(document.get());
        document->setCardGroupController(stack->groupController());
        document->undoManager()->disableUndoRegistration();
    }
    KXCard* card() { return plat::objectCast<KXCard>(stack->quorChildAtIndex(0)); }
};

Scene& scene()
{
    static Scene* shared = new Scene;
    return *shared;
}

// Imports the element into a new object of its kind and answers the object's element; nothing
// for an element that names no kind.
std::optional<KXXMLElement> roundOf(const KXXMLElement& element)
{
    Scene& s = scene();
    auto importContext = plat::make<KXiPadImportContext>();
    importContext->setStack(s.stack.get());
    auto exportContext = plat::make<KXiPadExportContext>();
    exportContext->setDocument(s.document.get());

    plat::Ref<KXUserObject> object;
    KXNode* parent = nullptr;
    if (element.name == "stack") {
        object = KXUserObject::defaultObject<KXStack>();
    } else if (element.name == "card") {
        object = KXUserObject::defaultObject<KXCard>();
        parent = s.stack.get();
    } else {
        const std::string className = KXiPadImporterHelper::cardObjectClassNameForIPadObjectName(element.name);
        const plat::Class* cls = className.empty() ? nullptr : plat::Class::named(className);
        if (!cls) return std::nullopt;
        object = plat::objectCast<KXUserObject>(KXNode::rootNodeWithChildrenSupport(*cls, {}, nullptr));
        parent = s.card();
    }
    if (!object) return std::nullopt;
    if (parent) parent->addQuorChild(object.get());
    object->importFromXMLElementRepresentationInContext(element, importContext.get());
    KXXMLElement written = object->XMLElementRepresentationInContext(exportContext.get());
    if (parent) parent->removeQuorChild(object.get());
    return written;
}

// Actions (and what they hold, their transitions) get a new "uid" at every import, and pictures
// made during an export (a button's faces, a generic object's picture) are new media of each
// export.
void forgetFreshUIDs(KXXMLElement& element, bool inAction = false)
{
    inAction = inAction || std::string_view(element.name).starts_with("act");
    std::erase_if(
        element.attributes, [&](const auto& a) { return a.first == "refId" || (inAction && a.first == "uid"); });
    for (KXXMLElement& child : element.children) forgetFreshUIDs(child, inAction);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    plat::AutoreleasePool pool;
    std::optional<KXXMLElement> element
        = KXXMLElementFromText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!element) return 0;
    std::optional<KXXMLElement> first = roundOf(*element);
    if (!first) return 0;
    const std::string firstText = KXXMLTextFromElement(*first);
    std::optional<KXXMLElement> reread = KXXMLElementFromText(firstText);
    if (!reread) fuzz::fail("a written element is not readable: " + firstText);
    std::optional<KXXMLElement> second = roundOf(*reread);
    if (!second) fuzz::fail("a written element names no kind: " + firstText);
    forgetFreshUIDs(*first);
    forgetFreshUIDs(*second);
    const std::string a = KXXMLTextFromElement(*first), b = KXXMLTextFromElement(*second);
    if (a != b) fuzz::failTexts("the element changed on its second round", a, b);
    return 0;
}
