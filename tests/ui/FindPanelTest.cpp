// The find panel and the text view's find commands: matches with and without case, wrapping,
// replacing with one undo step, the panel's own window and its fields and Return key.
#include "platform/ui/FindPanel.h"

#include "UITestSupport.h"
#include "platform/foundation/UndoManager.h"
#include "platform/text/Font.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/TextView.h"
#include "platform/ui/Toolkit.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace plat;

namespace {

class UndoDelegate : public TextViewDelegate {
public:
    virtual ~UndoDelegate() = default;
    Ref<UndoManager> undo = make<UndoManager>();
    UndoManager* undoManagerForTextView(TextView*) override { return undo.get(); }
};

class FindPanelCommands : public testing::Test {
protected:
    void SetUp() override
    {
        view = TextView::create(Rect(0, 0, 300, 200));
        view->setTypingAttributes({ { FontAttributeName, Value(plat::Font::createWithName("DejaVuSans", 14)) } });
        view->textStorage()->replaceCharactersInRange(
            { 0, 0 }, *AttributedString::create(u"The cat saw a cat. CAT!", view->typingAttributes()));
        delegate.undo->setGroupsByEvent(false);
        view->setDelegate(&delegate);
        setBeepHandlerForTesting([this] { ++beeps; });
        panel().setFindString("cat");
        panel().setReplaceString("");
        panel().setIgnoresCase(false);
    }
    void TearDown() override
    {
        if (view) view->setDelegate(nullptr);
        setBeepHandlerForTesting({});
        panel().close();
        panel().setFindString("");
        panel().setReplaceString("");
        panel().setIgnoresCase(false);
        panel().setStatus("");
    }
    static FindPanel& panel() { return FindPanel::shared(); }
    std::u16string text() const { return view->textStorage()->characters(); }

    Ref<TextView> view;
    UndoDelegate delegate;
    int beeps = 0;
};

} // namespace

TEST_F(FindPanelCommands, NextAndPreviousWrapRoundAndCaseIsIgnoredOnlyWhenAsked)
{
    struct Step {
        int64_t tag;
        Range selection;
    };
    const Step steps[] = {
        { TextView::FindPanelActionNext, { 4, 3 } },
        { TextView::FindPanelActionNext, { 14, 3 } },
        { TextView::FindPanelActionNext, { 4, 3 } }, // round to the first
        { TextView::FindPanelActionPrevious, { 14, 3 } }, // round to the last
        { TextView::FindPanelActionPrevious, { 4, 3 } },
    };
    for (const Step& step : steps) {
        EXPECT_TRUE(view->performFindPanelAction(step.tag));
        EXPECT_EQ(view->selectedRange(), step.selection);
    }
    panel().setIgnoresCase(true);
    EXPECT_TRUE(view->performFindPanelAction(TextView::FindPanelActionSelectAll));
    EXPECT_EQ(view->selectedRanges(), (std::vector<Range> { { 4, 3 }, { 14, 3 }, { 19, 3 } }));

    // The selection becomes the find string.
    view->setSelectedRange({ 8, 3 });
    EXPECT_TRUE(view->performFindPanelAction(TextView::FindPanelActionSetFindString));
    EXPECT_EQ(panel().findString(), "saw");

    // Nothing found: a beep and the panel says so; the selection stays.
    panel().setFindString("dog");
    EXPECT_FALSE(view->performFindPanelAction(TextView::FindPanelActionNext));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(panel().status(), "Not found");
    EXPECT_EQ(view->selectedRange(), (Range { 8, 3 }));
    panel().setFindString("");
    EXPECT_FALSE(view->performFindPanelAction(TextView::FindPanelActionNext));
    EXPECT_FALSE(view->performFindPanelAction(99));
}

TEST_F(FindPanelCommands, ReplacingChangesMatchesOnlyAndReplaceAllIsOneUndoStep)
{
    panel().setReplaceString("dog");
    delegate.undo->beginUndoGrouping();
    // Replace changes the selection only when it is a match.
    view->setSelectedRange({ 0, 3 });
    EXPECT_FALSE(view->performFindPanelAction(TextView::FindPanelActionReplace));
    EXPECT_EQ(text(), u"The cat saw a cat. CAT!");
    EXPECT_TRUE(view->performFindPanelAction(TextView::FindPanelActionReplaceAndFind)); // finds the first
    EXPECT_EQ(view->selectedRange(), (Range { 4, 3 }));
    EXPECT_TRUE(view->performFindPanelAction(TextView::FindPanelActionReplaceAndFind));
    EXPECT_EQ(text(), u"The dog saw a cat. CAT!");
    EXPECT_EQ(view->selectedRange(), (Range { 14, 3 }));
    delegate.undo->endUndoGrouping();

    panel().setIgnoresCase(true);
    panel().setReplaceString("bird");
    EXPECT_TRUE(view->performFindPanelAction(TextView::FindPanelActionReplaceAll));
    EXPECT_EQ(text(), u"The dog saw a bird. bird!");
    EXPECT_EQ(panel().status(), "2 replaced");
    EXPECT_EQ(delegate.undo->undoActionName(), "Replace All");
    delegate.undo->undo();
    EXPECT_EQ(text(), u"The dog saw a cat. CAT!");

    // A view that cannot be edited replaces nothing.
    view->setEditable(false);
    EXPECT_FALSE(view->performFindPanelAction(TextView::FindPanelActionReplaceAll));
    EXPECT_EQ(text(), u"The dog saw a cat. CAT!");
}

TEST_F(FindPanelCommands, ThePanelsWindowShowsTheStringsAndItsFieldsFind)
{
    ASSERT_TRUE(toolkitIsRunning());
    EXPECT_TRUE(view->performFindPanelAction(TextView::FindPanelActionShowFindPanel));
    ASSERT_TRUE(panel().isVisible());
    EXPECT_EQ(panel().target(), view.get());
    auto* window = static_cast<GtkWidget*>(panel().toolkitWindowForTesting());
    ASSERT_TRUE(window);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(window)), "Find");

    // The fields in order: find, replace.
    std::vector<GtkWidget*> entries;
    GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(window))));
    for (GList* c = children; c; c = c->next)
        if (GTK_IS_ENTRY(c->data))
            entries.insert(entries.begin(), GTK_WIDGET(c->data)); // the grid lists them last first
    g_list_free(children);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entries[0])), "cat");

    // Typing in the field sets the find string; Return finds the next match in the target.
    gtk_entry_set_text(GTK_ENTRY(entries[0]), "saw");
    EXPECT_EQ(panel().findString(), "saw");
    gtk_widget_activate(entries[0]);
    EXPECT_EQ(view->selectedRange(), (Range { 8, 3 }));
    // A string set in code shows in the field.
    panel().setReplaceString("met");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entries[1])), "met");

    panel().close();
    EXPECT_FALSE(panel().isVisible());
    // The target gone, the buttons do nothing.
    view = nullptr;
    EXPECT_EQ(panel().target(), nullptr);
    panel().findNext();
}
