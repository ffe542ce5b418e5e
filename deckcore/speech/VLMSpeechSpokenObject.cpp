/*
 * Creates spoken objects and moves them from text to bytes. make starts with text that may still
 * need parsing; makeWithData starts in the processed state by going through setDataToSpeak, the
 * same step that later converts an object made from text. The processed flag decides which of the
 * two contents the accessors and description show.
 */
#include "deckcore/speech/VLMSpeechSpokenObject.h"

#include "platform/runtime/Format.h"
#include "platform/text/AttributedString.h"

QUOR_DEFINE_CLASS(VLMSpeechSpokenObject, "VLMSpeechSpokenObject")

plat::Ref<VLMSpeechSpokenObject> VLMSpeechSpokenObject::make(
    VLMSpeechParagraph text, VLMSpeechRequestor* requestor, bool parsed, bool highPriority)
{
    plat::Ref<VLMSpeechSpokenObject> object = plat::adopt(new VLMSpeechSpokenObject());
    if (auto* attributed = std::get_if<plat::Ref<plat::AttributedString>>(&text)) {
        if (*attributed) {
            // The copy keeps the queued text independent of later changes to the caller's
            // attributed string.
            object->text_ = plat::AttributedString::createWithAttributedString(**attributed);
        } else {
            plat::log("-[VLMSpeechSpokenObject initWithTextToSpeak:requestor:parsed:highPriority:]: text parameter "
                      "should be either NSString or NSAttributedString");
            object->text_ = std::string();
        }
    } else {
        object->text_ = std::move(text);
    }
    object->requestor_ = requestor;
    object->needsParsing_ = !parsed;
    object->highPriority_ = highPriority;
    return object;
}

plat::Ref<VLMSpeechSpokenObject> VLMSpeechSpokenObject::makeWithData(
    std::string data, VLMSpeechRequestor* requestor, bool highPriority)
{
    plat::Ref<VLMSpeechSpokenObject> object = plat::adopt(new VLMSpeechSpokenObject());
    object->requestor_ = requestor;
    object->highPriority_ = highPriority;
    object->setDataToSpeak(std::move(data));
    return object;
}

void VLMSpeechSpokenObject::setDataToSpeak(std::string data)
{
    data_ = std::move(data);
    // The text is dropped once bytes exist. A pointer taken earlier from textToSpeak now sees an
    // empty string, so the text must be read before this call.
    text_ = std::string();
    processed_ = true;
    needsParsing_ = false;
}

std::string VLMSpeechSpokenObject::description() const
{
    std::string text;
    if (processed_) {
        text = data_;
    } else if (const auto* plain = std::get_if<std::string>(&text_)) {
        text = *plain;
    } else if (const auto& attributed = std::get<plat::Ref<plat::AttributedString>>(text_)) {
        text = attributed->string();
    }
    // Keeps log lines short: a content of 75 bytes shows its first 60 and three dots.
    if (text.size() > 60) text = text.substr(0, 60) + "...";
    return std::string("<VLMSpeechSpokenObject \"") + text + "\"" + (processed_ ? " processed" : "")
        + (highPriority_ ? " high" : "") + (dropAsSoonAsPossible_ ? " dropped" : "") + ">";
}
