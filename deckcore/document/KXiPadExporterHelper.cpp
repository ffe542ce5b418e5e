/*
 * Works out the package names from the model on demand: a card's number comes from a fresh walk of
 * its stack's children, so it changes when the cards are reordered. The MIME types come from a
 * table shared by the whole process.
 */
#include "deckcore/document/KXiPadExporterHelper.h"

#include "deckcore/model/KXCard.h"
#include "deckcore/util/system/DeckcoreID.h"

#include <cstdio>

std::string KXiPadExporterHelper::filenameForCard(KXCard* card)
{
    size_t index = 0;
    // Nodes that are not cards take no number: among the children card, other node, card, the
    // second card gets 1.
    if (KXNode* stack = card ? card->quorParent() : nullptr) {
        size_t position = 0;
        for (const plat::Ref<KXNode>& child : stack->quorChildren()) {
            if (child.get() == card) {
                index = position;
                break;
            }
            if (plat::objectCast<KXCard>(child.get())) ++position;
        }
    }
    return "card" + std::to_string(index) + ".xml";
}

std::optional<std::string> KXiPadExporterHelper::MIMETypeForExtension(const std::string& extension)
{
    // Loaded once and kept for the process, as the other tables of the core are.
    static const plat::Value* table = new plat::Value(DeckcoreID::extraDictionaryNamed("MIMETypesByExtension"));
    if (!table->isDictionary()) return std::nullopt;
    const plat::Value* type = table->asDictionary().find(extension);
    if (!type || !type->isString()) return std::nullopt;
    return type->asString();
}
