// render_cards STACK FOLDER [--objects] [--widgets] [--press NAME] [--special NAME] [--scale S]:
// writes every card of a saved stack as FOLDER/<index>.png (from 0, in stack order), drawn as the
// player shows it at the card's size (times S, a positive number up to 16, given --scale S). For looking at what the
// renderer makes of a stack; built with the tests and never installed.
//
// With --objects it also writes FOLDER/objects.plist (XML): one array per card
// of one dictionary per object, in card order: "class" (the class name), "UID"
// (the object's UID, when it has one), and for text views "rotatable", "text"
// (plain), "shadowEnabled", "shadowAngle", "shadowDistance", "shadowBlurRadius"
// and "spacing", so that a test can see what a stack became after it was read.
//
// --widgets starts the toolkit on the display first, so that system controls draw through their
// widgets as in the player's window; without it (or without a display) controls draw nothing.
//
// --press NAME draws the button object named NAME as pressed in the player (its interactive
// highlight on), --special NAME with the special-access highlight on; each may be given more than
// once, and a name that names no button object on any card is an error (nothing is written).
#include "deckcore/buttons/KXSystemButtonAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXSystemTextViewAttributes.h"
#include "deckcore/model/KXTextAttributes.h"
#include "deckcore/model/KXUserObject.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runtime/AutoreleasePool.h"
#include "platform/ui/Toolkit.h"
#include "tests/support/CardRendering.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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

// The command line: two paths, then the options in any order.
struct Options {
    bool objects = false;
    bool widgets = false;
    std::vector<std::string> pressed;
    std::vector<std::string> special;
    double scale = 1;
};

// Turns on the highlights the options ask for, on the objects of every card named so. False (with
// a message) when a name matches no object that takes that highlight.
bool applyHighlights(KXStack* stack, const Options& options)
{
    auto apply = [&](const std::string& name, bool pressed) {
        bool found = false;
        for (const plat::Ref<KXNode>& child : stack->quorChildren()) {
            auto* card = plat::objectCast<KXCard>(child.get());
            if (!card) continue;
            for (const plat::Ref<KXNode>& object : card->quorChildren()) {
                auto* user = plat::objectCast<KXUserObject>(object.get());
                if (!user || user->quorName() != name) continue;
                if (pressed) {
                    if (auto* mode = plat::query<KXSystemButtonInteractiveModeAttributes>(object.get())) {
                        mode->setQuorHighlightedInInteractiveMode(true);
                        found = true;
                    }
                } else if (auto* access = plat::query<KXSystemButtonSpecialAccessHighlightAttributes>(object.get())) {
                    access->setSpecialAccessHighlightActive(true);
                    found = true;
                }
            }
        }
        if (!found)
            std::fprintf(stderr, "render_cards: no button named \"%s\" for %s\n", name.c_str(),
                pressed ? "--press" : "--special");
        return found;
    };
    bool all = true;
    for (const std::string& name : options.pressed) all = apply(name, true) && all;
    for (const std::string& name : options.special) all = apply(name, false) && all;
    return all;
}

int renderCards(const fs::path& stackPath, const fs::path& folder, const Options& options)
{
    const bool objects = options.objects;
    plat::AutoreleasePool pool;
    plat::Error error;
    plat::Ref<KXDocumentStoring> document = testsupport::openStackDocument(stackPath, &error);
    KXStack* stack = document ? document->stack() : nullptr;
    if (!stack) {
        std::fprintf(stderr, "render_cards: cannot open %s: %s\n", stackPath.c_str(), error.description().c_str());
        return 1;
    }
    if (!applyHighlights(stack, options)) {
        document->close();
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
        plat::Ref<plat::BitmapContext> picture
            = card ? testsupport::CardRendering(card).draw(nullptr, options.scale) : nullptr;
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

bool parseOptions(int argc, char** argv, Options& options)
{
    for (int i = 3; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--objects") {
            options.objects = true;
        } else if (arg == "--widgets") {
            options.widgets = true;
        } else if ((arg == "--press" || arg == "--special") && i + 1 < argc && argv[i + 1][0] != '\0') {
            (arg == "--press" ? options.pressed : options.special).emplace_back(argv[++i]);
        } else if (arg == "--scale" && i + 1 < argc) {
            char* end = nullptr;
            options.scale = std::strtod(argv[++i], &end);
            if (end == argv[i] || *end != '\0' || !(options.scale > 0 && options.scale <= 16)) return false;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (argc < 3 || !parseOptions(argc, argv, options)) {
        std::fprintf(stderr,
            "usage: render_cards STACK FOLDER [--objects] [--widgets] [--press NAME] [--special NAME] [--scale S]\n");
        return 2;
    }
    const fs::path stack = fs::absolute(argv[1]), folder = fs::absolute(argv[2]);
    if (options.widgets && !plat::startToolkit()) {
        std::fprintf(stderr, "render_cards: --widgets needs a display\n");
        return 1;
    }
    return renderCards(stack, folder, options);
}
