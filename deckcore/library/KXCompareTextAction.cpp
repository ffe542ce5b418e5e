/*
 * Compares the text of one text object with that of another, or with a fixed string, and runs the
 * click actions of one of two objects depending on the outcome. startInContext finds the objects
 * by UID in the stack, compare decides, and runClickActionsOf starts copies that RunningCopies
 * keeps alive after this action has finished. A missing object leads to an alert instead, and the
 * finish then waits for its answer. While stored keys load, a side table collects the answer UIDs
 * and the comparison name, and settle works out the fields from it after each key.
 */
#include "deckcore/library/KXCompareTextAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXLibraryActionMerges.h"
#include "deckcore/library/KXCardActionSupport.h"
#include "deckcore/model/KXSystemTextViewAttributes.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/runtime/Format.h"

#include <glib.h>
#include <map>
#include <memory>

QUOR_DEFINE_PROTOCOL(
    KXCompareTextActionResponseObjectAttribute, "KXCompareTextActionResponseObjectAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXCompareTextActionTextToMatchObjectAttribute, "KXCompareTextActionTextToMatchObjectAttribute",
    &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXCompareTextActionComparisonMatchObjectUIDAttribute,
    "KXCompareTextActionComparisonMatchObjectUIDAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXCompareTextActionComparisonMismatchObjectUIDAttribute,
    "KXCompareTextActionComparisonMismatchObjectUIDAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXCompareTextActionDefinedStringAttribute, "KXCompareTextActionDefinedStringAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXCompareTextActionComparisonSelectorAttribute, "KXCompareTextActionComparisonSelectorAttribute",
    &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXCompareTextActionCaseSensitiveComparisonAttribute,
    "KXCompareTextActionCaseSensitiveComparisonAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXCompareTextActionAttributes, "KXCompareTextActionAttributes",
    &KXCompareTextActionResponseObjectAttribute::protocol(), &KXCompareTextActionTextToMatchObjectAttribute::protocol(),
    &KXCompareTextActionComparisonMatchObjectUIDAttribute::protocol(),
    &KXCompareTextActionComparisonMismatchObjectUIDAttribute::protocol(),
    &KXCompareTextActionDefinedStringAttribute::protocol(), &KXCompareTextActionComparisonSelectorAttribute::protocol(),
    &KXCompareTextActionCaseSensitiveComparisonAttribute::protocol())

namespace {

// What the stored keys of one action gave, kept apart while the keys load in no fixed order: the
// UID strings win over the right and wrong answer UIDs, and a stored action without a comparison
// name is an equality test. Settled again after each such key.
struct StoredAnswers {
    // Two levels of "none" matter here: an empty optional means the key has not been loaded, while
    // a filled one holding a null reference means it was loaded and named no object.
    std::optional<plat::Ref<KXUID>> right, wrong, matchString, mismatchString;
    std::optional<std::string> selectorName;
};

// The table is keyed by the action's address, so the destructor has to erase the entry. Otherwise
// a new action at the same address would start with the answers of the old one.
std::map<const KXCompareTextAction*, StoredAnswers>& storedAnswers()
{
    static std::map<const KXCompareTextAction*, StoredAnswers> answers;
    return answers;
}

// The texts in a form that compares: valid UTF-8, case-folded unless the case counts.
std::string comparable(const std::string& text, bool caseSensitive)
{
    // Stored or typed text may hold broken UTF-8, which g_utf8_casefold does not accept, so it is
    // repaired first. GLib returns new memory from both calls, and each result is freed here after
    // it has been copied.
    gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
    std::string result;
    if (caseSensitive)
        result = valid;
    else {
        // Folding goes further than lower case: "Straße" and "STRASSE" both become "strasse" and
        // so compare as equal.
        gchar* folded = g_utf8_casefold(valid, -1);
        result = folded;
        g_free(folded);
    }
    g_free(valid);
    return result;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Copies of click actions that still run, held until each posts its finish.
class RunningCopies {
public:
    // Must be called before the copy is started, because an action may finish inside its own start
    // and the notice would then be missed. A copy that never posts its finish stays held.
    static void hold(const plat::Ref<KXAction>& action)
    {
        auto& center = plat::NotificationCenter::defaultCenter();
        // The closure needs the token that addObserver returns only after the closure has been
        // made. Both therefore share a heap cell, which is filled in by the assignment below.
        auto token = std::make_shared<plat::NotificationCenter::Token>();
        held().emplace(action.get(), action);
        *token = center.addObserver(
            nullptr,
            [token](const plat::Notification& notice) {
                plat::NotificationCenter::defaultCenter().removeObserverToken(*token);
                auto it = held().find(notice.object());
                if (it == held().end()) return;
                // The reference is moved out before the entry is erased, so the action can be
                // destroyed only at the end of the closure, when the map is no longer being
                // changed.
                plat::Ref<KXAction> done = std::move(it->second);
                held().erase(it);
            },
            KXQuorActionDidFinishNotification, action.get());
    }

private:
    static std::multimap<const plat::Object*, plat::Ref<KXAction>>& held()
    {
        static std::multimap<const plat::Object*, plat::Ref<KXAction>> running;
        return running;
    }
};

} // namespace

struct KXCompareTextActionStoring {
    using A = KXCompareTextAction;

    // Runs after each loaded key and starts again from all that has been collected, so the result
    // does not depend on whether the strings or the UIDs came first. It writes the fields
    // directly, which records no undo step and announces nothing.
    static void settle(A& a)
    {
        const StoredAnswers& stored = storedAnswers()[&a];
        // One string key is enough to put both older keys out of use: with only the match string
        // loaded, a stored wrong answer UID is ignored and the mismatch object keeps its present
        // value.
        if (stored.matchString || stored.mismatchString) {
            if (stored.matchString) a.comparisonMatchObjectUID_ = *stored.matchString;
            if (stored.mismatchString) a.comparisonMismatchObjectUID_ = *stored.mismatchString;
        } else {
            if (stored.right) a.comparisonMatchObjectUID_ = *stored.right;
            if (stored.wrong) a.comparisonMismatchObjectUID_ = *stored.wrong;
        }
        // This may be a passing state: if the name is loaded later, its own key settles again and
        // replaces the equality test. A name that matches no selector leaves the comparison as it
        // stands.
        if (!stored.selectorName) {
            a.comparison_ = A::IsEqualTo;
            return;
        }
        const std::vector<std::string>& selectors = A::compareSelectors();
        for (size_t i = 0; i < selectors.size(); ++i)
            if (selectors[i] == *stored.selectorName + "options:") a.comparison_ = A::Comparison(i);
    }

    static void configure(plat::Class& c)
    {
        c.adopt(KXCompareTextActionAttributes::protocol());
        c.adopt(KXActionValidation::protocol());
        auto uidValue = [](KXUID* uid) { return uid ? plat::Value(plat::Ref<KXUID>(uid)) : plat::Value(); };
        c.key<A>(
            "responseObjectUID", [uidValue](const A& a) { return uidValue(a.responseObjectUID_.get()); },
            [](A& a, const plat::Value& value) {
                a.setResponseObjectUID(KXCardActionUIDOfStoredValue(value, "responseObjectUID").get());
                settle(a);
            });
        c.key<A>(
            "comparisonSelectorName", [](const A& a) { return plat::Value(a.comparisonSelectorName()); },
            [](A& a, const plat::Value& value) {
                if (auto name = KXCardActionStringOfStoredValue(value, "comparisonSelectorName")) {
                    storedAnswers()[&a].selectorName = *name;
                    a.setComparisonSelectorName(*name); // logs a name that is none of the seven
                    settle(a);
                }
            });
        // This key and "textToMatchObjectUID" fill the same field, as "comparisonString" and
        // "definedString" do, and the one loaded last wins. Both keys of a pair are written from
        // one field, so in a file stored by this class they agree and the order makes no
        // difference.
        c.key<A>(
            "comparisonObjectUID", [uidValue](const A& a) { return uidValue(a.textToMatchObjectUID_.get()); },
            [](A& a, const plat::Value& value) {
                a.textToMatchObjectUID_ = KXCardActionUIDOfStoredValue(value, "comparisonObjectUID");
                settle(a);
            });
        c.key<A>(
            "comparisonString", [](const A& a) { return plat::Value(a.definedString_); },
            [](A& a, const plat::Value& value) {
                if (auto text = KXCardActionStringOfStoredValue(value, "comparisonString")) a.definedString_ = *text;
                settle(a);
            });
        // Builds the four answer keys from a getter and a slot of the side table. The string form
        // writes the UID's text and the other form the UID object; on loading, either kind is
        // accepted for each. The setter keeps the key pointer itself, so callers must pass a
        // string that lives as long as the class, such as a literal.
        auto answerKey = [&c, uidValue](const char* key, KXUID* (A::*getter)() const,
                             std::optional<plat::Ref<KXUID>> StoredAnswers::*slot, bool isString) {
            c.key<A>(
                key,
                [getter, uidValue, isString](const A& a) {
                    KXUID* uid = (a.*getter)();
                    return isString ? plat::Value(KXCardActionUIDString(uid)) : uidValue(uid);
                },
                [key, slot](A& a, const plat::Value& value) {
                    // The slot is filled even when the value names no object. An action without a
                    // match object stores an empty string, and loading that clears the field and
                    // still takes precedence over the right answer UID.
                    storedAnswers()[&a].*slot = KXCardActionUIDOfStoredValue(value, key);
                    settle(a);
                });
        };
        answerKey("rightAnswerObjectUID", &A::rightAnswerObjectUID, &StoredAnswers::right, false);
        answerKey("wrongAnswerObjectUID", &A::wrongAnswerObjectUID, &StoredAnswers::wrong, false);
        answerKey("comparisonMatchObjectUIDString", &A::comparisonMatchObjectUID, &StoredAnswers::matchString, true);
        answerKey(
            "comparisonMismatchObjectUIDString", &A::comparisonMismatchObjectUID, &StoredAnswers::mismatchString, true);
        c.key<A>(
            "caseSensitiveComparison", [](const A& a) { return plat::Value(a.caseSensitive_); },
            [](A& a, const plat::Value& value) {
                if (auto flag = KXCardActionFlagOfStoredValue(value, "caseSensitiveComparison"))
                    a.setCaseSensitiveComparison(*flag);
                settle(a);
            });
        c.key<A>(
            "textToMatchObjectUID", [uidValue](const A& a) { return uidValue(a.textToMatchObjectUID_.get()); },
            [](A& a, const plat::Value& value) {
                a.setTextToMatchObjectUID(KXCardActionUIDOfStoredValue(value, "textToMatchObjectUID").get());
                settle(a);
            });
        c.key<A>(
            "definedString", [](const A& a) { return plat::Value(a.definedString_); },
            [](A& a, const plat::Value& value) {
                if (auto text = KXCardActionStringOfStoredValue(value, "definedString")) a.setDefinedString(*text);
                settle(a);
            });
    }
};

QUOR_DEFINE_CLASS(KXCompareTextAction, "KXCompareTextAction", &KXCompareTextActionStoring::configure)

KXCompareTextAction::~KXCompareTextAction() { storedAnswers().erase(this); }

// MARK: Comparisons

const std::vector<std::string>& KXCompareTextAction::compareSelectors()
{
    // The position in this list is the numeric value of the Comparison, since names are turned
    // into comparisons by their index. The names also go into stored files. Reordering or renaming
    // an entry would change what existing files mean.
    static const std::vector<std::string> selectors { "KXCompareTextAction_contains:options:",
        "KXCompareTextAction_isLessThan:options:", "KXCompareTextAction_isLessThanOrEqualTo:options:",
        "KXCompareTextAction_isEqualTo:options:", "KXCompareTextAction_isNotEqualTo:options:",
        "KXCompareTextAction_isGreaterThanOrEqualTo:options:", "KXCompareTextAction_isGreaterThan:options:" };
    return selectors;
}

// Gives -1, 0 or 1 in an order where numbers inside text count by value: "item 9" comes before
// "item 10", and "a007" equals "a7". Signs and points are ordinary characters, so "1.5" comes
// before "1.25", because 5 is less than 25.
int KXCompareTextAction::orderOf(const std::string& answer, const std::string& textToMatch, bool caseSensitive)
{
    const std::string a = comparable(answer, caseSensitive);
    const std::string b = comparable(textToMatch, caseSensitive);
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Runs of digits compare by their value: without leading zeros, the longer is larger,
            // else the first differing digit decides.
            size_t ie = i, je = j;
            while (ie < a.size() && isDigit(a[ie])) ++ie;
            while (je < b.size() && isDigit(b[je])) ++je;
            // Zeros are skipped only up to the last digit, so "000" keeps one zero and equals "0".
            // Lengths and digits are compared without converting to a number, so a run of any
            // length works without overflow.
            size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            if (ie - is != je - js) return ie - is < je - js ? -1 : 1;
            const int digits = a.compare(is, ie - is, b, js, je - js);
            if (digits != 0) return digits < 0 ? -1 : 1;
            // The two runs may differ in length although their values are equal, so each index
            // jumps past its own run: for "007" and "7" one moves by 3 and the other by 1.
            i = ie;
            j = je;
            continue;
        }
        // Characters compare by code point; UTF-8 bytes order as the code points do.
        const unsigned char ca = a[i], cb = b[j];
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // Up to here the texts were equal, so the one with something left over is the larger: "abc"
    // comes after "ab".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

bool KXCompareTextAction::compare(
    Comparison comparison, const std::string& answer, const std::string& textToMatch, bool caseSensitive)
{
    if (comparison == Contains) {
        // A search for an empty string would succeed in any answer, so an empty text to match
        // counts as not contained. This test is a plain text search without the number rule of
        // orderOf: "10" is found in "2100", but "a7" is not found in "a007".
        if (textToMatch.empty()) return false;
        const std::string needle = comparable(textToMatch, caseSensitive);
        return !needle.empty() && comparable(answer, caseSensitive).find(needle) != std::string::npos;
    }
    const int order = orderOf(answer, textToMatch, caseSensitive);
    switch (comparison) {
    case IsLessThan:
        return order < 0;
    case IsLessThanOrEqualTo:
        return order <= 0;
    case IsEqualTo:
        return order == 0;
    case IsNotEqualTo:
        return order != 0;
    case IsGreaterThanOrEqualTo:
        return order >= 0;
    case IsGreaterThan:
        return order > 0;
    // Reached only by a value outside the seven comparisons, as Contains has already returned
    // above.
    default:
        return false;
    }
}

// MARK: Attributes

#define KX_COMPARE_UID_SETTER(Setter, field, undoName, Attribute)                                                      \
    void KXCompareTextAction::Setter(KXUID* uid)                                                                       \
    {                                                                                                                  \
        if (KXCardActionSameUID(uid, field.get())) return;                                                             \
        plat::Ref<KXCompareTextAction> keep(this);                                                                     \
        KXChangeActionSetting(                                                                                         \
            this, undoName, [keep, old = field] { keep->Setter(old.get()); },                                          \
            { &KXActionValidationStatusAttribute::protocol(), &Attribute::protocol() }, [&] { field = uid; });         \
    }

// The four setters share one pattern. UIDs are compared by value, so setting an equal UID from
// another object changes nothing. Each also announces the validation status, because isValid
// depends on all four UIDs. The undo closure keeps both the action and the old UID alive.
KX_COMPARE_UID_SETTER(
    setResponseObjectUID, responseObjectUID_, "Set Answer Text Object", KXCompareTextActionResponseObjectAttribute)
KX_COMPARE_UID_SETTER(setTextToMatchObjectUID, textToMatchObjectUID_, "Set Matching Text Object",
    KXCompareTextActionTextToMatchObjectAttribute)
KX_COMPARE_UID_SETTER(setComparisonMatchObjectUID, comparisonMatchObjectUID_, "Set Right Answer Object",
    KXCompareTextActionComparisonMatchObjectUIDAttribute)
KX_COMPARE_UID_SETTER(setComparisonMismatchObjectUID, comparisonMismatchObjectUID_, "Set Wrong Answer Object",
    KXCompareTextActionComparisonMismatchObjectUIDAttribute)
#undef KX_COMPARE_UID_SETTER

void KXCompareTextAction::setDefinedString(std::string string)
{
    if (string == definedString_) return;
    plat::Ref<KXCompareTextAction> keep(this);
    KXChangeActionSetting(
        this, "Set Defined String", [keep, old = definedString_] { keep->setDefinedString(old); },
        { &KXActionValidationStatusAttribute::protocol(), &KXCompareTextActionDefinedStringAttribute::protocol() },
        [&] { definedString_ = std::move(string); });
}

// Values outside the seven are ignored, which keeps the field usable as an index into
// compareSelectors. The validation status is not announced, since isValid does not look at the
// comparison.
void KXCompareTextAction::setComparison(Comparison comparison)
{
    if (comparison == comparison_ || comparison < Contains || comparison > IsGreaterThan) return;
    plat::Ref<KXCompareTextAction> keep(this);
    KXChangeActionSetting(
        this, "Set Comparison Function", [keep, old = comparison_] { keep->setComparison(old); },
        { &KXCompareTextActionComparisonSelectorAttribute::protocol() }, [&] { comparison_ = comparison; });
}

void KXCompareTextAction::setCaseSensitiveComparison(bool flag)
{
    if (flag == caseSensitive_) return;
    plat::Ref<KXCompareTextAction> keep(this);
    KXChangeActionSetting(
        this, "Set Ignore Case", [keep, old = caseSensitive_] { keep->setCaseSensitiveComparison(old); },
        { &KXCompareTextActionCaseSensitiveComparisonAttribute::protocol() }, [&] { caseSensitive_ = flag; });
}

// The stored name is the selector without its last eight characters:
// "KXCompareTextAction_isEqualTo:options:" becomes "KXCompareTextAction_isEqualTo:".
// setComparisonSelectorName adds the ending back before it searches.
std::string KXCompareTextAction::comparisonSelectorName() const
{
    const std::string& full = comparisonSelector();
    return full.substr(0, full.size() - std::string_view("options:").size());
}

void KXCompareTextAction::setComparisonSelectorName(const std::string& name)
{
    const std::string full = name + "options:";
    const std::vector<std::string>& selectors = compareSelectors();
    for (size_t i = 0; i < selectors.size(); ++i)
        if (selectors[i] == full) {
            setComparison(Comparison(i));
            return;
        }
    plat::logFormat("An unknown comparison (%@) leaves the compare-text action's comparison as it is.", { name });
}

KXUID* KXCompareTextAction::rightAnswerObjectUID() const
{
    // Right means that the texts are equal. For the not-equal test a true comparison means they
    // differ, so the object for a failed comparison is then the right answer. For the other six
    // the match object is used as it is.
    return comparison_ == IsNotEqualTo ? comparisonMismatchObjectUID_.get() : comparisonMatchObjectUID_.get();
}

KXUID* KXCompareTextAction::wrongAnswerObjectUID() const
{
    return comparison_ == IsNotEqualTo ? comparisonMatchObjectUID_.get() : comparisonMismatchObjectUID_.get();
}

// MARK: Running

bool KXCompareTextAction::isValid() const
{
    // The lookup helper takes an action that is not const, hence the cast.
    auto* self = const_cast<KXCompareTextAction*>(this);
    if (!KXCardActionObjectInStack(self, responseObjectUID_.get())) return false;
    // An object to match that is gone is no obstacle as long as there is a fixed string to fall
    // back on.
    if (!KXCardActionObjectInStack(self, textToMatchObjectUID_.get()) && definedString_.empty()) return false;
    // An answer object may be left unset, but one that is set has to exist, and the last line asks
    // for at least one of the two. Only presence in the stack is tested here; whether the compared
    // objects are text views is found out in startInContext.
    if (comparisonMatchObjectUID_ && !KXCardActionObjectInStack(self, comparisonMatchObjectUID_.get())) return false;
    if (comparisonMismatchObjectUID_ && !KXCardActionObjectInStack(self, comparisonMismatchObjectUID_.get()))
        return false;
    return comparisonMatchObjectUID_ || comparisonMismatchObjectUID_;
}

void KXCompareTextAction::startInContext(KXActionExecutionContext* context)
{
    plat::Ref<KXCompareTextAction> keep(this);
    // An object counts only if it is a system text view and also offers its text. Any other kind
    // of object is treated like a missing one.
    auto textView = [this](KXUID* uid) {
        KXNode* object = KXCardActionObjectInStack(this, uid);
        return object && plat::query<KXSystemTextViewAttribute>(object) ? plat::query<KXTextViewTextAttribute>(object)
                                                                        : nullptr;
    };
    KXTextViewTextAttribute* response = textView(responseObjectUID_.get());
    KXTextViewTextAttribute* toMatch = textView(textToMatchObjectUID_.get());
    if (!response || (!toMatch && definedString_.empty())) {
        showMissingObjectsAlert(context);
        return;
    }
    // The object's text goes before the fixed string, even when that text is empty; the string is
    // used only when no text view was found.
    const std::string textToMatch = toMatch ? toMatch->quorPlainText() : definedString_;
    const bool result = compare(comparison_, response->quorPlainText(), textToMatch, caseSensitive_);
    KXUID* chosen = result ? comparisonMatchObjectUID_.get() : comparisonMismatchObjectUID_.get();
    // No object set for this outcome is a normal case and ends quietly. An object that is set but
    // no longer in the stack leads to the alert below.
    if (!chosen) {
        notifyDidFinish();
        return;
    }
    KXNode* object = KXCardActionObjectInStack(this, chosen);
    if (!object) {
        showMissingObjectsAlert(context);
        return;
    }
    // The click actions are started, not waited for: this action reports its finish right after,
    // while copies that take longer go on running.
    runClickActionsOf(object, context);
    notifyDidFinish();
}

void KXCompareTextAction::runClickActionsOf(plat::Object* object, KXActionExecutionContext* context)
{
    auto* actor = plat::query<KXActor>(object);
    if (!actor) return;
    // The stored actions never run themselves (a run may change an action, as a link's URL made
    // absolute): each runs as a copy, with the stored action's owner so that it finds its object,
    // card and stack. A sound belongs to the object that runs the comparison.
    for (const plat::Ref<KXAction>& stored : actor->quorActionsForEvent(KXActionEvent::click())) {
        plat::Ref<KXAction> copy = stored->copy();
        if (!copy) continue;
        copy->setOwner(stored->isKindOfType("KXPlaySoundAction") ? owner() : stored->owner());
        // The hold has to come before the start. The local reference ends with this turn of the
        // loop, and a copy that finishes within startInContext posts its notice before that call
        // returns.
        RunningCopies::hold(copy);
        copy->startInContext(context);
    }
}

plat::Ref<KXAlert> KXCompareTextAction::missingObjectsAlert() const
{
    auto alert = plat::make<KXAlert>();
    alert->setMessageText(KXAlertsText("KXCannotPerformActionAlertMessageText"));
    alert->setInformativeText(KXAlertsText("KXCannotPerformActionAlertInformativeText"));
    return alert;
}

void KXCompareTextAction::showMissingObjectsAlert(KXActionExecutionContext* context)
{
    // Without a context there is nowhere to show the alert, so the action just finishes; otherwise
    // whoever waits for it would be stuck.
    if (!context) {
        notifyDidFinish();
        return;
    }
    context->cancelIfPresentSequencerActionWithObject(quorObject());
    plat::Ref<KXCompareTextAction> keep(this);
    // The finish is sent only when the alert has been answered. The closure's reference keeps the
    // action alive until then, as startInContext has long returned.
    context->displayAlert(missingObjectsAlert().get(), [keep](int) { keep->notifyDidFinish(); });
}

// MARK: Storing, web form, merging

std::vector<std::string> KXCompareTextAction::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys,
        { "responseObjectUID", "comparisonSelectorName", "comparisonObjectUID", "comparisonString",
            "rightAnswerObjectUID", "wrongAnswerObjectUID", "comparisonMatchObjectUIDString",
            "comparisonMismatchObjectUIDString", "caseSensitiveComparison" });
    // These two keys repeat the values of "comparisonObjectUID" and "comparisonString" and are
    // written for the two equality tests only. The other five comparisons lose nothing, because
    // the first pair is always written.
    if (comparison_ == IsEqualTo || comparison_ == IsNotEqualTo)
        extraAppendKeys(keys, { "textToMatchObjectUID", "definedString" });
    return keys;
}

plat::Value KXCompareTextAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value representation = KXNBAAction::HTML5DictionaryRepresentationInContext(context);
    if (!representation.isDictionary()) return {};
    plat::Dictionary& dictionary = representation.mutableDictionary();
    dictionary.set("responseTextUID", KXCardActionUIDString(responseObjectUID_.get()));
    // Only one of the two keys is written, and a set UID decides it, whether or not the object
    // still exists.
    if (textToMatchObjectUID_)
        dictionary.set("textToMatchUID", textToMatchObjectUID_->stringValue());
    else
        dictionary.set("customText", definedString_);
    // These are the objects for a true and a false comparison, taken straight from the fields and
    // not from rightAnswerObjectUID, which swaps them for the not-equal test. "compareSelector"
    // carries the full name, with "options:" at its end.
    dictionary.set("rightAnswerUID", KXCardActionUIDString(comparisonMatchObjectUID_.get()));
    dictionary.set("wrongAnswerUID", KXCardActionUIDString(comparisonMismatchObjectUID_.get()));
    dictionary.set("compareSelector", comparisonSelector());
    dictionary.set("isCaseSensitiveComparison", caseSensitive_ ? "1" : "0");
    return representation;
}

plat::Ref<KXAction> KXCompareTextAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority, KXUID* imageObject) const
{
    // The UIDs are brought to canonical text so that they can be looked up by stringValue.
    const KXLibraryActionMerges::UIDSet gone = KXLibraryActionMerges::canonicalUIDs(replaced);
    auto goneOrUnset = [&gone](const KXUID* uid) { return !uid || gone.contains(uid->stringValue()); };
    // Null is returned only when nothing the action works with is left: the answer text object is
    // gone, both result objects and the object to match are gone or unset, and there is no fixed
    // string. If the answer text object is gone but the string is "yes", the base still makes a
    // copy.
    if (responseObjectUID_ && gone.contains(responseObjectUID_->stringValue())
        && goneOrUnset(comparisonMatchObjectUID_.get()) && goneOrUnset(comparisonMismatchObjectUID_.get())
        && goneOrUnset(textToMatchObjectUID_.get()) && definedString_.empty())
        return nullptr;
    return KXNBAAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(replaced, byPriority, imageObject);
}
