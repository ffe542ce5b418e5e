/*
 * Owns the open stack and manages its exchange, its current card, its change state and its
 * teardown. Setting a stack goes through setStackNotifyClearChanges, which moves the node support,
 * the undo history and the protection observer from the old stack to the new one. Edits pass
 * through updateChangeCount, which also marks the slideshow cache stale. Closing runs through
 * cleanupResources and the destructor, both of which detach the model through
 * destroyModelIfNeeded; isModelDestroyed_ lets that happen once and keeps stack() from making a
 * new default stack afterwards.
 */
#include "deckcore/document/KXDocument.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/media/KXMediaLoader.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXCardAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/scripting/KXJavaScriptController.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "deckcore/util/undo/KXUndoManager.h"
#include "platform/foundation/FilePath.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/BitmapImageRep.h"
#include "platform/runtime/AutoreleasePool.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>

QUOR_DEFINE_CLASS(KXDocument, "KXDocument", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXDocument(); });
    c.adopt(KXNodeSupport::protocol());
    c.adopt(KXStackDocument::protocol());
})

KXDocument::KXDocument() = default;

// Also covers a document released without cleanupResources. After cleanupResources both later
// steps do nothing: isModelDestroyed_ is set, and setFileNameSource has reset
// fileNameSourceIsOwnCopy_.
KXDocument::~KXDocument()
{
    // The controller is reference counted and may outlive the document, so its links back are cut
    // here. Each link is cut only if it still names this document, which leaves a delegate or data
    // source set by someone else in place.
    if (javaScriptController_) {
        if (javaScriptController_->delegate() == this) javaScriptController_->setDelegate(nullptr);
        if (javaScriptController_->dataSource() == this) javaScriptController_->setDataSource(nullptr);
    }
    destroyModelIfNeeded();
    if (fileNameSourceIsOwnCopy_) cleanTemporaryFileAtPath(fileNameSource_);
}

plat::Ref<plat::UndoManager> KXDocument::makeUndoManager() { return plat::make<KXUndoManager>(); }

std::string KXDocument::displayName() const
{
    std::string name = plat::Document::displayName();
    std::string extension = plat::filepath::extension(name);
    // The lambda takes unsigned char because std::tolower is undefined for negative char values,
    // which non-ASCII bytes can be.
    std::transform(
        extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // The extension is tested on the platform's name, but the result comes from the file path:
    // "/a/Trip.STK" gives "Trip".
    if (extension == "stk") return plat::filepath::deletingExtension(plat::filepath::lastComponent(filePath()));
    return name;
}

// MARK: The stack

KXStack* KXDocument::stack()
{
    // After the model was detached the document makes no new one: nothing may reach the old
    // stack through it, and a fresh one would be a different document.
    if (!stack_ && !isModelDestroyed_) {
        // Temporaries made while building the default stack go when this pool drains; the local
        // reference holds the stack until setStack has retained it.
        plat::AutoreleasePool pool;
        plat::Ref<KXStack> made = createDefaultStack();
        setStack(made.get());
    }
    return stack_.get();
}

// Falls back to plain nodes when no default object is available for the stack or the card. The
// method is virtual, so stack() takes whatever a subclass builds instead.
plat::Ref<KXStack> KXDocument::createDefaultStack()
{
    plat::Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    if (!stack) stack = KXNode::node<KXStack>();
    plat::Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
    if (!card) card = KXNode::node<KXCard>();
    stack->addChild(card.get());
    return stack;
}

plat::Object* KXDocument::cardGroupController()
{
    if (cardGroupController_) return cardGroupController_.get();
    // Reads stack_ rather than calling stack(), so that asking for the controller doesn't create a
    // default stack.
    return stack_ ? stack_->cardGroupController() : nullptr;
}

// The order matters: observers of the "will" notification still find the old stack, those of the
// "did" notification the new one. The first is posted only when there was a stack, the second only
// when there is one now, so a first stack announces itself with "did" alone.
void KXDocument::setStackNotifyClearChanges(KXStack* stack, bool notify, bool clearChangesFlag)
{
    if (stack == stack_.get()) return;
    // Keeps the document alive to the end of the method, even if an observer drops the last
    // outside reference to it.
    plat::Ref<KXDocument> keep(this);
    auto& center = plat::NotificationCenter::defaultCenter();
    if (stack_ && notify) center.postNotificationName(KXDocumentWillChangeCurrentStack, this);
    // Must be read before the old stack is let go, for the comparison further down.
    const bool wasProtected = stack_ && stack_->isStackProtected();
    if (stack_) {
        if (protectionObserver_) protectionObserver_->invalidate();
        protectionObserver_ = nullptr;
        stack_->setSupport(nullptr);
        // The old stack lives on until the current pool drains: callers may still hold it.
        plat::autoreleased(std::move(stack_));
    }
    stack_ = stack;
    if (stack_) stack_->setSupport(this);
    if (clearChangesFlag) clearChanges();
    // No stack counts as unprotected. Going from none to a protected stack compares true with
    // false and posts; replacing one protected stack with another posts nothing.
    if ((stack_ && stack_->isStackProtected()) != wasProtected) postDocumentProtectionDidChange();
    if (stack_) {
        // The callback captures a bare this, so the observer has to be invalidated before the
        // document goes or the stack changes; the exchange above and destroyModel both do so. It
        // reports only password changes on this one stack.
        protectionObserver_ = KXAttributeCallbackObserver::observe(
            KXAttributeNotificationCenter::defaultCenter(),
            [this](KXAttributeNotification*) { stackProtectionDidChange(); }, KXActualDidAttributeChanges,
            &KXStackPasswordAttribute::protocol(), stack_.get(), -0.75f);
    }
    if (stack_ && notify) center.postNotificationName(KXDocumentDidChangeCurrentStack, this);
}

bool KXDocument::isStackProtected() const { return stack_ && stack_->isStackProtected(); }

void KXDocument::stackProtectionDidChange() { postDocumentProtectionDidChange(); }

void KXDocument::postDocumentProtectionDidChange()
{
    plat::NotificationCenter::defaultCenter().postNotificationName(KXDocumentDidChangeProtectionNotification, this);
}

// MARK: Cards

KXCard* KXDocument::currentCard() const { return currentCard_.get(); }

// Setting the card that is already current posts nothing. Observers of the first notification
// still read the old card from currentCard(); by the second, the document's own card view, if
// made, shows the new one.
void KXDocument::setCurrentCard(KXCard* card)
{
    if (card == currentCard_.get()) return;
    auto& center = plat::NotificationCenter::defaultCenter();
    center.postNotificationName(KXDocumentWillChangeCurrentCardNotification, this);
    currentCard_ = card;
    if (playerCardView_) playerCardView_->setCard(card);
    center.postNotificationName(KXDocumentDidChangeCurrentCardNotification, this);
}

// Goes through stack(), so it may create the default stack and answer its card. Null once the
// model is detached or when the stack has no children.
KXCard* KXDocument::anyCard()
{
    if (KXCard* card = currentCard()) return card;
    KXStack* s = stack();
    if (!s || s->quorCount() == 0) return nullptr;
    return plat::objectCast<KXCard>(s->quorChildAtIndex(0));
}

// MARK: Changes

void KXDocument::updateChangeCount(ChangeKind change)
{
    // Only a new edit ends the "new" state, and undoing that edit doesn't bring it back.
    // ChangeCleared touches neither flag here, so installing a stack leaves a new document new.
    if (change == ChangeDone) isNewAndNotChanged_ = false;
    // Slides drawn before an edit are stale.
    if (change == ChangeDone || change == ChangeUndone || change == ChangeRedone) needsUpdateSlideshowCache_ = true;
    KXDocumentUndoWorkaround::updateChangeCount(change);
}

void KXDocument::clearChanges()
{
    plat::UndoManager* undo = undoManager();
    // With registration off, the undo actions and the change count both stay, so the two never
    // disagree.
    if (!undo->isUndoRegistrationEnabled()) return;
    // The manager announces it: the run context forgets the presentation's changes with them.
    undo->removeAllActions();
    updateChangeCount(ChangeCleared);
}

// MARK: Media

void KXDocument::setResourcesWrapper(plat::FileWrapper* wrapper)
{
    if (wrapper == resourcesWrapper_.get()) return;
    resourcesWrapper_ = wrapper;
    reloadDocumentMedia();
}

void KXDocument::reloadDocumentMedia()
{
    // Without a wrapper the media already loaded stay; cleanupResources empties the list itself.
    if (!resourcesWrapper_) return;
    const plat::Dictionary mapping = filenamesMapping();
    documentMedia_ = KXMediaLoader::loadResourcesWrapper(*resourcesWrapper_, true, &mapping);
}

// MARK: Card previews

namespace {

// Empty for a null card or one without a UID. The setters refuse that key, since otherwise all
// such cards would share one image.
std::string cardKey(KXCard* card)
{
    KXUID* uid = card ? card->UID() : nullptr;
    return uid ? uid->stringValue() : std::string();
}

} // namespace

plat::BitmapImageRep* KXDocument::thumbnailImageForCard(KXCard* card) const
{
    auto found = thumbnails_.find(cardKey(card));
    return found == thumbnails_.end() ? nullptr : found->second.get();
}

plat::BitmapImageRep* KXDocument::previewImageForCard(KXCard* card) const
{
    auto found = previews_.find(cardKey(card));
    return found == previews_.end() ? nullptr : found->second.get();
}

// A null image removes the card's entry.
void KXDocument::setThumbnailImageForCard(plat::BitmapImageRep* image, KXCard* card)
{
    const std::string key = cardKey(card);
    if (key.empty()) return;
    if (image)
        thumbnails_[key] = image;
    else
        thumbnails_.erase(key);
}

void KXDocument::setPreviewImageForCard(plat::BitmapImageRep* image, KXCard* card)
{
    const std::string key = cardKey(card);
    if (key.empty()) return;
    if (image)
        previews_[key] = image;
    else
        previews_.erase(key);
}

// MARK: Closing

void KXDocument::cleanupResources()
{
    destroyModelIfNeeded();
    resourcesWrapper_ = nullptr;
    // Has to come before setFileNameSource, which replaces the path and clears the flag that marks
    // it as the document's own copy.
    if (fileNameSourceIsOwnCopy_) cleanTemporaryFileAtPath(fileNameSource_);
    setFileNameSource({});
    documentMedia_.clear();
    thumbnails_.clear();
    previews_.clear();
    removeSlideshowCache();
}

namespace {

// The path with links and "." / ".." worked out, as far as it exists; the rest appended as
// written (normalised).
std::filesystem::path canonicalPath(const std::string& path)
{
    std::error_code error;
    std::filesystem::path result = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
    // When resolving fails, only "." and ".." are worked out from the text and links stay as
    // written: "/tmp/../x" becomes "/x".
    if (error) return std::filesystem::path(path).lexically_normal();
    return result;
}

} // namespace

// Does nothing when the path is empty or the temporary folder is unknown, as there is then nothing
// to compare with.
void KXDocument::cleanTemporaryFileAtPath(const std::string& path)
{
    if (path.empty()) return;
    KXPathsProvider* provider = KXPathsProvider::sharedPathsProvider();
    const std::string temporary = provider ? provider->temporaryFolder() : std::string();
    if (temporary.empty()) return;
    // Compared component by component on the resolved paths: "/tmpfoo/x" is not inside "/tmp",
    // and "/tmp/../home/x" or a link out of the folder are not either.
    const std::filesystem::path folder = canonicalPath(temporary);
    const std::filesystem::path item = canonicalPath(path);
    // Walks both paths in step. For folder "/tmp" and item "/tmp/a/b", "/" and "tmp" match and i
    // stops at "a", so the item lies inside. For item "/tmp" itself i has reached the end, and
    // nothing is removed.
    auto f = folder.begin();
    auto i = item.begin();
    for (; f != folder.end(); ++f, ++i) {
        if (f->empty()) continue; // a trailing separator
        if (i == item.end() || *i != *f) return;
    }
    if (i == item.end()) return; // the folder itself
    // The error code is ignored and keeps remove_all from throwing on a file system failure, which
    // matters because the destructor calls this method.
    std::error_code error;
    std::filesystem::remove_all(item, error);
}

void KXDocument::destroyModel()
{
    if (!stack_) return;
    // Only nodes whose own support is this document are cut loose; a node given another support
    // keeps it. Nodes that outlive the stack would otherwise still point at the document.
    for (const plat::Ref<KXNode>& node : stack_->quorDeepLoadedNodeEnumerator().allObjects())
        if (node->ownSupport() == this) node->setSupport(nullptr);
    if (stack_->ownSupport() == this) stack_->setSupport(nullptr);
    if (playerCardView_) playerCardView_->setCard(nullptr);
    if (protectionObserver_) protectionObserver_->invalidate();
    protectionObserver_ = nullptr;
    stack_ = nullptr;
}

void KXDocument::destroyModelIfNeeded()
{
    if (isModelDestroyed_) return;
    // Set before the teardown, so that a call to stack() while the model is being detached can't
    // make a new one.
    isModelDestroyed_ = true;
    destroyModel();
}
