// Objects that need setting up when their card is about to be shown (movies, text views): the
// player asks every child of the card for this interface before it shows the card.
#pragma once

#include "platform/runtime/Protocol.h"

class KXCard;

class KXNodePrimarySetup {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXNodePrimarySetup() = default;
    virtual void performPrimarySetupOnCard(KXCard* card) = 0;
};
