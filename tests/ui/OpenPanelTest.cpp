// The open panel on the real file chooser, answered through the X server as a user would.
#include "platform/ui/OpenPanel.h"

#include "UITestSupport.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"
#include "tests/support/FileChooserDriving.h"
#include "tests/support/TemporaryFolder.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;

namespace {

// Gives each test a fresh folder with one picture in it and checks afterwards that no chooser is
// left open, since a leftover one could be taken for the next test's.
class OpenPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        filechooser::keepChooserSettingsInMemory();
        ASSERT_FALSE(folder_.path.empty());
        pictures_ = (folder_.path / "pictures").string();
        std::filesystem::create_directories(pictures_);
        // The extension is in upper case, so choosing this file under the type \"png\" also
        // depends on case being ignored.
        picture_ = pictures_ + "/photo.PNG";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // a chooser lists the folder.
        std::ofstream(picture_) << "not really a picture";
    }
    void TearDown() override
    {
        // Nothing of a run stays on the screen.
        runUntil([] { return !filechooser::shownChooser(); });
        EXPECT_EQ(filechooser::shownChooser(), nullptr);
    }

    testsupport::TemporaryFolder folder_;
    // Kept without a trailing slash, because the tests compare them as strings with what the panel
    // and chooser report.
    std::string pictures_, picture_;
};

// Whether the chooser's one filter lets a file of the name through.
bool filterPasses(GtkWidget* dialog, const char* name)
{
    // The caller owns the list but not the filters in it, so only the list is freed. Without a
    // filter the result is false, which is why the tests look at it only when they expect one.
    GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
    bool passes = false;
    if (filters) {
        GtkFileFilterInfo info {};
        std::string path = std::string("/some/folder/") + name;
        // Tells GTK which fields are filled in. The path needn't exist, as the filter is handed
        // the names and not an open file.
        info.contains = GtkFileFilterFlags(GTK_FILE_FILTER_FILENAME | GTK_FILE_FILTER_DISPLAY_NAME);
        info.filename = path.c_str();
        info.display_name = name;
        passes = gtk_file_filter_filter(GTK_FILE_FILTER(filters->data), &info);
    }
    g_slist_free(filters);
    return passes;
}

TEST_F(OpenPanelTest, TypeListsGiveOneCaseBlindFilterAndNoListEveryFile)
{
    struct Case {
        std::optional<std::vector<std::string>> types;
        int filters;
    };
    // A missing list, an empty one and one with nothing but \"\" and \".\" all end up without a
    // filter. The last list mixes case, a leading dot and a duplicate, and still has to give a
    // single filter.
    for (const Case& c : { Case { std::nullopt, 0 }, Case { std::vector<std::string> {}, 0 },
             Case { std::vector<std::string> { "", "." }, 0 },
             Case { std::vector<std::string> { "png", "JPG", ".gif", "png" }, 1 } }) {
        auto panel = OpenPanel::openPanel();
        panel->setAllowedFileTypes(c.types);
        panel->setDirectory(pictures_);
        auto seen = std::make_shared<filechooser::Seen>();
        std::map<std::string, bool> passes;
        // The answer has to be arranged before runModal, which doesn't return until the chooser is
        // done with.
        filechooser::answerNextChooser({ std::nullopt,
                                           [&](GtkWidget* dialog) {
                                               // The bare name \"png\" equals a type but has no
                                               // extension, so it must not pass.
                                               for (const char* name : { "a.PNG", "b.jpg", "c.Gif", "d.txt", "png" })
                                                   passes[name] = filterPasses(dialog, name);
                                               return true;
                                           } },
            seen);
        // Escape: the panel answers Cancel and chooses nothing.
        EXPECT_EQ(panel->runModal(), OpenPanel::CancelButton);
        EXPECT_TRUE(panel->urls().empty());
        ASSERT_TRUE(seen->shown);
        EXPECT_EQ(seen->filterCount, c.filters);
        EXPECT_EQ(seen->currentFolder, pictures_);
        if (c.filters) {
            EXPECT_TRUE(passes["a.PNG"]);
            EXPECT_TRUE(passes["b.jpg"]);
            EXPECT_TRUE(passes["c.Gif"]);
            EXPECT_FALSE(passes["d.txt"]);
            EXPECT_FALSE(passes["png"]);
        }
    }
}

TEST_F(OpenPanelTest, ChoosingAFileAnswersOKWithItsPathAndFolder)
{
    auto panel = OpenPanel::openPanel();
    panel->setAllowedFileTypes(std::vector<std::string> { "png" });
    panel->setDirectory(pictures_);
    auto seen = std::make_shared<filechooser::Seen>();
    filechooser::answerNextChooser({ picture_, nullptr }, seen);
    ASSERT_EQ(panel->runModal(), OpenPanel::OKButton);
    EXPECT_FALSE(seen->forcedCancel);
    EXPECT_EQ(panel->urls(), std::vector<std::string> { picture_ });
    EXPECT_EQ(panel->directory(), pictures_);
    EXPECT_FALSE(seen->hasExtraWidget);

    // A typed name of no file is no answer: the chooser stays up (and is then cancelled).
    auto missing = std::make_shared<filechooser::Seen>();
    filechooser::answerNextChooser({ pictures_ + "/no such photo.png", nullptr }, missing);
    // Shared between the test and the callbacks below through a plain pointer; it can live on the
    // stack because runModal keeps this frame alive while they run.
    struct Refusal {
        OpenPanel* panel;
        bool hooked = false;
        bool stayedAfterOK = false;
    } refusal { panel.get() };
    // runModal blocks, so the chooser can only be reached from inside its main loop. This timer
    // looks every 10 ms until one is shown, attaches the handler to it and then removes itself.
    guint hook = g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
            auto* r = static_cast<Refusal*>(data);
            GtkWidget* dialog = filechooser::shownChooser();
            if (!dialog || r->hooked) return G_SOURCE_CONTINUE;
            r->hooked = true;
            // After the panel has heard the typed answer: is it still running?
            g_signal_connect_after(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint id, gpointer data) {
                auto* r = static_cast<Refusal*>(data);
                // The Cancel sent further down comes through this handler too; ignoring it keeps
                // the result noted for the typed answer.
                if (id != GTK_RESPONSE_ACCEPT) return;
                // Connected with g_signal_connect_after, so the panel's ordinary handler has
                // already dealt with the response and isRunning shows its decision.
                r->stayedAfterOK = r->panel->isRunning();
                // The Cancel is put off to an idle callback, so that it isn't sent from within the
                // response still being handled. By then the chooser may be gone, hence the
                // comparison with the one shown.
                g_idle_add(
                    [](gpointer dialog) -> gboolean {
                        if (filechooser::shownChooser() == dialog)
                            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
                        return G_SOURCE_REMOVE;
                    },
                    d);
            }),
                r);
            return G_SOURCE_REMOVE;
        },
        &refusal);
    EXPECT_EQ(panel->runModal(), OpenPanel::CancelButton);
    EXPECT_TRUE(refusal.stayedAfterOK);
    EXPECT_FALSE(missing->forcedCancel);
    // The file chosen in the first run must not survive a cancelled second one.
    EXPECT_TRUE(panel->urls().empty());
    // Once hooked, the timer has removed itself and its number is no longer valid, so it is
    // removed here only if it never found a chooser.
    if (!refusal.hooked) g_source_remove(hook);

    // The next run starts where it is told, not where the chooser was last.
    const std::string other = folder_.path.string();
    panel->setDirectory(other);
    auto again = std::make_shared<filechooser::Seen>();
    filechooser::answerNextChooser({ std::nullopt, nullptr }, again);
    EXPECT_EQ(panel->runModal(), OpenPanel::CancelButton);
    EXPECT_EQ(again->currentFolder, other);
    EXPECT_TRUE(panel->urls().empty());
}

TEST_F(OpenPanelTest, SheetIsModalToItsWindowAndReportsTheAnswer)
{
    Ref<plat::Window> parent = plat::Window::create(Rect(100, 100, 500, 400), WindowStyle::Titled);
    ASSERT_TRUE(parent);
    // The parent must be on the screen first, as the sheet is tied to its GDK window, which is
    // compared below.
    ASSERT_TRUE(showAndWait(*parent));
    auto panel = OpenPanel::openPanel();
    panel->setDirectory(pictures_);
    auto seen = std::make_shared<filechooser::Seen>();
    filechooser::answerNextChooser({ picture_, nullptr }, seen);
    std::optional<int> answer;
    // Returns while the sheet is still up, unlike runModal; the answer comes through the handler
    // once the main loop runs, so `answer` has to outlive the wait.
    panel->beginSheetModalForWindow(parent.get(), [&](int code) { answer = code; });
    EXPECT_TRUE(panel->isRunning());
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }, 30));
    EXPECT_FALSE(seen->forcedCancel);
    EXPECT_EQ(*answer, OpenPanel::OKButton);
    EXPECT_EQ(panel->urls(), std::vector<std::string> { picture_ });
    ASSERT_NE(seen->transientFor, nullptr);
    // The chooser's parent is a GTK window and `parent` a platform one, so they are compared by
    // the GDK window they share.
    EXPECT_EQ(gtk_widget_get_window(GTK_WIDGET(seen->transientFor)), gdkWindowOf(*parent));
    EXPECT_TRUE(seen->modal);
    EXPECT_FALSE(panel->isRunning());
    parent->orderOut();
}

TEST_F(OpenPanelTest, AccessoryCheckBoxTakesClicksInsideTheChooser)
{
    auto accessory = View::create(Rect(0, 0, 220, 40));
    auto box = make<Button>(Button::Type::Switch);
    box->setTitle("Check");
    box->setFrame(Rect(10, 10, 120, 20));
    accessory->addSubview(box.get());
    auto panel = OpenPanel::openPanel();
    panel->setDirectory(pictures_);
    panel->setAccessoryView(accessory.get());
    auto seen = std::make_shared<filechooser::Seen>();
    bool clicked = false;
    filechooser::answerNextChooser({ std::nullopt,
                                       [&](GtkWidget* dialog) {
                                           GtkWidget* area
                                               = gtk_file_chooser_get_extra_widget(GTK_FILE_CHOOSER(dialog));
                                           // If the accessory is missing or not realized, no click
                                           // is made and `clicked` stays false, so the test fails
                                           // at its checks and doesn't hang.
                                           if (!area || !gtk_widget_get_realized(area)) return true;
                                           // A click on the check box's square, at its left end.
                                           int x = 0, y = 0;
                                           gdk_window_get_origin(gtk_widget_get_window(area), &x, &y);
                                           Display* d = filechooser::display();
                                           // The box starts at x = 10, so 18 is 8 pixels into it.
                                           // It spans y 10 to 30 from the bottom of a 40-high
                                           // view, so its middle is 40 − 20 = 20 from the top.
                                           XTestFakeMotionEvent(d, -1, x + 18, y + 40 - 20, 0);
                                           XTestFakeButtonEvent(d, 1, True, 0);
                                           XTestFakeButtonEvent(d, 1, False, 0);
                                           XFlush(d);
                                           clicked = true;
                                           // Unlike the filter test's callback this returns false,
                                           // because the chooser must stay up until the click has
                                           // been handled; the timer below cancels it.
                                           return false;
                                       } },
        seen);
    // The chooser is cancelled once the click has flipped the box (or, failing that, after a
    // generous while, so that the run ends).
    struct Watch {
        Button* box;
        int ticks = 0;
    } watch { box.get() };
    // Polls within runModal's main loop. At 10 ms a tick, 2000 ticks give the click at least 20
    // seconds before the chooser is cancelled anyway, and the check of the box's state then fails.
    guint watcher = g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
            auto* w = static_cast<Watch*>(data);
            if (w->box->state() != Button::OnState && ++w->ticks < 2000) return G_SOURCE_CONTINUE;
            GtkWidget* dialog = filechooser::shownChooser();
            // No chooser is up at this moment, so the timer stays and tries again at its next
            // tick.
            if (!dialog) return G_SOURCE_CONTINUE;
            gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
            return G_SOURCE_REMOVE;
        },
        &watch);
    EXPECT_EQ(panel->runModal(), OpenPanel::CancelButton);
    EXPECT_TRUE(seen->hasExtraWidget);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(box->state(), Button::OnState);
    // The timer points at the local `watch`, so it has to be gone before the test returns; a null
    // context means the default one.
    EXPECT_EQ(g_main_context_find_source_by_id(nullptr, watcher), nullptr);
    // The view is free again for the next run.
    EXPECT_EQ(accessory->window(), nullptr);
}

} // namespace
