// Writes the seed stacks of the fuzz target legacy_stack into the folder given:
//   make_legacy_seeds fuzz/corpus/legacy_stack
#include "tests/support/LegacyFixtureStacks.h"
#include "tests/support/LegacyStackWriter.h"

#include <algorithm>
#include <cstdio>
#include <string>

using namespace testsupport::legacy;

namespace {

// Writes the bytes to folder/name, replacing a file already there. The folder must exist, since
// fopen makes no directories. A failed open or short write is printed with the path on standard
// error, and the caller goes on to its next seed.
void save(const std::string& folder, const char* name, const Bytes& bytes)
{
    const std::string path = folder + "/" + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    // fwrite runs only when the file did open. The item size of 1 makes its result a byte count,
    // comparable with bytes.size().
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::perror(path.c_str());
    if (file) std::fclose(file);
}

StackWriter oneCard()
{
    StackWriter w;
    w.cards.push_back(Card {});
    return w;
}

// Builds two cards and a list of blobs that refer to one another by number, so these numbers have
// to change together: the second card's master is 10, the first card's id, and the button's
// textFont 2 is the number given to DejaVu Sans in the FntL blob.
StackWriter everyRecord()
{
    StackWriter w;
    w.header.cursorID = 2;
    Card first;
    first.id = 10;
    first.name = "First";
    Background bg;
    bg.palette = { { 0xFFFF, 0, 0 }, { 0, 0, 0xFFFF } };
    bg.packedPixels = packBits(Bytes(32, 1));
    bg.flags = kPadFlag;
    first.items.push_back(background(bg));
    Graphic g;
    g.name = "LOGO";
    // The rect spans 4 by 8, so 32 values fill it: 32 pixel bytes before packing and 32 mask
    // flags. A new size has to be carried into both.
    g.rect = { 0, 0, 4, 8 };
    g.pixels = packBits(Bytes(32, 2));
    g.mask = maskBlock(8, 4, std::vector<bool>(32, true));
    first.items.push_back(graphic(g));
    Button b;
    b.name = "Go";
    b.rect = { 10, 10, 30, 80 };
    b.textFont = 2;
    b.linktocard = 2;
    b.items = { buttonItem(kScriptItem, Bytes { 'g', 'o' }),
        buttonItem(kPlugInActionItem, Bytes { 'a', '\\', 'x', 0 }, 20, kPadFlag), pathItem(kStackLinkItem, "HD:Other"),
        pathItem(kSoundFileItem, "HD:Beep"), pathItem(kMovieFileItem, "HD:Film"), launchItem("HD:App", "HD:Doc"),
        soundResourceItem(9, 3, 0), buttonItem(kWebAddressItem, Bytes { 'x', '.', 'o', 'r', 'g' }),
        buttonItem(kLiveVideoItem, {}, 0, 0, { 0, 0, 120, 160 }),
        buttonItem(kAnimationItem, Bytes { 'S', 'p', 'r', 't', 0, 0, 0, 0 }) };
    first.items.push_back(button(b));
    w.cards.push_back(first);
    Card second;
    second.id = 11;
    second.master = 10;
    TextBox box;
    box.name = "Story";
    box.rect = { 40, 40, 120, 300 };
    box.records.push_back({ 11, "Hello world", { { 0, 18, 14, 2, 0, 0, 0, 0 }, { 5, 18, 14, 2, 1, 0xFFFF, 0, 0 } } });
    second.items.push_back(textBox(box));
    w.cards.push_back(second);
    w.blobs.push_back({ fourCC("FntL"), 0, "", fontList({ { 2, "DejaVu Sans" } }) });
    // The rates are 16.16 fixed point, with the whole number in the upper half: 22050 becomes
    // 0x56220000 and 44100 becomes 0xAC440000. The latter does not fit a signed 32-bit int, so the
    // literals have to be unsigned.
    w.blobs.push_back({ fourCC("Snd "), 9, "Beep", soundResource(Bytes(40, 0x80), 22050u << 16) });
    w.blobs.push_back({ fourCC("Snd "), 10, "Wide", soundResource(Bytes(8, 1), 44100u << 16, 16) });
    w.blobs.push_back({ fourCC("Hlnk"), 1, "", link(0, "there", { buttonItem(kScriptItem, Bytes { 'x' }) }) });
    w.blobs.push_back({ fourCC("Actn"), 4, "", action({ buttonItem(kScriptItem, Bytes { 'y' }) }) });
    // Byte 111 ends the first 112 bytes and holds 8, the same count that the size adds after them.
    Bytes effect(112 + 8 + 2, 0);
    effect[5] = 3;
    effect[111] = 8;
    w.blobs.push_back({ fourCC("QTFX"), 3, "", effect });
    w.blobs.push_back({ fourCC("Midi"), 5, "Tune", Bytes { 'M', 'T', 'h', 'd' } });
    w.blobs.push_back({ fourCC("Crsr"), 6, "", cursor(1, 1, Bytes(40, 0)) });
    return w;
}

// Buttons whose items are plug-in actions of every kind, a region and sprite animations.
StackWriter buttonActions()
{
    StackWriter w;
    w.header.cardWidth = 64;
    w.header.cardHeight = 48;
    Card card;
    card.id = 1;
    // The action texts and the hideShow bytes below refer to this graphic by its name, so renaming
    // it means changing them too.
    Graphic target;
    target.name = "Star";
    target.rect = { 0, 0, 4, 8 };
    target.pixels = packBits(Bytes(32, 1));
    card.items.push_back(graphic(target));
    auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
    const std::pair<int, std::string> actions[] = { { 5, "2.5" }, { 6, "Story           20 100 2819" }, { 10, "hide" },
        { 11, "x\\1\\Hello\\OK" }, { 12, "setup" }, { 13, "Story\rOther" }, { 14, "3" }, { 15, "Star\rGo" },
        { 16, "play" }, { 17, "Hi{slow}there@{story}" }, { 18, "show graphic Star" }, { 19, "Yes\rNo" },
        { 20, "up\\Go" }, { 21, "mailto:a@b" }, { 22, "30   60   2    1  beep" }, { 23, "None;A, B\r\rC" },
        { 27, "10 20" }, { 28, "Wipe Left Slow 2 false false false x" }, { 29, "\x10+L +T3 HD:Pictures" },
        { 30, "5 medium good NONE take" }, { 31, "x 5" }, { 32, "120 On buttonName;Go" } };
    Button go;
    go.name = "Go";
    go.rect = { 10, 10, 20, 30 };
    card.items.push_back(button(go));
    Button many;
    many.name = "Many";
    many.rect = { 20, 10, 30, 30 };
    // Each pair becomes an item of its own, with the number as its id. The text goes in without a
    // terminating zero, since the lambda copies just the string's characters.
    for (const auto& [id, parameters] : actions)
        many.items.push_back(buttonItem(kPlugInActionItem, text(parameters), id));
    // The name is stored as a length byte and its characters: byte 4 holds 4, bytes 5 to 8 hold
    // Star. A longer name needs both counts changed and must end before byte 27.
    Bytes hideShow(28, 0);
    hideShow[3] = 1;
    hideShow[4] = 4;
    std::copy_n("Star", 4, hideShow.begin() + 5);
    hideShow[27] = 8;
    many.items.push_back(buttonItem(kPlugInActionItem, hideShow, 25));
    // Id 28 appears a second time here: the table gives it a text, this item 44 binary bytes.
    Bytes sequence(44, 0);
    sequence[33] = 1;
    sequence[41] = 2;
    many.items.push_back(buttonItem(kPlugInActionItem, sequence, 28));
    card.items.push_back(button(many));

    Sprite sheet;
    sheet.triggerKind = 2;
    sheet.timerKind = 1;
    sheet.moveMultiple = 25;
    sheet.msPerCel = 100;
    sheet.points = { { 20, 20, 40 }, { 40, 30, 0 } };
    // The two frames meet at 4 in the second coordinate and together cover 0, 0, 4, 8.
    sheet.frames = { { { 0, 0, 4, 4 } }, { { 0, 4, 4, 8 } } };
    sheet.firstPicture = cel(8, 4, 8, Bytes(16 * 4, 1));
    // Copied once the sheet is complete, so both sprites share points, timing and frames. The
    // second frame's dataLength of 4 equals the size of differenceData.
    Sprite differences = sheet;
    differences.celKind = 2;
    differences.differenceData = { 0x00, 0x01, 0x02, 0x02 };
    differences.frames[1].dataLength = 4;
    Button fly;
    fly.name = "Fly";
    fly.rect = { 30, 10, 40, 30 };
    // The region repeats the button's own rect, so the two move together.
    fly.items = { buttonItem(kAnimationItem, sprite(sheet)), buttonItem(kAnimationItem, sprite(differences)),
        buttonItem(kRegionItem,
            Bytes { 0, 8, 0, 4, 0, 4, 0, 0, 0xF0, 0, 0, 0, 0xF0, 0, 0, 0, 0xF0, 0, 0, 0, 0xF0, 0, 0, 0 }, 0, 0,
            { 30, 10, 40, 30 }) };
    card.items.push_back(button(fly));
    w.cards.push_back(card);
    return w;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_legacy_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    save(folder, "one_card.stk", oneCard().bytes());
    save(folder, "every_record.stk", everyRecord().bytes());
    // A fresh build, so the seed saved above is unaffected. Shrinking to one card drops the one
    // whose master is 10, while the blobs all stay.
    StackWriter player = everyRecord();
    player.header.newreserved2 = 0x4C50;
    player.cards.resize(1);
    save(folder, "player_one_card.stk", player.bytes());
    save(folder, "headline.stk", headlineStack().writer.bytes());
    save(folder, "button_actions.stk", buttonActions().bytes());
    return 0;
}
