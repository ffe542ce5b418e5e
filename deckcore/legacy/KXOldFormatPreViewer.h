// The card pass of an import: lists the cards of the old stack, their IDs and the card whose
// group each joins, in file order, into the import's card list, before any card is made.
#pragma once

#include "deckcore/legacy/KXOldFormatDocument.h"

class KXOldFormatPreViewer : public KXOldFormatDispatchingDelegate<KXOldFormatPreViewer> {
public:
    static const KXOldFormatHandlers<KXOldFormatPreViewer>& handlers();

    KXOldFormatPreViewer(KXOldFormatCardList& cards, KXOldFormatCardsById& cardsById)
        : cards_(cards)
        , cardsById_(cardsById)
    {
    }
    unsigned answeredReports() const override { return StartReport | SimpleValueReport; }

    KXOldFormatCardList& cards() { return cards_; }
    KXOldFormatCardsById& cardsById() { return cardsById_; }
    KXOldFormatCard* currentCard() const { return currentCard_.get(); }

    void processFirstParentAppearance_cardHeader(const KXOldFormatHandlerCall& call);
    void processBy_cardHeader_ID(const KXOldFormatHandlerCall& call);
    void processBy_cardHeader_master(const KXOldFormatHandlerCall& call);

private:
    KXOldFormatCardList& cards_;
    KXOldFormatCardsById& cardsById_;
    plat::Ref<KXOldFormatCard> currentCard_;
};
