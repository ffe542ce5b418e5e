// The panels and sheets actions show on the document's window: the open and save panels, sheets
// of the actions' own windows, and the page-setup dialog. Every end reaches the caller from the
// run loop (or from the sheet's end), never inside the call that shows it, so a caller that sets
// itself up after the call is ready for it.
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionExecutionContextInternal.h"
#include "deckcore/model/KXStackDocument.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/OpenPanel.h"
#include "platform/ui/PageLayout.h"
#include "platform/ui/SavePanel.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace {

KXActionExecutionContext::SheetRunner& sheetRunner()
{
    static KXActionExecutionContext::SheetRunner runner;
    return runner;
}

void onNextTurn(std::function<void()> work)
{
    plat::RunLoop::main()->performBlock(std::move(work), { plat::CommonRunLoopModes });
}

// Hands `shown` to the stand-in; its end is heard once, from the run loop.
void runWithStandIn(plat::Object* shown, std::function<void(int)> end)
{
    auto ended = std::make_shared<bool>(false);
    plat::Ref<plat::Object> keep(shown);
    sheetRunner()(shown, [ended, keep, end = std::move(end)](int code) {
        if (*ended) return;
        *ended = true;
        onNextTurn([end, code] { end(code); });
    });
}

// Shows an open or save panel: through the stand-in when tests set one, as a sheet on `window`,
// or, without a window, as a cancel heard on the next turn.
template <class Panel> void presentPanel(Panel* panel, plat::Window* window, std::function<void(int)> end)
{
    if (sheetRunner()) {
        runWithStandIn(panel, std::move(end));
        return;
    }
    if (!window) {
        onNextTurn([end] { end(Panel::CancelButton); });
        return;
    }
    panel->beginSheetModalForWindow(window, std::move(end));
}

} // namespace

void KXActionExecutionContext::setSheetRunnerForTesting(SheetRunner runner) { sheetRunner() = std::move(runner); }

// MARK: Open and save panels

void KXActionExecutionContext::showOpenPanelSheetForDirectoryFileTypes(plat::OpenPanel* panel,
    const std::string& directory, const std::string& file, std::optional<std::vector<std::string>> types,
    std::function<void(plat::OpenPanel*, int)> didEnd)
{
    if (!panel) return;
    plat::Ref<plat::OpenPanel> keep(panel);
    // No folder leaves the panel where it was last (or the home folder).
    if (!directory.empty()) panel->setDirectory(directory);
    panel->setSelectedFileName(file);
    panel->setAllowedFileTypes(std::move(types));
    auto end = [keep, didEnd = std::move(didEnd)](int code) {
        const int answer
            = code == plat::OpenPanel::OKButton ? plat::OpenPanel::OKButton : plat::OpenPanel::CancelButton;
        if (answer != plat::OpenPanel::OKButton) keep->setURLs({});
        if (didEnd) didEnd(keep.get(), answer);
    };
    if (sheetRunner()) panel->setURLs({});
    presentPanel(panel, plat::objectCast<plat::Window>(currentWindowWithSheet()), std::move(end));
}

void KXActionExecutionContext::showSavePanelSheetForDirectoryFile(plat::SavePanel* panel, const std::string& directory,
    const std::string& file, std::function<void(plat::SavePanel*, int)> didEnd)
{
    if (!panel) return;
    plat::Ref<plat::SavePanel> keep(panel);
    if (!directory.empty()) panel->setDirectory(directory);
    if (!file.empty()) panel->setNameFieldStringValue(file);
    auto end = [keep, didEnd = std::move(didEnd)](int code) {
        const int answer = code == plat::SavePanel::OKButton && !keep->url().empty() ? plat::SavePanel::OKButton
                                                                                     : plat::SavePanel::CancelButton;
        if (answer != plat::SavePanel::OKButton) keep->setURL({});
        if (didEnd) didEnd(keep.get(), answer);
    };
    if (sheetRunner()) panel->setURL({});
    presentPanel(panel, plat::objectCast<plat::Window>(currentWindowWithSheet()), std::move(end));
}

// MARK: Sheets of the actions' windows

void KXActionExecutionContext::beginModalSheet(plat::Window* sheet, std::function<void(int)> didEnd)
{
    auto notShown = [didEnd] {
        if (didEnd) onNextTurn([didEnd] { didEnd(KXModalSheetNotShownCode); });
    };
    if (!sheet || isModalSheetRunning(sheet)) {
        notShown();
        return;
    }
    plat::Ref<KXActionExecutionContext> keep(this);
    if (sheetRunner()) {
        impl_->modalSheets.push_back({ sheet, std::move(didEnd), nullptr });
        plat::WeakRef<KXActionExecutionContext> weak(this);
        plat::Ref<plat::Window> shown(sheet);
        sheetRunner()(sheet, [weak, shown](int code) {
            onNextTurn([weak, shown, code] {
                if (plat::Ref<KXActionExecutionContext> context { weak.get() })
                    context->endModalSheet(shown.get(), code);
            });
        });
        return;
    }
    plat::Ref<plat::Window> window(plat::objectCast<plat::Window>(currentWindowWithSheet()));
    // A window shows one sheet at a time: another one now would never end.
    if (!window || window->attachedSheet()) {
        notShown();
        return;
    }
    impl_->modalSheets.push_back({ sheet, std::move(didEnd), window });
    plat::WeakRef<KXActionExecutionContext> weak(this);
    plat::Ref<plat::Window> shown(sheet);
    window->beginSheet(sheet, [weak, shown](long code) {
        plat::Ref<KXActionExecutionContext> context(weak.get());
        if (!context) return;
        auto& sheets = context->impl_->modalSheets;
        auto it = std::find_if(sheets.begin(), sheets.end(), [&](const auto& s) { return s.sheet == shown; });
        if (it == sheets.end()) return;
        auto ended = std::move(*it);
        sheets.erase(it);
        if (ended.didEnd) ended.didEnd(int(code));
    });
}

void KXActionExecutionContext::endModalSheet(plat::Window* sheet, int returnCode)
{
    auto& sheets = impl_->modalSheets;
    auto it = std::find_if(sheets.begin(), sheets.end(), [&](const auto& s) { return s.sheet.get() == sheet; });
    if (it == sheets.end()) return;
    plat::Ref<KXActionExecutionContext> keep(this);
    if (plat::Ref<plat::Window> parent { it->parent }) {
        // The window's end of the sheet reaches the record above.
        parent->endSheet(sheet, returnCode);
        return;
    }
    auto ended = std::move(*it);
    sheets.erase(it);
    if (ended.sheet && ended.sheet->isVisible()) ended.sheet->orderOut();
    if (ended.didEnd) ended.didEnd(returnCode);
}

bool KXActionExecutionContext::isModalSheetRunning(plat::Window* sheet) const
{
    const auto& sheets = impl_->modalSheets;
    return sheet && std::any_of(sheets.begin(), sheets.end(), [&](const auto& s) { return s.sheet.get() == sheet; });
}

// MARK: Page setup

void KXActionExecutionContext::displayPageSetupDialogWithDelegate(KXDocumentPrintingDelegate* delegate)
{
    plat::Ref<plat::Object> keepDelegate(dynamic_cast<plat::Object*>(delegate));
    plat::WeakRef<plat::Document> weakDocument(impl_->document.get());
    auto layout = plat::PageLayout::pageLayout();
    if (KXStackDocument* owner = document()) layout->setPrintSettings(owner->printInfo());
    auto end = [keepDelegate, delegate, weakDocument, layout](int code) {
        plat::Ref<plat::Document> owner(weakDocument.get());
        auto* stackDocument = dynamic_cast<KXStackDocument*>(owner.get());
        if (code == plat::PageLayout::OKButton && stackDocument) {
            stackDocument->setPrintInfo(layout->printSettings());
            if (delegate) delegate->documentDidEndPageSetupDialog();
        } else if (delegate) {
            delegate->documentDidCancelPrinting();
        }
    };
    if (sheetRunner()) {
        runWithStandIn(layout.get(), std::move(end));
        return;
    }
    auto* window = plat::objectCast<plat::Window>(currentWindowWithSheet());
    if (!window) {
        onNextTurn([end] { end(plat::PageLayout::CancelButton); });
        return;
    }
    layout->beginSheetModalForWindow(window, std::move(end));
}
