// render_cards STACK FOLDER: writes every card of a saved stack as FOLDER/<index>.png (from 0, in
// stack order), drawn as the player shows it at the card's size. For looking at what the
// renderer makes of a stack; built with the tests and never installed.
#include "deckcore/model/KXStack.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/CardRendering.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

// Fontconfig loses a few hundred bytes while it parses its configuration files, once per process,
// when a card's text is drawn: the leak checker ignores allocations made inside fontconfig only.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

int renderCards(const fs::path& stackPath, const fs::path& folder)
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
    for (const plat::Ref<KXNode>& child : stack->quorChildren()) {
        plat::AutoreleasePool cardPool;
        const fs::path path = folder / (std::to_string(index) + ".png");
        auto* card = plat::objectCast<KXCard>(child.get());
        plat::Ref<plat::BitmapContext> picture = card ? testsupport::CardRendering(card).draw() : nullptr;
        if (!picture || !testsupport::writePNG(picture.get(), path)) {
            std::fprintf(stderr, "render_cards: card %zu was not written\n", index);
            ++failures;
        } else {
            std::printf("%s\n", path.c_str());
        }
        ++index;
    }
    document->close();
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_cards STACK FOLDER\n");
        return 2;
    }
    const fs::path stack = fs::absolute(argv[1]), folder = fs::absolute(argv[2]);
    return renderCards(stack, folder);
}
