// The import's progress dialog: its texts, values that never go back, and Cancel reaching the
// import. (A real click through the window's session is shown by the platform's progress-window
// test.)
#include "deckcore/legacy/KXImportProgressDialog.h"
#include "platform/ui/ProgressIndicator.h"

#include <gtest/gtest.h>

namespace {

struct CountingImporter : KXImportProgressImporter {
    int cancels = 0;
    void cancelImport() override { ++cancels; }
};

TEST(ImportProgressDialog, TextsValuesAndCancel)
{
    const std::string converting = KXImportProgressDialog::importText("OldFileFormatImportCoverting");
    EXPECT_EQ(converting, "Converting the stack\u2026");
    auto dialog = plat::make<KXImportProgressDialog>(converting);
    EXPECT_EQ(dialog->taskText(), converting);
    EXPECT_TRUE(dialog->progressIndicator()->isIndeterminate());

    const std::string items = KXImportProgressDialog::importText("OldFileFormatImportCreateItemsTask");
    dialog->startOperationNameMinValueMaxValue(items, 0, 1);
    EXPECT_EQ(dialog->taskText(), items);
    EXPECT_FALSE(dialog->progressIndicator()->isIndeterminate());
    dialog->setValue(0.6);
    dialog->setValue(0.4);
    EXPECT_EQ(dialog->value(), 0.6);
    dialog->finishCurrentOperation();
    EXPECT_EQ(dialog->taskText(), converting);
    EXPECT_TRUE(dialog->progressIndicator()->isIndeterminate());

    // Cancel without an importer does nothing; with one it reaches it, through the button's
    // handler as through the action.
    dialog->cancel(nullptr);
    CountingImporter importer;
    dialog->setImporter(&importer);
    dialog->cancel(nullptr);
    dialog->cancelImport(nullptr);
    EXPECT_EQ(importer.cancels, 2);
}

} // namespace
