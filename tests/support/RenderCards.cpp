// render_cards STACK FOLDER [--objects]: writes every card of a saved stack as
// FOLDER/<index>.png (from 0, in stack order), drawn as the player shows it at
// the card's size. For looking at what the renderer makes of a stack; built
// with the tests and never installed.
//
// With --objects it also writes FOLDER/objects.plist (XML): one array per card
// of one dictionary per object, in card order: "class" (the class name), "UID"
// (the object's UID, when it has one), and for text views "rotatable", "text"
// (plain), "shadowEnabled", "shadowAngle", "shadowDistance", "shadowBlurRadius"
// and "spacing", so that a test can see what a stack became after it was read.
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/text/KXSystemTextViewAttributes.h"
#include "deckcore/text/KXTextAttributes.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/CardRendering.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

plat::Value objectDescription(KXNode* node)
{
    plat::Dictionary entry { { "class", node->className() } };
    if (auto* user = plat::objectCast<KXUserObject>(node))
        if (KXUID* uid = user->UID()) entry.set("UID", uid->stringValue());
    if (auto* textView = plat::query<KXSystemTextViewAttributes>(node)) {
        entry.set("rotatable", textView->isRotatableText());
        entry.set("text", textView->quorPlainText());
    }
    if (auto* traits = plat::query<KXSystemTextViewFontTraitsAttributes>(node)) {
        entry.set("shadowEnabled", traits->isQuorShadowEnabled());
        entry.set("shadowAngle", double(traits->quorShadowAngle()));
        entry.set("shadowDistance", double(traits->quorShadowDistance()));
        entry.set("shadowBlurRadius", double(traits->quorShadowBlurRadius()));
        entry.set("spacing", double(traits->quorSpaceBetweenCharacters()));
    }
    return entry;
}

bool writeObjects(const plat::Array& cards, const fs::path& path)
{
    plat::Error error;
    plat::Data data = plat::PropertyList::writeXML(plat::Value(cards), &error);
    if (data.size() == 0) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.bytes()), std::streamsize(data.size()));
    return bool(out);
}

int renderCards(const fs::path& stackPath, const fs::path& folder, bool objects)
{
    plat::AutoreleasePool pool;
    plat::Error error;
    plat::Ref<KXDocumentStoring> document = testsupport::openStackDocument(stackPath, &error);
    KXStack* stack = document ? document->stack() : nullptr;
    if (!stack) {
        std::fprintf(stderr, "render_cards: cannot open %s: %s\n", stackPath.c_str(), error.description().c_str());
        return 1;
    }
    std::error_code made;
    fs::create_directories(folder, made);
    int failures = 0;
    size_t index = 0;
    plat::Array cards;
    for (const plat::Ref<KXNode>& child : stack->quorChildren()) {
        plat::AutoreleasePool cardPool;
        const fs::path path = folder / (std::to_string(index) + ".png");
        auto* card = plat::objectCast<KXCard>(child.get());
        if (objects) {
            plat::Array described;
            if (card)
                for (const plat::Ref<KXNode>& object : card->quorChildren())
                    described.push_back(objectDescription(object.get()));
            cards.push_back(plat::Value(std::move(described)));
        }
        plat::Ref<plat::BitmapContext> picture = card ? testsupport::CardRendering(card).draw() : nullptr;
        if (!picture || !testsupport::writePNG(picture.get(), path)) {
            std::fprintf(stderr, "render_cards: card %zu was not written\n", index);
            ++failures;
        } else {
            std::printf("%s\n", path.c_str());
        }
        ++index;
    }
    if (objects && !writeObjects(cards, folder / "objects.plist")) {
        std::fprintf(stderr, "render_cards: objects.plist was not written\n");
        ++failures;
    }
    document->close();
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool objects = argc == 4 && std::string_view(argv[3]) == "--objects";
    if (argc != 3 && !objects) {
        std::fprintf(stderr, "usage: render_cards STACK FOLDER [--objects]\n");
        return 2;
    }
    const fs::path stack = fs::absolute(argv[1]), folder = fs::absolute(argv[2]);
    return renderCards(stack, folder, objects);
}
