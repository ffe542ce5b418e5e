/*
 * Answers the parser's reports by name: the first sight of a card header opens a new card, and the
 * ID and master reports that follow fill in that same card. The list and the ID map belong to the
 * caller.
 */
#include "deckcore/legacy/KXOldFormatPreViewer.h"

const KXOldFormatHandlers<KXOldFormatPreViewer>& KXOldFormatPreViewer::handlers()
{
    using C = KXOldFormatPreViewer;
    static const KXOldFormatHandlers<C> table {
        { "processFirstParentAppearance_cardHeader_WithParser:value:forName:parameters:",
            &C::processFirstParentAppearance_cardHeader },
        { "processBy_cardHeader_ID_WithParser:value:parameters:", &C::processBy_cardHeader_ID },
        { "processBy_cardHeader_master_WithParser:value:parameters:", &C::processBy_cardHeader_master },
    };
    return table;
}

void KXOldFormatPreViewer::processFirstParentAppearance_cardHeader(const KXOldFormatHandlerCall&)
{
    currentCard_ = plat::make<KXOldFormatCard>();
    // Taken before the push, so the first card gets index 0.
    currentCard_->setIndex(int32_t(cards_.size()));
    cards_.push_back(currentCard_);
}

void KXOldFormatPreViewer::processBy_cardHeader_ID(const KXOldFormatHandlerCall& call)
{
    if (!currentCard_ || !call.value.isNumber()) return;
    currentCard_->setCardId(int32_t(call.value.asInt()));
    // A repeated ID replaces the map's entry, while both cards stay in the list.
    cardsById_[currentCard_->cardId()] = currentCard_;
}

void KXOldFormatPreViewer::processBy_cardHeader_master(const KXOldFormatHandlerCall& call)
{
    if (!currentCard_ || !call.value.isNumber()) return;
    currentCard_->setMaster(int32_t(call.value.asInt()));
}
