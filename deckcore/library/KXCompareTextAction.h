// The compare-text action checks an answer: it compares the text of a text view of the stack (the
// answer typed) with the text of another text view or with a string it stores, by one of seven
// comparisons, and then runs the click actions of the object for a true comparison (the
// right-answer object) or of the object for a false one (the wrong-answer object).
//
// Comparisons order the two texts as the platform's numeric search does (runs of digits compare by
// their value, so "9" orders before "10"), ignoring case unless the comparison is case-sensitive;
// containment uses the same options, and an empty text to match is never contained.
//
// The chosen object's click actions start one after the other, each a copy of the stored action
// with the stored action's owner (so the stored actions never change, as a queue runs copies); a
// play-sound action's copy belongs to the object that runs the comparison. The copies are held
// until they finish; the comparison finishes at once, without waiting for them. A missing object
// cancels a sequencer that runs the action's object and shows "Cannot perform action"; the action
// finishes when that alert ends.
//
// Stored keys after the base's: "responseObjectUID", "comparisonSelectorName",
// "comparisonObjectUID", "comparisonString", "rightAnswerObjectUID", "wrongAnswerObjectUID",
// "comparisonMatchObjectUIDString", "comparisonMismatchObjectUIDString",
// "caseSensitiveComparison", and for the equality tests "textToMatchObjectUID" and
// "definedString". A stored action without "comparisonSelectorName" is an equality test. No
// exchange element; a web form for every document type.
#pragma once

#include "deckcore/actions/KXAction.h"

#include <cstdint>
#include <string>

class KXAlert;
class KXUID;

class KXCompareTextActionResponseObjectAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXCompareTextActionTextToMatchObjectAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXCompareTextActionComparisonMatchObjectUIDAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXCompareTextActionComparisonMismatchObjectUIDAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXCompareTextActionDefinedStringAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXCompareTextActionComparisonSelectorAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXCompareTextActionCaseSensitiveComparisonAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXCompareTextActionAttributes : public virtual KXCompareTextActionResponseObjectAttribute,
                                      public virtual KXCompareTextActionTextToMatchObjectAttribute,
                                      public virtual KXCompareTextActionComparisonMatchObjectUIDAttribute,
                                      public virtual KXCompareTextActionComparisonMismatchObjectUIDAttribute,
                                      public virtual KXCompareTextActionDefinedStringAttribute,
                                      public virtual KXCompareTextActionComparisonSelectorAttribute,
                                      public virtual KXCompareTextActionCaseSensitiveComparisonAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXCompareTextAction : public KXNBAAction, public KXCompareTextActionAttributes {
    QUOR_OBJECT(KXCompareTextAction, KXNBAAction)
public:
    // The seven comparisons, in the order of `compareSelectors`.
    enum Comparison : int32_t {
        Contains = 0,
        IsLessThan,
        IsLessThanOrEqualTo,
        IsEqualTo,
        IsNotEqualTo,
        IsGreaterThanOrEqualTo,
        IsGreaterThan
    };
    // The operation names ("KXCompareTextAction_contains:options:" ...), by place.
    static const std::vector<std::string>& compareSelectors();
    // The comparison of `answer` with `textToMatch` (UTF-8), case-insensitive unless told.
    static bool compare(
        Comparison comparison, const std::string& answer, const std::string& textToMatch, bool caseSensitive);
    // −1, 0 or 1: the numeric ordering of the two texts.
    static int orderOf(const std::string& answer, const std::string& textToMatch, bool caseSensitive);

    KXCompareTextAction() = default;

    // MARK: Attributes (undoable, announced; nothing when unchanged)
    KXUID* responseObjectUID() const { return responseObjectUID_.get(); }
    void setResponseObjectUID(KXUID* uid);
    KXUID* textToMatchObjectUID() const { return textToMatchObjectUID_.get(); }
    void setTextToMatchObjectUID(KXUID* uid);
    const std::string& definedString() const { return definedString_; }
    void setDefinedString(std::string string);
    KXUID* comparisonMatchObjectUID() const { return comparisonMatchObjectUID_.get(); }
    void setComparisonMatchObjectUID(KXUID* uid);
    KXUID* comparisonMismatchObjectUID() const { return comparisonMismatchObjectUID_.get(); }
    void setComparisonMismatchObjectUID(KXUID* uid);
    Comparison comparison() const { return comparison_; }
    // The full operation name.
    const std::string& comparisonSelector() const { return compareSelectors()[comparison_]; }
    void setComparison(Comparison comparison);
    bool isCaseSensitiveComparison() const { return caseSensitive_; }
    void setCaseSensitiveComparison(bool flag);

    // The operation name without its trailing "options:"; setting a name that is not one of the
    // seven leaves the comparison as it is.
    std::string comparisonSelectorName() const;
    void setComparisonSelectorName(const std::string& name);
    // The object to run when the answer is right: the mismatch object for not-equal.
    KXUID* rightAnswerObjectUID() const;
    KXUID* wrongAnswerObjectUID() const;

    bool isValid() const override;
    bool isAbleToStartInInvalidState() const override { return true; }
    void startInContext(KXActionExecutionContext* context) override;
    // "Cannot perform action" with the default button.
    plat::Ref<KXAlert> missingObjectsAlert() const;

    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    plat::Ref<KXAction> copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority,
        KXUID* imageObject) const override;

protected:
    ~KXCompareTextAction() override;

private:
    friend struct KXCompareTextActionStoring;
    void runClickActionsOf(plat::Object* object, KXActionExecutionContext* context);
    void showMissingObjectsAlert(KXActionExecutionContext* context);

    plat::Ref<KXUID> responseObjectUID_;
    plat::Ref<KXUID> textToMatchObjectUID_;
    std::string definedString_;
    plat::Ref<KXUID> comparisonMatchObjectUID_;
    plat::Ref<KXUID> comparisonMismatchObjectUID_;
    Comparison comparison_ = Contains;
    bool caseSensitive_ = false;
};
