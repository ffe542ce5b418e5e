// The parameters of an older stack's credits-scroll plug-in action, read once, and the scrolling
// action they make.
//
// Two forms are stored. The text form (more than 16 characters): the text box's name in
// characters 0 to 15, then at least three words: speed, number of steps and flags (bits 0 to 7
// the amount in pixels, 0x0100 by lines, 0x0200 horizontally, 0x0800 clicks ignored). The binary
// form (exactly 24 bytes, big-endian): steps, speed, pixels, unit (0 lines), then the box's name
// as a length byte at 8 (at most 15) and its characters from 9. The text form is tried first.
#pragma once

#include "platform/runtime/Object.h"
#include "platform/runtime/Value.h"

#include <optional>
#include <string>

class KXAutoScrollAction;

class KXOldFormatCreditsScrollNBA {
public:
    explicit KXOldFormatCreditsScrollNBA(plat::Data data);

    // A new scrolling action; with valid parameters it carries them, otherwise it stays as made.
    plat::Ref<KXAutoScrollAction> autoScrollAction();
    // The text box's name; nothing without valid parameters.
    std::optional<std::string> targetTextBoxName();
    void setTargetTextBoxName(std::string name) { textBoxName_ = std::move(name); }

private:
    void parseParametersIfNeeded();
    bool parseParametersFromStringData();
    bool parseParametersFromBinaryData();

    plat::Data data_;
    std::string textBoxName_;
    int32_t speed_ = 0, steps_ = 0, pixels_ = 0;
    bool isScrollLines_ = false, isScrollIgnoreClicks_ = false, isScrollHorizontally_ = false;
    bool parametersParsed_ = false, parametersValid_ = false;
};
