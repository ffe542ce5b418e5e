// The text-to-speech action: speaks a fixed text, or the text of a text object of its card, when
// its event fires. It does not speak through the speech manager's channel: the text is turned
// into sound files 32 words at a time (KXTextToMovieConverter, over the action's own synthesizer),
// and each file plays through the shared action media player as a sound while the next ones are
// converted. The action finishes once, after the last file has played (at once when there is no
// text); it is the same object on every run.
//
// Its voice is an installed voice chosen by name; rate and pitch are steps of −2 to 2 around the
// default voice's own values (rate ±40 and ±100 words a minute, pitch ± half and the whole of the
// pitch modulation; any other step gives the default value, and is stored as given).
//
// Stopping stops the conversion and the file being played, forgets the files not played yet and
// finishes once. A file stopped by someone else (another sound taking the foreground) is not
// followed by the next one.
//
// Stored keys, after the base's: "textToSpeak", "textObjectUID", "usesTextObject",
// "relativeSpeechPitch", "relativeSpeechRate", "voiceName" (loading goes through the setters, so a
// loaded voice and steps reconfigure the settings and the synthesizer). No exchange element, no
// web form. Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/speech/KXTextToMovieConverter.h"
#include "deckcore/speech/VLMSpeechManager.h"
#include "deckcore/speech/VLMSpeechSettings.h"
#include "deckcore/speech/VLMSpeechVoice.h"

#include <string>
#include <variant>
#include <vector>

class KXUID;

class KXTextToSpeakAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXTextObjectUIDAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXTextToSpeechUsesTextObjectAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXTextToSpeechPitchAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXTextToSpeechRateAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXTextToSpeechVoiceAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXTextToSpeechActionAttributes : public virtual KXTextToSpeakAttribute,
                                       public virtual KXTextObjectUIDAttribute,
                                       public virtual KXTextToSpeechUsesTextObjectAttribute,
                                       public virtual KXTextToSpeechPitchAttribute,
                                       public virtual KXTextToSpeechRateAttribute,
                                       public virtual KXTextToSpeechVoiceAttribute {
public:
    QUOR_PROTOCOL_DECL()
};

class KXTextToSpeechAction : public KXNBAAction,
                             public KXTextToSpeechActionAttributes,
                             public KXMovieDelegate,
                             public KXTextToMovieConverterDelegate,
                             public VLMSpeechRequestor {
    QUOR_OBJECT(KXTextToSpeechAction, KXNBAAction)
public:
    KXTextToSpeechAction() = default;

    // MARK: Attributes (undoable, announced; nothing when unchanged)
    const std::string& textToSpeak() const { return textToSpeak_; }
    void setTextToSpeak(std::string text);
    KXUID* textObjectUID() const { return textObjectUID_.get(); }
    void setTextObjectUID(KXUID* uid);
    bool usesTextObject() const { return usesTextObject_; }
    void setUsesTextObject(bool flag);
    int32_t relativeSpeechRate() const { return speechRate_; }
    void setRelativeSpeechRate(int32_t step);
    int32_t relativeSpeechPitch() const { return speechPitch_; }
    void setRelativeSpeechPitch(int32_t step);
    plat::Ref<VLMSpeechVoice> speechVoice();
    void setSpeechVoice(VLMSpeechVoice* voice);
    // The voice's name; setting picks the first installed voice of exactly that name (an unknown
    // name changes nothing).
    std::string voiceName();
    void setVoiceName(const std::string& name);

    // The default voice's own rate and pitch moved by a step.
    static float speechRateFromRelativeValue(int32_t step);
    static float speechPitchFromRelativeValue(int32_t step);
    // The synthesizer's identifier of the first installed voice whose identifier holds the voice's
    // name; empty (the default voice) when none does.
    std::string voiceIdentifier();

    VLMSpeechSettings* speechSettings() override;
    VLMMutableSpeechSettings* mutableSpeechSettings();
    plat::SpeechSynthesizer* speechSynthesizer();

    // MARK: Running
    bool isValid() const override;
    bool canBeStopped() const override { return true; }
    void startInContext(KXActionExecutionContext* context) override;
    void stop(plat::Object* sender) override;
    // Whether a run is under way (converting or playing).
    bool isRunning() const { return running_; }
    KXMovie* currentlyPlayingMovie() const { return currentMovie_.get(); }

    void movieDidEnd(KXMovie* movie) override;
    void movieDidStop(KXMovie* movie) override;
    void converterDidFinishConvertingComponentToFile(const std::string& path) override;
    void converterDidfinishConvertingAllComponents() override;
    void speechManagerDidFinishSpeaking(VLMSpeechManager* manager) override;

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    plat::Ref<KXAction> copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
        const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority,
        KXUID* imageObject) const override;

protected:
    ~KXTextToSpeechAction() override;

private:
    friend struct KXTextToSpeechActionStoring;
    // The end of the converted components, in the list after the last path.
    struct EndMark { };
    using Component = std::variant<std::string, EndMark>;

    std::string textOfRun();
    void speakNextComponent();
    void finishRun();
    void dropMovie();
    void dropConverter();
    void announce(uint32_t change, std::initializer_list<const plat::Protocol*> attributes);
    void registerUndo(const char* name, std::function<void()> undo);

    std::string textToSpeak_;
    plat::Ref<KXUID> textObjectUID_;
    bool usesTextObject_ = false;
    plat::Ref<VLMMutableSpeechSettings> speechSettings_;
    plat::Ref<plat::SpeechSynthesizer> speechSynthesizer_;
    int32_t speechRate_ = 0;
    int32_t speechPitch_ = 0;
    plat::Ref<KXMovie> currentMovie_;
    std::vector<Component> unplayed_;
    plat::Ref<KXTextToMovieConverter> converter_;
    bool running_ = false;
};
