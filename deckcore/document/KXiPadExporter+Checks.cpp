// What the tablet cannot carry, found before the export, and the alerts that ask how to go on.
#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/document/KXiPadExporter.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXHypertextLinkContainerAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/movie/KXPlayMovieAction.h"
#include "deckcore/text/KXHypertextLink.h"
#include "deckcore/util/interface/KXAlert.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// Shared by the whole process and null until a maker is installed. It is read when an alert is
// made and again when that alert's bottom text is put together.
KXiPadExportListAlertMaker gListAlertMaker = nullptr;

// A text of the "Export" table: the program's, else the core's own, else the key.
std::string checksText(const std::string& key)
{
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(
        key, DeckcoreID::localizedStringFromTable(key, "Export"), "Export");
}

// The maker may answer null, and the plain alert is then built just as if no maker were installed.
plat::Ref<KXAlert> listAlert(const std::vector<std::string>& texts)
{
    if (gListAlertMaker)
        if (plat::Ref<KXAlert> alert = gListAlertMaker(texts)) return alert;
    // Without the shell's list alert the texts go under the informative text, one a line.
    auto alert = plat::make<KXAlert>();
    std::string lines;
    // The newline goes before each text but the first, so "A" and "B" give "A", a line break and
    // "B", with no blank line at either end.
    for (const std::string& text : texts) lines += (lines.empty() ? "" : "\n") + text;
    alert->setBottomInformativeText(lines);
    return alert;
}

// The stack, then every descendant depth first.
void forEachNode(KXNode* node, const std::function<void(KXNode*)>& visit)
{
    // The null check lets callers pass the stack of a missing document and simply visit nothing. A
    // visitor has no way to stop the walk, so one that has its answer must return early on each
    // later node.
    if (!node) return;
    visit(node);
    for (const plat::Ref<KXNode>& child : node->quorChildren()) forEachNode(child.get(), visit);
}

// The actors of a node in the order the checks take them: its hypertext links' (when it holds
// links), then its own.
std::vector<KXActor*> actorsOf(KXNode* node)
{
    // The pointers are borrowed from the node and its links, so the list is for immediate use and
    // must not outlive them.
    std::vector<KXActor*> actors;
    if (auto* container = plat::query<KXHypertextLinkContainerAttributes>(node))
        for (const plat::Ref<KXHypertextLink>& link : container->allLinks())
            if (link && link->actor()) actors.push_back(link->actor());
    if (auto* user = plat::objectCast<KXUserObject>(node))
        if (KXActor* actor = user->actor()) actors.push_back(actor);
    return actors;
}

// The search begins at the node itself, so a card answers itself. The answer is null when neither
// the node nor an ancestor is a card.
KXCard* cardOf(KXNode* node)
{
    for (KXNode* at = node; at; at = at->quorParent())
        if (auto* card = plat::objectCast<KXCard>(at)) return card;
    return nullptr;
}

// The place of a card among its stack's cards, counted from 0.
int cardIndex(KXCard* card)
{
    // A missing card or a card without a parent gives 0, the same answer as the first card, so
    // callers that must tell these apart test the card themselves.
    KXNode* stack = card ? card->quorParent() : nullptr;
    if (!stack) return 0;
    int index = 0;
    for (const plat::Ref<KXNode>& child : stack->quorChildren()) {
        if (child.get() == card) return index;
        // Only cards are counted, so other children do not shift the number: with children object,
        // card A, card B, the answer for B is 1.
        if (plat::objectCast<KXCard>(child.get())) ++index;
    }
    return 0;
}

std::string nameOf(KXNode* node)
{
    auto* user = plat::objectCast<KXUserObject>(node);
    return user ? user->quorName() : std::string();
}

std::string kindOf(KXNode* node)
{
    auto* user = plat::objectCast<KXUserObject>(node);
    return user ? user->quorKindDisplayName() : std::string();
}

// Cards and the stack have their own wording, so they are tested before the general case. Card
// numbers are shown from 1, so index 1 reads as 2; an object with no card above it shows 0, which
// no real card gets.
std::string describeHolder(KXNode* node, KXDocument* document)
{
    if (auto* card = plat::objectCast<KXCard>(node))
        return plat::format("%@ %d \"%@\"", { kindOf(card), cardIndex(card) + 1, nameOf(card) });
    if (plat::objectCast<KXStack>(node))
        return plat::format("%@ \"%@\"", { kindOf(node), document ? document->displayName() : std::string() });
    KXCard* card = cardOf(node);
    return plat::format(
        "%@ \"%@\" at %@ %d", { kindOf(node), nameOf(node), kindOf(card), card ? cardIndex(card) + 1 : 0 });
}

} // namespace

// Passing null brings back the plain alert.
void KXSetiPadExportListAlertMaker(KXiPadExportListAlertMaker maker) { gListAlertMaker = maker; }

// A null action counts as one that cannot be run, so the loops below test for null themselves
// before they ask; otherwise an empty entry would be reported as a problem.
bool KXiPadExporter::canRunAction(KXAction* action) const { return action && action->supportedInIPad(); }

std::vector<std::string> KXiPadExporter::actionsInDocumentThatCannotBeRunForObjects(
    KXDocument* document, std::vector<std::string>* objects)
{
    std::vector<std::string> names;
    KXStack* stack = document ? document->stack() : nullptr;
    forEachNode(stack, [&](KXNode* node) {
        for (KXActor* actor : actorsOf(node))
            for (const auto& action : actor->quorActions()) {
                // The null test must come first, since the name is read from the action just
                // below.
                if (!action || canRunAction(action.get())) continue;
                names.push_back("\"" + action->localizedName() + "\"");
                // Pushed together with the name, so entry i of both lists speaks of the same
                // action and the lists have equal length.
                if (objects) objects->push_back(describeHolder(node, document));
            }
    });
    return names;
}

bool KXiPadExporter::doesDocumentContainActionsThatCannotBeRun(KXDocument* document)
{
    KXStack* stack = document ? document->stack() : nullptr;
    bool found = false;
    forEachNode(stack, [&](KXNode* node) {
        // The walk itself cannot be cut short, so once a hit is known the remaining nodes are
        // passed over without gathering their actors.
        if (found) return;
        for (KXActor* actor : actorsOf(node))
            for (const auto& action : actor->quorActions())
                if (action && !canRunAction(action.get())) found = true;
    });
    return found;
}

bool KXiPadExporter::containsDocumentIPadUnsupportedActions(KXDocument* document, std::vector<std::string>* texts)
{
    std::vector<std::string> objects;
    const std::vector<std::string> names = actionsInDocumentThatCannotBeRunForObjects(document, &objects);
    if (names.empty()) return false;
    // With null `texts` only the yes or no answer is wanted. The texts are added after what the
    // caller already has there, unlike the feature check, which replaces the contents.
    if (texts && names.size() == objects.size()) {
        std::vector<std::string> distinct;
        // A linear search keeps the order of first appearance, which a sorted set would lose:
        // names A, B, A give one text for A and then one for B. The names already carry their
        // quotes.
        for (const std::string& name : names)
            if (std::find(distinct.begin(), distinct.end(), name) == distinct.end()) distinct.push_back(name);
        for (const std::string& name : distinct) texts->push_back(plat::format("Action %@", { name }));
    }
    return true;
}

bool KXiPadExporter::containsDocumentIPadUnsupportedFeatures(KXDocument* document, std::vector<std::string>* texts)
{
    KXStack* stack = document ? document->stack() : nullptr;
    bool found = false;
    std::vector<std::string> collected;
    forEachNode(stack, [&](KXNode* node) {
        auto* user = plat::objectCast<KXUserObject>(node);
        if (!user || !user->hasiPadUnsupportedFunctionality()) return;
        // Set before the descriptions are read, so an object without a description still makes the
        // answer true.
        found = true;
        for (const std::string& text :
            user->iPadUnsupportedFunctionalityDescription().value_or(std::vector<std::string>()))
            if (std::find(collected.begin(), collected.end(), text) == collected.end()) collected.push_back(text);
    });
    // This replaces whatever the vector held. A caller that gathers several kinds of problem in
    // one vector must therefore run this check first, or give it a vector of its own.
    if (texts && !collected.empty()) *texts = collected;
    return found;
}

bool KXiPadExporter::isStackHasMoreThanThreePlayMovieActionsPerCardInDocument(KXDocument* document)
{
    KXStack* stack = document ? document->stack() : nullptr;
    if (!stack) return false;
    // Counts only the node's own actor; the actions of hypertext links, which the action checks
    // above include, are not counted here.
    auto count = [](KXNode* node) {
        auto* user = plat::objectCast<KXUserObject>(node);
        KXActor* actor = user ? user->actor() : nullptr;
        if (!actor) return 0;
        int playing = 0;
        for (const auto& action : actor->quorActions())
            if (plat::query<KXPlayMovieActionAttributes>(action.get())) ++playing;
        return playing;
    };
    for (const plat::Ref<KXNode>& child : stack->quorChildren()) {
        auto* card = plat::objectCast<KXCard>(child.get());
        if (!card || !card->actor()) continue;
        int playing = count(card);
        for (const plat::Ref<KXNode>& object : card->quorChildren()) playing += count(object.get());
        // The limit is reached at three, whatever the method's name suggests: one action on the
        // card and two on its objects make 3 and answer true. Counts are per card and are not
        // carried over to the next.
        if (playing >= 3) return true;
    }
    return false;
}

bool KXiPadExporter::cardsShouldBeScaledDownBeforeExportDocumentToSize(KXDocument* document, plat::Size* size)
{
    KXStack* stack = document ? document->stack() : nullptr;
    const plat::Size card = stack ? stack->quorCardSize() : plat::Size();
    const double w = card.width, h = card.height;
    // The side that exceeds its limit by the larger ratio sets the factor for both, which keeps
    // the proportions: 2048 x 1152 gives max(2, 1.5) = 2 and so 1024 x 576.
    const double factor = std::max(w / kMaxCardWidth, h / kMaxCardHeight);
    if (size) {
        // A card below the limits has a factor under 1 and is enlarged here: 512 x 384 gives 0.5
        // and so 1024 x 768. The size is therefore meant to be applied only when the answer is
        // true. A zero or non-finite factor would spoil the division, so the size is then passed
        // on unscaled.
        if (factor > 0 && std::isfinite(factor))
            *size = plat::Size(std::round(w / factor), std::round(h / factor));
        else
            *size = card;
    }
    auto magnitude = [](double side) { return side == 0 ? 1.0 : std::fabs(side); };
    // The margin is 0.05 percent of the larger of limit and side, about half a unit in width:
    // 1024.5 still passes, while 1025 exceeds 1024.5125 and asks for scaling.
    return w > kMaxCardWidth + 0.0005 * std::max(kMaxCardWidth, magnitude(w))
        || h > kMaxCardHeight + 0.0005 * std::max(kMaxCardHeight, magnitude(h));
}

void KXiPadExporter::scaleCardsDownIfNeededForDocument(KXDocument* document)
{
    plat::Size size;
    // The test comes first because the size is filled in even for cards that fit, and setting it
    // then would enlarge them.
    if (cardsShouldBeScaledDownBeforeExportDocumentToSize(document, &size)) document->stack()->setQuorCardSize(size);
}

bool KXiPadExporter::documentCanBeExportedShowAlertIfNeeded(KXDocument* document, bool showAlertIfNeeded)
{
    if (!document) return false;
    std::vector<std::string> texts;
    // The order matters: the feature check overwrites `texts`, while the action check appends to
    // it. Swapped, the feature texts would wipe out the action texts.
    containsDocumentIPadUnsupportedFeatures(document, &texts);
    containsDocumentIPadUnsupportedActions(document, &texts);
    if (!texts.empty()) {
        plat::Ref<KXAlert> alert = listAlert(texts);
        alert->setMessageText(checksText("KXiPadExportUnsupportedFeaturesMessageText"));
        alert->setInformativeText(checksText("KXiPadExportUnsupportedFeaturesInformativeText"));
        alert->addButtonWithTitle(checksText("KXiPadExportUnsupportedFeaturesExport"));
        alert->addButtonWithTitle(checksText("KXiPadExportUnsupportedFeaturesCancel"));
        // With no maker installed, the plain alert already holds the list in its bottom text, so
        // that text is read back and put after the general one instead of being lost.
        alert->setBottomInformativeText(checksText("KXiPadExportUnsupportedFeaturesBottomInformativeText")
            + (gListAlertMaker ? std::string() : "\n" + alert->bottomInformativeText()));
        if (alert->runModal() == KXAlert::SecondButtonReturn) return false;
    }
    if (showAlertIfNeeded && isStackHasMoreThanThreePlayMovieActionsPerCardInDocument(document)) {
        plat::Ref<KXAlert> alert
            = KXAlert::alertWithMessageText(checksText("KXiPadExportMoreThan3PlayMovieActionsPerCardAlertMessageText"),
                checksText("KXiPadExportMoreThan3PlayMovieActionsPerCardContinueButtonTitle"),
                checksText("KXiPadExportMoreThan3PlayMovieActionsPerCardCancelButtonTitle"), {},
                plat::format(checksText("KXiPadExportMoreThan3PlayMovieActionsPerCardAlertInformativeText"), {}));
        // Cancel is the second button in each alert of this method, so their order must not change
        // without changing these tests.
        if (alert->runModal() == KXAlert::SecondButtonReturn) return false;
    }
    if (showAlertIfNeeded && cardsShouldBeScaledDownBeforeExportDocumentToSize(document, nullptr)) {
        plat::Ref<KXAlert> alert = KXAlert::alertWithMessageText(checksText("KXiPadExportMaxCardSizeAlertMessageText"),
            checksText("KXiPadExportAlertScaleDownButtonTitle"), checksText("KXiPadExportAlertCancelButtonTitle"),
            checksText("KXiPadExportAlertExportAsIsButtonTitle"),
            plat::format(checksText("KXiPadExportMaxCardSizeAlertInformativeText"),
                { plat::Value(kMaxCardWidth), plat::Value(kMaxCardHeight) }));
        switch (alert->runModal()) {
        case KXAlert::SecondButtonReturn:
            return false;
        case KXAlert::FirstButtonReturn:
            // This changes the open document's stack and nothing here puts the old size back,
            // unlike the preview, which restores it.
            scaleCardsDownIfNeededForDocument(document);
            return true;
        // The remaining button exports the cards at their present size.
        default:
            return true;
        }
    }
    return true;
}

plat::Ref<KXZipWrapper> KXiPadExporter::previewFileWrapperForDocument(KXDocument* document)
{
    if (!document || !document->stack()) return nullptr;
    std::vector<std::string> texts;
    if (shouldVerifyDocumentActions() && doesDocumentContainActionsThatCannotBeRun(document))
        containsDocumentIPadUnsupportedActions(document, &texts);
    // The features get their own vector because the check replaces its contents and would drop the
    // action texts gathered above.
    std::vector<std::string> features;
    containsDocumentIPadUnsupportedFeatures(document, &features);
    texts.insert(texts.end(), features.begin(), features.end());
    plat::Size scaled;
    // The scaled size is only reported here; the stack is not changed until the user has agreed to
    // go on.
    if (cardsShouldBeScaledDownBeforeExportDocumentToSize(document, &scaled))
        texts.push_back(plat::format("%@\n",
            { plat::format(KXAlertsText("KXPreviewiPadStackWithTooBigCardsInformativeText"),
                { plat::Value(kMaxCardWidth), plat::Value(kMaxCardHeight), plat::Value(scaled.width),
                    plat::Value(scaled.height) }) }));

    if (!texts.empty()) {
        plat::Ref<KXAlert> alert = listAlert(texts);
        alert->setMessageText(KXAlertsText("KXPreviewiPadExportUnsupportedFeaturesMessageText"));
        alert->setInformativeText(KXAlertsText("KXPreviewiPadStackWithUnsupportedFeaturesInformativeText"));
        alert->addButtonWithTitle(KXAlertsText("KXPreviewiPadExportUnsupportedFeaturesPreview"));
        alert->addButtonWithTitle(KXAlertsText("KXPreviewiPadExportUnsupportedFeaturesCancel"));
        alert->setBottomInformativeText(KXAlertsText("KXPreviewiPadExportUnsupportedFeaturesBottomInformativeText")
            + (gListAlertMaker ? std::string() : "\n" + alert->bottomInformativeText()));
        if (alert->runModal() == KXAlert::SecondButtonReturn) return nullptr;
    }

    KXStack* stack = document->stack();
    plat::UndoManager* undo = stack->undoManager();
    // The temporary size change must not become an undo step. There is no return between here and
    // the matching enable call, and any added exit would have to restore both the size and the
    // registration.
    if (undo) undo->disableUndoRegistration();
    const plat::Size remembered = stack->quorCardSize();
    scaleCardsDownIfNeededForDocument(document);
    // The elements are written from the live model, so the package has to be built while the
    // reduced size is in force. A null package still passes through the restoring steps below.
    plat::Ref<KXZipWrapper> package = fileWrapperForDocument(document);
    if (stack->quorCardSize() != remembered) stack->setQuorCardSize(remembered);
    if (undo) undo->enableUndoRegistration();
    return package;
}
