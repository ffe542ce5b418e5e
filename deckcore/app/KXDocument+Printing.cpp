// The printing commands (one card per page, or a text, printed to PDF through the platform's
// print operation) and the routing of the save commands: where a document may be saved in
// place, when the user must choose a new file, and what the save panel offers.

#include "deckcore/app/KXApplicationController.h"
#include "deckcore/app/KXHomeStackController.h"
#include "deckcore/app/KXSavePanelAccessoryViewController.h"
#include "deckcore/app/KXStackPrintingView.h"
#include "deckcore/app/KXTextPrintingView.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/player/KXMainWindowController.h"
#include "deckcore/util/system/KXPathsProvider.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePath.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/ui/PrintOperation.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace {

// The keys print settings may carry, with the kind each must have.
enum class PrintValueKind { Bool, Number, String };
// Serves as the filter for stored settings: knownPrintSettings copies the keys listed here and
// drops others. A new setting must be added with its kind, or it is lost whenever settings are set
// or loaded.
const std::vector<std::pair<const char*, PrintValueKind>>& printSettingKeys()
{
    static const std::vector<std::pair<const char*, PrintValueKind>> keys = {
        { KXDocumentDontCenterPrintoutKey, PrintValueKind::Bool },
        { KXDocumentPrintCurrentCardKey, PrintValueKind::Bool },
        { "NSPaperName", PrintValueKind::String },
        { "NSPaperSizeWidth", PrintValueKind::Number },
        { "NSPaperSizeHeight", PrintValueKind::Number },
        { "NSOrientation", PrintValueKind::Number },
        { "NSLeftMargin", PrintValueKind::Number },
        { "NSRightMargin", PrintValueKind::Number },
        { "NSTopMargin", PrintValueKind::Number },
        { "NSBottomMargin", PrintValueKind::Number },
        { "NSHorizontallyCentered", PrintValueKind::Bool },
        { "NSVerticallyCentered", PrintValueKind::Bool },
        { "NSScalingFactor", PrintValueKind::Number },
        { "NSFirstPage", PrintValueKind::Number },
        { "NSLastPage", PrintValueKind::Number },
        { "NSCopies", PrintValueKind::Number },
    };
    return keys;
}

bool isNumber(const plat::Value& v)
{
    // A Bool value is not a number here, so a flag stored under a Number key such as "NSCopies" is
    // dropped.
    return v.kind() == plat::Value::Kind::Integer || v.kind() == plat::Value::Kind::Real;
}

std::optional<std::string>& applicationBundlePathOverride()
{
    // One value for the whole process. No value means the main bundle decides, while an empty
    // string is a real override that makes isInsideFolder answer false for every path.
    static std::optional<std::string> path;
    return path;
}

// Whether `path` lies inside `folder`, compared by components of the resolved paths (so that
// "/opt/App2/x" is not inside "/opt/App").
bool isInsideFolder(const std::string& path, const std::string& folder)
{
    if (path.empty() || folder.empty()) return false;
    std::error_code error;
    // weakly_canonical resolves links in the part of a path that exists and accepts a tail that
    // does not, so a linked folder and its target compare equal. If it fails, the path is merely
    // tidied as text.
    std::filesystem::path f = std::filesystem::weakly_canonical(folder, error);
    if (error) f = std::filesystem::path(folder).lexically_normal();
    std::filesystem::path p = std::filesystem::weakly_canonical(path, error);
    if (error) p = std::filesystem::path(path).lexically_normal();
    // A program outside any bundle may answer the root folder: that holds no stacks of its own.
    if (f == f.root_path()) return false;
    // Walks both paths together until the folder's components run out. For folder "/opt/App", the
    // path "/opt/App/x" matches "/", "opt" and "App" and is inside; "/opt/App2/x" fails at the
    // third component. The folder itself also counts as inside.
    auto i = p.begin();
    for (auto c = f.begin(); c != f.end(); ++c, ++i) {
        if (c->empty()) continue;
        if (i == p.end() || *i != *c) return false;
    }
    return true;
}

bool itemExists(const std::string& path)
{
    struct stat st { };
    // lstat looks at a link itself, so a link whose target is gone still counts as an existing
    // item and its name is not taken for a new package.
    return ::lstat(path.c_str(), &st) == 0;
}

bool isTakeawayController()
{
    // False also when the shared document controller is not a KXApplicationController; such a
    // program is then treated like the full application when saving.
    auto* controller = plat::objectCast<KXApplicationController>(plat::DocumentController::sharedDocumentController());
    return controller && controller->isStackTakeawayController();
}

} // namespace

// MARK: Print settings

plat::Dictionary KXDocument::knownPrintSettings(const plat::Value& stored)
{
    plat::Dictionary known;
    if (!stored.isDictionary()) return known; // an archive of another form is not unpacked
    for (const auto& [key, kind] : printSettingKeys()) {
        // A missing key stays missing rather than getting a default, so the result can hold fewer
        // keys than the list.
        const plat::Value* value = stored.asDictionary().find(key);
        if (!value) continue;
        // A Bool key also accepts a number, so 1 under "NSHorizontallyCentered" is kept. Nothing
        // is converted: "NSCopies" given as the string "2" is dropped, as the integer 2 it stays.
        bool fits = kind == PrintValueKind::String ? value->isString()
            : kind == PrintValueKind::Bool         ? (value->kind() == plat::Value::Kind::Bool || isNumber(*value))
                                                   : isNumber(*value);
        if (fits) known.set(key, *value);
    }
    return known;
}

void KXDocument::setPrintSettings(const plat::Dictionary& settings)
{
    // Replaces all the settings instead of merging: a key absent from the new dictionary is gone
    // afterwards, even if it was set before.
    printSettings_ = knownPrintSettings(plat::Value(settings));
}

void KXDocument::loadPrintInfo()
{
    const plat::Value* stored = attributes().find(KXDocumentPrintInfoDictionaryAttributeKey);
    // Without a stored dictionary the present settings stay as they are.
    if (!stored || !stored->isDictionary()) return;
    // Restoring the settings a package was saved with is no edit of the user's.
    plat::UndoManager* undo = undoManager();
    // Registration must be enabled again once for each time it is disabled, so no early return may
    // come between these calls.
    undo->disableUndoRegistration();
    setPrintSettings(stored->asDictionary());
    undo->enableUndoRegistration();
}

// The size is the printable area of the page under the present settings, not the paper size, so it
// follows changes of margins or orientation.
plat::Size KXDocument::documentSize() const { return plat::PrintOperation::imageablePageBounds(printSettings_).size; }

// MARK: Printing

void KXDocument::printDocument(plat::Object*) { (void)printDocumentWithSettingsShowPrintPanel({}, true); }

void KXDocument::printCard(plat::Object* sender)
{
    // The selector is a one-time note for printShowingPrintPanel, which reads and clears it. It
    // has to be set before printDocument, whose empty settings would otherwise mean the whole
    // stack.
    printingSelector_ = plat::Sel("printCard:");
    printDocument(sender);
}

void KXDocument::printText(plat::Object* sender)
{
    printingSelector_ = plat::Sel("printText:");
    printDocument(sender);
}

bool KXDocument::printDocumentWithSettingsShowPrintPanel(
    const plat::Dictionary& settings, bool showPrintPanel, plat::Error* error)
{
    // Absent keys mean a centred printout of all cards, so empty settings give dontCenterPrintout_
    // false and printAllPages_ true. Both fields are written on every call, and nothing carries
    // over from the last one.
    const plat::Value* dontCenter = settings.find(KXDocumentDontCenterPrintoutKey);
    const plat::Value* currentOnly = settings.find(KXDocumentPrintCurrentCardKey);
    dontCenterPrintout_ = dontCenter && dontCenter->asBool();
    printAllPages_ = !(currentOnly && currentOnly->asBool());
    // The editing state is stored before the view is built, because the view's cards or text are
    // gathered in the call that follows.
    if (KXMainWindowController* window = currentWindowController()) window->saveEditingState();
    return printShowingPrintPanel(showPrintPanel, error);
}

bool KXDocument::printShowingPrintPanel(bool showPrintPanel, plat::Error* error)
{
    plat::Ref<KXDocument> keep(this);
    // The name is copied and the field cleared at once, before anything can fail. A
    // "printDocument:" after a "printCard:" therefore finds no command and prints by its settings
    // again.
    const std::string command = printingSelector_ ? printingSelector_.name() : std::string();
    printingSelector_ = plat::Sel();
    plat::Ref<KXPrintingView> view;
    // A document shown as "Trip.stack" gives the job title "Trip".
    const std::string title = plat::filepath::deletingExtension(displayName());
    if (command.empty() || command == "printCard:") {
        plat::Ref<KXStackPrintingView> cards;
        // "printCard:" takes precedence over printAllPages_, which is true at this point because
        // that command passes empty settings.
        if (command == "printCard:")
            cards = KXStackPrintingView::initWithCards(selectedCards());
        else if (printAllPages_)
            cards = KXStackPrintingView::initWithStack(stack());
        else
            cards = KXStackPrintingView::initWithCards(selectedCards());
        cards->setDontCenterPrintout(dontCenterPrintout_);
        cards->setInPlayerMode(isInPlayerMode());
        view = cards;
    } else if (command == "printText:") {
        // The text of a selected object comes before that of the active text field. With neither,
        // or without a window, the text stays empty and a view is still requested for it.
        std::string text;
        if (KXMainWindowController* window = mainWindowController()) {
            if (window->isSelectionAccessor() && window->selectedObjectText())
                text = *window->selectedObjectText();
            else if (window->activeTextFieldText())
                text = *window->activeTextFieldText();
        }
        plat::Dictionary attributes;
        // If the font cannot be made, the text goes on without a font attribute instead of the
        // print being given up.
        if (plat::Ref<plat::Font> font = plat::Font::createWithName("DejaVu Sans", 12))
            attributes.set(plat::FontAttributeName, plat::Value(font));
        view = KXTextPrintingView::initWithContentText(plat::AttributedString::createWithUTF8(text, attributes).get());
    }
    // Reached without a view when the command is none of those above or when the view could not be
    // made; the caller gets an error and no print operation starts.
    if (!view) {
        plat::setError(error, plat::Error(plat::CocoaErrorDomain, 3072, "Nothing to print"));
        return false;
    }
    view->setPrintJobTitle(title);
    view->setPrintSettings(printSettings_);
    plat::Ref<plat::PrintOperation> operation = plat::PrintOperation::printOperationWithView(*view, printSettings_);
    operation->setJobTitle(view->printJobTitle());
    // The print panel belongs to the document's window.
    if (KXMainWindowController* controller = mainWindowController())
        if (controller->isWindowLoaded()) operation->setWindow(controller->window());
    operation->setShowsPrintPanel(showPrintPanel);
    operation->setShowsProgressPanel(true);
    const bool printed = operation->runOperation(error);
    // A text of which nothing fits a page (its header and footer fill it, or its first line is
    // taller) has no pages, which the operation refuses: say why.
    if (!printed && command == "printText:" && view->countOfPages() == 0)
        plat::setError(error,
            plat::Error(
                plat::CocoaErrorDomain, plat::FileWriteUnknownError, "not printed: the text does not fit on a page"));
    return printed;
}

// MARK: Saving

std::string KXDocument::applicationBundlePath()
{
    // The override wins even when empty. Without a main bundle the answer is an empty string,
    // which isInsideFolder takes as holding no document.
    if (applicationBundlePathOverride()) return *applicationBundlePathOverride();
    plat::Bundle* main = plat::Bundle::mainBundle();
    return main ? main->bundlePath() : std::string();
}

void KXDocument::setApplicationBundlePathOverride(std::optional<std::string> path)
{
    applicationBundlePathOverride() = std::move(path);
}

KXDefaultSavePanelAccessoryViewController* KXDocument::defaultSavePanelAccessoryViewController()
{
    auto* controller = plat::objectCast<KXApplicationController>(plat::DocumentController::sharedDocumentController());
    // The standalone player gets no accessory, so its save panel has none and saving there never
    // marks a home stack change through it.
    if (!controller || controller->isStackTakeawayController()) return nullptr;
    if (!savePanelAccessory_) savePanelAccessory_ = plat::make<KXDefaultSavePanelAccessoryViewController>();
    return static_cast<KXDefaultSavePanelAccessoryViewController*>(savePanelAccessory_.get());
}

void KXDocument::saveDocumentWithCompletion(SaveCompletion completion)
{
    plat::Ref<KXDocument> keep(this);
    if (KXMainWindowController* window = currentWindowController()) window->saveEditingState();
    const std::string type = fileType();
    const std::string path = filePath();
    if (type == KXDocumentType) {
        KXPathsProvider* paths = KXPathsProvider::sharedPathsProvider();
        const KXPathsProvider::Path home = paths ? paths->defaultHomeStackPath() : std::nullopt;
        // Compared as plain text, unlike the bundle test below, which resolves links. A document
        // without a path is never the home stack.
        const bool isHome = !path.empty() && home && path == *home;
        // Written on every save, false included, because the accessory is kept between saves and a
        // true left from an earlier one would move the home stack to an ordinary document's path.
        if (KXDefaultSavePanelAccessoryViewController* accessory = defaultSavePanelAccessoryViewController())
            accessory->setShouldChangeHomeStackURL(isHome);
        // Whatever lies in the application's bundle goes to the panel below, so the user picks
        // another place; other packages are handed to the platform's save.
        const bool inBundle = isInsideFolder(path, applicationBundlePath());
        // The home stack and the application's own stacks are never overwritten in place; the
        // standalone player saves where it is (its stack is its own).
        if (!isTakeawayController() && (isHome || inBundle)) {
            runModalSavePanelForSaveOperation(SaveAsOperation, std::move(completion));
            return;
        }
        KXDocumentUndoWorkaround::saveDocumentWithCompletion(std::move(completion));
        return;
    }
    if (type == KXNativeDocumentType && !path.empty()) {
        // A document at "/a/Trip.stk" is saved beside itself as "/a/Trip.stack" without asking. If
        // an item of that name exists, the panel opens instead, so nothing is replaced unasked.
        const std::string package = plat::filepath::deletingExtension(path) + ".stack";
        if (!itemExists(package)) {
            setFileType(KXDocumentType);
            saveToURLWithCompletion(package, KXDocumentType, SaveAsOperation, std::move(completion));
            return;
        }
    }
    // The panel offers the package type (`prepareSavePanel`); the document's own type changes
    // only when the save happens.
    runModalSavePanelForSaveOperation(SaveAsOperation, std::move(completion));
}

void KXDocument::saveToURLWithCompletion(
    const std::string& path, const std::string& type, SaveOperation operation, SaveCompletion completion)
{
    plat::Ref<KXDocument> keep(this);
    // Called here too, since this method is also reached without saveDocumentWithCompletion.
    if (KXMainWindowController* window = currentWindowController()) window->saveEditingState();
    // Reads the field directly instead of calling the getter, which would create an accessory. If
    // no panel or save has made one, the home stack stays where it is.
    auto* accessory = static_cast<KXDefaultSavePanelAccessoryViewController*>(savePanelAccessory_.get());
    // When the flag is set, the home stack's location follows the document to the new path.
    if (accessory && accessory->shouldChangeHomeStackURL())
        KXHomeStackController::sharedHomeStackController()->setHomeStackURL(KXURL::fileURLWithPath(path).get());
    // The writer builds the media folder anew.
    setResourcesWrapper(nullptr);
    // A stack of the older format is always written as a package.
    const std::string written = type == KXNativeDocumentType ? std::string(KXDocumentType) : type;
    KXDocumentUndoWorkaround::saveToURLWithCompletion(path, written, operation, std::move(completion));
}

bool KXDocument::prepareSavePanel(SavePanel& panel)
{
    if (KXDefaultSavePanelAccessoryViewController* accessory = defaultSavePanelAccessoryViewController())
        panel.accessoryView = accessory->accessoryView();
    // Without a paths provider or a documents folder, the directory already set in the panel
    // stays.
    if (KXPathsProvider* paths = KXPathsProvider::sharedPathsProvider())
        if (KXPathsProvider::Path folder = paths->quorvaneDocumentsFolder()) panel.directory = *folder;
    // One "stk" in the list replaces the whole list, so { "stk", "stack" } becomes { "stack" }; a
    // list without it is left alone.
    if (std::find(panel.allowedFileTypes.begin(), panel.allowedFileTypes.end(), "stk") != panel.allowedFileTypes.end())
        panel.allowedFileTypes = { "stack" };
    // Whatever the document was read as, the panel saves a package.
    if (panel.fileType != KXDocumentType && panel.fileType != KXWebDocumentType) {
        // The web document type is left as chosen; other types become the package type. The
        // extension list is filled only when empty, so a list the panel already carries is
        // respected.
        panel.fileType = KXDocumentType;
        if (panel.allowedFileTypes.empty()) panel.allowedFileTypes = { "stack" };
    }
    return true;
}
