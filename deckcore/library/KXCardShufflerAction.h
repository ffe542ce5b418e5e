// The card shuffler action: puts the cards of a range of the stack in a random order. By default
// the new order is temporary (the stack's stored order stays and can be restored, and no undo
// step is recorded); with `shouldClearChanges` off each move is an ordinary, undoable order change.
//
// The range's ends are zero-based card indices, in either order, each clamped to the last card.
// The numbers come from the C library's `random`, seeded once per process (at the first shuffle)
// so that each launch shuffles differently; tests seed it themselves with `srandom` after that.
//
// Stored keys after the base's: "shouldClearChanges", "startingCardIndex", "endingCardIndex";
// exchange element "actCardShuffler"; web form with the same three keys. Finishes inside its start.
#pragma once

#include "deckcore/actions/KXAction.h"

#include <cstdint>
#include <utility>

class KXCardShufflerActionStartingCardIndexAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXCardShufflerActionEndingCardIndexAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXCardShufflerActionShouldClearChangesAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXCardShufflerActionAttributes : public virtual KXCardShufflerActionStartingCardIndexAttribute,
                                       public virtual KXCardShufflerActionEndingCardIndexAttribute,
                                       public virtual KXCardShufflerActionShouldClearChangesAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXCardShufflerAction : public KXNBAAction, public KXCardShufflerActionAttributes {
    QUOR_OBJECT(KXCardShufflerAction, KXNBAAction)
public:
    KXCardShufflerAction() = default;

    // Undoable (unnamed steps), announced; nothing when unchanged.
    uint32_t startingCardIndex() const { return startingCardIndex_; }
    void setStartingCardIndex(uint32_t index);
    uint32_t endingCardIndex() const { return endingCardIndex_; }
    void setEndingCardIndex(uint32_t index);
    bool shouldClearChanges() const { return shouldClearChanges_; }
    void setShouldClearChanges(bool flag);

    // The first index and the number of cards to shuffle ({0, 0} without a stack or cards).
    std::pair<uint32_t, uint32_t> rangeForRandom();
    void shuffleCards();
    // Seeds the C library's generator from the time and the process id, once per process (a
    // forked child seeds again).
    static void seedRandomGeneratorOnce();

    void startInContext(KXActionExecutionContext* context) override;

    bool supportedInIPad() const override { return true; }
    bool canBeStoredAsXMLElement() const override { return true; }
    const char* XMLElementName() const override { return "actCardShuffler"; }
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXCardShufflerAction() override = default;

private:
    friend struct KXCardShufflerActionStoring;
    uint32_t startingCardIndex_ = 0;
    uint32_t endingCardIndex_ = 0;
    bool shouldClearChanges_ = true;
};
