// The show/hide action: shows, hides or toggles chosen objects of its stack, each with its own
// show transition and hide transition, and ends when every transition it started has ended (at
// once, inside its start, when it started none).
//
// Each object is named by its UID and has an entry: "KXVisibilityAction" (1 show, 2 hide,
// 3 toggle; setting 0 removes the entry), and optionally "KXShowEffectSettings" and
// "KXHideEffectSettings", each {"KXShowHideTransitionName", "KXShowHideTransitionDuration"}.
// Entries keep the order in which their objects were first added.
//
// Running: an object already in the wanted state is left alone; the others are shown or hidden
// in the player at once and, when their entry names a transition with a duration, get that
// transition through their show/hide transition interface; the action hears each transition's
// end. An arrive action of the card being left while the player changes cards waits until that
// change has ended. Stopping cuts the running transitions, which ends the action once.
//
// Stored form: both the UID-text dictionary "UIDStringsToActionsMap" and the flat array
// "objectUIDsToActionsMapForSerialization" (the stored UID, then its entry, in turn), for the
// readers of either. Loading reads both, the array last so that it wins; only a build whose
// document version is above 434 reads the array alone. A "No Transition" setting read from the
// array gets the duration 0. Odd arrays, entries that are not dictionaries, UIDs that do not read
// and actions other than 1 to 3 are passed over with a log line.
//
// Flattening objects into a picture: the copy for the picture and the merge of later show/hide
// actions let the picture take over the show/hide of the objects it replaces (see
// KXShowHideObjectAction+Merging.cpp).
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXMergeableActions.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/util/coding/KXXMLElement.h"
#include "platform/foundation/NotificationCenter.h"

#include <optional>
#include <string>
#include <vector>

class KXMutableShowHideTransitionAttributes;
class KXTransition;
class KXUID;

inline constexpr const char* KXVisibilityActionKey = "KXVisibilityAction";
inline constexpr const char* KXShowEffectSettingsKey = "KXShowEffectSettings";
inline constexpr const char* KXHideEffectSettingsKey = "KXHideEffectSettings";
inline constexpr const char* KXShowHideTransitionNameKey = "KXShowHideTransitionName";
inline constexpr const char* KXShowHideTransitionDurationKey = "KXShowHideTransitionDuration";

enum KXVisibilityAction : int {
    KXNoVisibilityAction = 0,
    KXShowVisibilityAction = 1,
    KXHideVisibilityAction = 2,
    KXToggleVisibilityAction = 3
};

// The objects an action shows and hides (announced when its entries change).
class KXShowHideObjectsAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXShowHideObjectActionAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXShowHideObjectActionAttributes() = default;
    // Undoable "Set Change Object Visibility Action"; action 0 removes the object's entry, a null
    // settings dictionary removes that setting.
    virtual void addObjectUIDActionShowEffectSettingsHideEffectSettings(
        KXUID* uid, int action, const plat::Dictionary* show, const plat::Dictionary* hide)
        = 0;
};

class KXShowHideObjectAction : public KXToDoAction, public KXShowHideObjectActionAttributes, public KXMergeableAction {
    QUOR_OBJECT(KXShowHideObjectAction, KXToDoAction)
public:
    KXShowHideObjectAction() = default;

    // MARK: Entries
    struct Entry {
        plat::Ref<KXUID> uid;
        plat::Dictionary values;
    };
    const std::vector<Entry>& entries() const { return entries_; }
    int actionForObjectWithUID(const KXUID* uid) const;
    std::optional<plat::Dictionary> showEffectSettingsWithUID(const KXUID* uid) const;
    std::optional<plat::Dictionary> hideEffectSettingsWithUID(const KXUID* uid) const;
    std::vector<plat::Ref<KXUID>> objectsWithAction(int action) const;
    std::vector<plat::Ref<KXUID>> objectsToShow() const { return objectsWithAction(KXShowVisibilityAction); }
    std::vector<plat::Ref<KXUID>> objectsToHide() const { return objectsWithAction(KXHideVisibilityAction); }
    std::vector<plat::Ref<KXUID>> objectsToToggle() const { return objectsWithAction(KXToggleVisibilityAction); }
    void addObjectUIDActionShowEffectSettingsHideEffectSettings(
        KXUID* uid, int action, const plat::Dictionary* show, const plat::Dictionary* hide) override;
    // The card object with that UID anywhere in the action's stack, or null.
    KXNode* objectForUID(const KXUID* uid);

    // MARK: Running
    bool isValid() const override { return !entries_.empty(); }
    bool canBeStopped() const override { return true; }
    bool supportedInIPad() const override { return true; }
    void startInContext(KXActionExecutionContext* context) override;
    // Nothing while no transition runs; otherwise cuts them, which ends the action.
    void stop(plat::Object* sender) override;
    // The transitions started and not ended yet.
    int runningTransitionCount() const { return runningCount_; }

    // MARK: Storing
    plat::Value UIDStringsToActionsMap() const;
    void setUIDStringsToActionsMap(const plat::Value& map);
    plat::Value objectUIDsToActionsMapForSerialization() const;
    void setObjectUIDsToActionsMapForSerialization(const plat::Value& array);
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

    // MARK: Exchange XML and HTML5
    // The base's element named "actShowHideObject" with one "showHideObject" child per object
    // ("uid", "actionType", and a "transition" child with "showSettings" and "hideSettings", each
    // "name" and "duration" "%.3f"); the base's dictionary with the objects.
    const char* XMLElementName() const override { return "actShowHideObject"; }
    bool canBeStoredAsXMLElement() const override { return true; }
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    bool canBeExportedToHTML5DocumentType(const std::string&) override { return true; }
    bool hasUnsupportedHTML5FeaturesForDocumentType(const std::string&) override
    {
        return hasUnsupportedTransitionNames(nullptr);
    }
    // One line per transition name used that the web cannot play.
    plat::Value HTML5UnsupportedFeaturesForDocumentType(const std::string& documentType) override;
    void appendShowHideObjectsToXMLElement(KXXMLElement& element) const;
    // Every "showHideObject" child with a "uid" that reads; an "actionType" other than the three
    // names removes the object.
    void importShowHideObjectsFromXMLElement(const KXXMLElement& element);
    static std::string visibilityActionTypeToString(int action);
    static int visibilityActionTypeFromString(const std::string& text);
    // Null when the action is not valid; otherwise `base` with "type" "KXHideShowAction", "count"
    // (every entry) and "objects" (the entries with an action).
    std::optional<plat::Dictionary> HTML5DictionaryRepresentationWithBase(plat::Dictionary base) const;
    // Whether the transitions the entries use include names the web export cannot play; all of
    // them into `names` when given.
    bool hasUnsupportedTransitionNames(std::vector<std::string>* names) const;

    // MARK: Flattening into a picture
    plat::Ref<KXAction> copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority,
        KXUID* imageObject) const override;
    void mergeInShowHideObjectActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(KXShowHideObjectAction* other,
        const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority, KXUID* imageObject);
    void mergeInActionReplacingObjectUIDsSortedByPriorityWithImageObjectUID(KXAction* other,
        const std::vector<std::string>* replaced, const std::vector<std::string>& byPriority,
        KXUID* imageObject) override;

protected:
    ~KXShowHideObjectAction() override;

private:
    friend struct KXShowHideObjectActionStoring;

    Entry* entryFor(const KXUID* uid);
    const Entry* entryFor(const KXUID* uid) const;
    // Adds the entries of a stored form (no undo, no announcement).
    void loadEntry(KXUID* uid, const plat::Value& entry, bool fromArray);

    void startAction();
    // Lets the context go, then posts the finish.
    void finish();
    void navigationOperationStageDidChange();
    void showCardObject(KXNode* object);
    void hideCardObject(KXNode* object);
    // The object's transition interface when the entry has settings of that effect type (0 show,
    // 1 hide, -1 either), with the settings; a transition the object still plays is cut.
    KXMutableShowHideTransitionAttributes* copyShowHideTransitionAttributesForObject(
        KXNode* object, int effectType, std::optional<plat::Dictionary>* settings);
    void runShowHideTransitionForObject(KXNode* object, KXMutableShowHideTransitionAttributes* attributes,
        const std::optional<plat::Dictionary>& settings);
    void transitionDidFinish(KXNode* object);
    void stopShowHideTransitionForObject(KXNode* object);
    void stopWaitingForNavigation();

    std::vector<Entry> entries_;
    int runningCount_ = 0;
    plat::Ref<KXActionExecutionContext> context_;
    plat::Ref<KXNavigationOperation> navigationOperation_;
    plat::NotificationCenter::Token navigationObservation_ = 0;
    // Kept while transitions run, so that the action lives to hear their ends.
    plat::Ref<KXShowHideObjectAction> keptWhileRunning_;
    // One observer per object whose transition runs.
    std::vector<std::pair<plat::Ref<KXNode>, plat::Ref<KXAttributeCallbackObserver>>> transitionObservers_;
};
