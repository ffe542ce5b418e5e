/*
 * Decodes the stored parameters of a credits scroll and hands them out as a scrolling action and a
 * text box name. Both getters first run the same parse, which happens once and leaves its values
 * and a validity flag in the fields.
 */
#include "deckcore/legacy/KXOldFormatCreditsScrollNBA.h"

#include "deckcore/legacy/KXOldFormatNBAText.h"
#include "deckcore/legacy/KXOldFormatText.h"
#include "deckcore/library/KXAutoScrollAction.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/util/objects/KXUID.h"
#include "deckcore/util/text/NSString+KXExtensions.h"
#include "platform/foundation/Timer.h"

#include <algorithm>

KXOldFormatCreditsScrollNBA::KXOldFormatCreditsScrollNBA(plat::Data data)
    : data_(std::move(data))
{
}

plat::Ref<KXAutoScrollAction> KXOldFormatCreditsScrollNBA::autoScrollAction()
{
    parseParametersIfNeeded();
    auto action = plat::make<KXAutoScrollAction>();
    if (!parametersValid_) return action;
    action->setNumberOfSteps(steps_);
    action->setStepsPerSecond(speed_);
    action->setScrollAmount(pixels_);
    action->setIgnoreMouseClicks(isScrollIgnoreClicks_);
    action->setScrollUnits(isScrollLines_ ? 1 : 0);
    action->setScrollDirection(isScrollHorizontally_ ? 1 : 0);
    return action;
}

std::optional<std::string> KXOldFormatCreditsScrollNBA::targetTextBoxName()
{
    parseParametersIfNeeded();
    if (!parametersValid_) return std::nullopt;
    return textBoxName_;
}

void KXOldFormatCreditsScrollNBA::parseParametersIfNeeded()
{
    if (parametersParsed_) return;
    // Set before parsing, so data that fits neither form is not parsed again.
    parametersParsed_ = true;
    // The binary reader runs only if the text reader fails, and that one assigns no field until
    // its checks have passed.
    parametersValid_ = parseParametersFromStringData() || parseParametersFromBinaryData();
}

bool KXOldFormatCreditsScrollNBA::parseParametersFromStringData()
{
    std::optional<std::string> text = quorStringWithASCIIData(data_);
    if (!text || text->size() <= 16) return false;
    std::string name = text->substr(0, 16);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    std::vector<std::string> words = KXOldFormatNBAWords(text->substr(16));
    if (words.size() < 3) return false;
    textBoxName_ = std::move(name);
    speed_ = KXOldFormatNBAIntValue(words[0]);
    steps_ = KXOldFormatNBAIntValue(words[1]);
    // Only the low 16 bits count. A third word of 2307 (0x0903) means 3 pixels, by lines, clicks
    // ignored, not horizontal.
    const uint32_t flags = uint32_t(KXOldFormatNBAIntValue(words[2])) & 0xFFFF;
    pixels_ = int32_t(flags & 0xFF);
    isScrollLines_ = flags & 0x0100;
    isScrollHorizontally_ = flags & 0x0200;
    isScrollIgnoreClicks_ = flags & 0x0800;
    return true;
}

bool KXOldFormatCreditsScrollNBA::parseParametersFromBinaryData()
{
    if (data_.size() != 24) return false;
    const uint8_t* b = data_.bytes();
    // Words are unsigned: 0xFFFF gives 65535, not -1.
    auto word = [b](size_t at) { return int32_t(uint16_t(b[at] << 8 | b[at + 1])); };
    steps_ = word(0);
    speed_ = word(2);
    pixels_ = word(4);
    isScrollLines_ = word(6) == 0;
    isScrollIgnoreClicks_ = false;
    isScrollHorizontally_ = false;
    // Capping the length at 15 keeps the name inside the data, as 9 + 15 = 24.
    const size_t length = std::min<size_t>(b[8], 15);
    textBoxName_ = KXOldFormatASCIIString(b + 9, length);
    return true;
}
