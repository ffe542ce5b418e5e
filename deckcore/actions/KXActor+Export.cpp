/*
 * Makes the web-export form of the actions that run with one event, in list order: the context is
 * asked once for its document type, each action is checked against that type, and the ones that
 * pass make their dictionaries.
 */
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/node/KXHTML5ExportSupport.h"
#include "platform/runtime/AutoreleasePool.h"

QUOR_DEFINE_PROTOCOL(KXHTML5ExportContext, "KXHTML5ExportContext", &KXExportContext::protocol())

namespace {

std::string documentTypeOf(plat::Object* context)
{
    auto* export_ = plat::query<KXHTML5ExportContext>(context);
    return export_ ? export_->documentType() : std::string();
}

} // namespace

plat::Array KXActor::actionsHTML5RepresentationForEventInContext(const KXActionEvent* event, plat::Object* context)
{
    plat::Array representations;
    const std::string documentType = documentTypeOf(context);
    for (const auto& action : quorActionsForEvent(event)) {
        // One pool per action: an export of a large stack makes many temporary objects.
        plat::AutoreleasePool pool;
        if (!action->canBeExportedToHTML5DocumentType(documentType)) continue;
        plat::Value representation = action->HTML5DictionaryRepresentationInContext(context);
        // A null representation leaves the action out, so the result can be shorter than the list
        // of exportable actions.
        if (!representation.isNull()) representations.push_back(std::move(representation));
    }
    return representations;
}
