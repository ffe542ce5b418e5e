// A stop asked for while the tablet export runs on the main thread: the export sends the waiting
// events between two objects, so a key handled by a window of the program stops it there, and
// the package holds what was written before.
#include "deckcore/document/KXDocument.h"
#include "deckcore/document/KXiPadExporter.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXShadowedObject.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/storage/KXZipWrapper.h"
#include "deckcore/util/coding/KXXMLElementText.h"
#include "platform/foundation/FileWrapper.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Application.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <gtest/gtest.h>

namespace {

// The stop button of a progress window: its key stops the export it is given.
class StopKeyView : public plat::View {
    QUOR_OBJECT(StopKeyView, plat::View)
public:
    bool acceptsFirstResponder() const override { return true; }
    void keyDown(plat::Event*) override
    {
        ++presses;
        if (exporter) exporter->terminateExport();
    }
    KXiPadExporter* exporter = nullptr;
    int presses = 0;
};

// The number of card objects each card file of the package holds, in card order.
std::vector<size_t> objectsPerCard(KXZipWrapper* package, size_t cards)
{
    std::vector<size_t> counts;
    plat::FileWrapper* contents = package ? package->fileWrapperNamed("Contents") : nullptr;
    for (size_t i = 0; contents && i < cards; ++i) {
        plat::FileWrapper* file = contents->fileWrapperNamed("card" + std::to_string(i) + ".xml");
        std::string error;
        std::optional<KXXMLElement> root
            = file ? KXXMLElementFromText(std::string(file->regularFileContents().view()), &error) : std::nullopt;
        size_t objects = 0;
        if (root)
            for (const KXXMLElement& child : root->children) objects += child.name == "objImage";
        counts.push_back(objects);
    }
    return counts;
}

} // namespace

QUOR_DEFINE_CLASS(StopKeyView, "TabletExportStopTestKeyView")

TEST(TabletExportStop, AKeyWaitingWhileTheExportRunsStopsItAtTheNextObject)
{
    plat::AutoreleasePool pool;
    plat::Application* application = plat::Application::shared();
    ASSERT_TRUE(application);
    auto document = plat::make<KXDocument>();
    KXStack* stack = document->stack();
    ASSERT_TRUE(stack);
    // Three cards of three objects.
    while (stack->quorCount() < 3) stack->addChild(KXUserObject::defaultObject<KXCard>().get());
    for (size_t i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            stack->quorChildAtIndex(i)->addChild(KXUserObject::defaultObject<KXShadowedObject>().get());

    plat::Ref<plat::Window> window = plat::Window::create(plat::Rect(0, 0, 200, 100), plat::WindowStyle::Borderless);
    auto stop = plat::make<StopKeyView>();
    window->contentView()->addSubview(stop.get());
    ASSERT_TRUE(window->makeFirstResponder(stop.get()));
    auto exporter = plat::make<KXiPadExporter>();
    stop->exporter = exporter.get();

    // Nothing waiting: every object is written.
    plat::Ref<KXZipWrapper> whole = exporter->fileWrapperForDocument(document.get());
    EXPECT_EQ(objectsPerCard(whole.get(), 3), (std::vector<size_t> { 3, 3, 3 }));
    EXPECT_EQ(stop->presses, 0);

    // A key waiting when the export starts: it is handled at the first question, and the cards
    // written after hold nothing more; the package still has every card file.
    plat::Event::Fields key;
    key.type = plat::EventType::KeyDown;
    key.window = window.get();
    key.characters = "\x1b";
    plat::EventQueue::postEvent(plat::Event::create(key).get(), false);
    plat::Ref<KXZipWrapper> stopped = exporter->fileWrapperForDocument(document.get());
    EXPECT_EQ(stop->presses, 1);
    EXPECT_EQ(objectsPerCard(stopped.get(), 3), (std::vector<size_t> { 0, 0, 0 }));
    EXPECT_EQ(plat::EventQueue::count(), 0u);

    window->close();
    document->close();
}
