// One queued unit of speech: the text (plain or attributed) a requestor handed over, or once
// processed the bytes the channel speaks, with its requestor (not retained; cleared when the
// requestor goes away) and its state flags.
#pragma once

#include "deckcore/speech/VLMSpeechTextParser.h"

#include <optional>
#include <string>

class VLMSpeechRequestor;

class VLMSpeechSpokenObject : public plat::Object {
    QUOR_OBJECT(VLMSpeechSpokenObject, plat::Object)
public:
    // An attributed text is copied. A null attributed text is a broken contract (assertion
    // "-[%@ %@]: text parameter should be either NSString or NSAttributedString"): the object
    // then holds an empty text.
    static plat::Ref<VLMSpeechSpokenObject> make(
        VLMSpeechParagraph text, VLMSpeechRequestor* requestor, bool parsed, bool highPriority);
    // Bytes already processed.
    static plat::Ref<VLMSpeechSpokenObject> makeWithData(
        std::string data, VLMSpeechRequestor* requestor, bool highPriority);

    // The text while not processed, the bytes once processed (nothing otherwise).
    const VLMSpeechParagraph* textToSpeak() const { return processed_ ? nullptr : &text_; }
    const std::string* dataToSpeak() const { return processed_ ? &data_ : nullptr; }
    void setDataToSpeak(std::string data);
    bool isProcessed() const { return processed_; }

    VLMSpeechRequestor* requestor() const { return requestor_; }
    void clearRequestor() { requestor_ = nullptr; }

    void markAsShouldBeDropped() { dropAsSoonAsPossible_ = true; }
    bool shouldBeDropped() const { return dropAsSoonAsPossible_; }
    bool needsParsing() const { return needsParsing_; }
    bool isHighPriority() const { return highPriority_; }
    bool chooseVoiceBeforeProcessing() const { return chooseVoiceBeforeProcessing_; }
    void setChooseVoiceBeforeProcessing(bool flag) { chooseVoiceBeforeProcessing_ = flag; }

    bool isBeingProcessedBySpeaker() const { return beingProcessedBySynth_; }
    bool isBeingSpoken() const { return beingSpoken_; }
    void prepareForSpeaking() { beingProcessedBySynth_ = beingSpoken_ = true; }
    void setHasBeenProcessed() { beingProcessedBySynth_ = false; }
    void setHasBeenSpoken() { beingSpoken_ = false; }

    std::string description() const override;

protected:
    VLMSpeechSpokenObject() = default;
    ~VLMSpeechSpokenObject() override = default;

private:
    VLMSpeechRequestor* requestor_ = nullptr;
    VLMSpeechParagraph text_;
    std::string data_;
    bool processed_ = false;
    bool needsParsing_ = false;
    bool highPriority_ = false;
    bool dropAsSoonAsPossible_ = false;
    bool beingProcessedBySynth_ = false;
    bool beingSpoken_ = false;
    bool chooseVoiceBeforeProcessing_ = false;
};
