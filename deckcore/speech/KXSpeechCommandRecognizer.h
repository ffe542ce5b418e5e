// The run context's recognizer made real: the commands go to the platform's recognizer
// (PocketSphinx on the default sound input), and what it hears comes back through
// KXSpeechRecognizer's `recognizeCommand`. Installed as KXSpeechRecognizer's maker when the
// library loads. Main thread only.
#pragma once

#include "deckcore/actions/KXSpeechRecognizer.h"
#include "platform/speech/SpeechRecognizer.h"

class KXSpeechCommandRecognizer : public KXSpeechRecognizer {
    QUOR_OBJECT(KXSpeechCommandRecognizer, KXSpeechRecognizer)
public:
    KXSpeechCommandRecognizer();

    void setCommands(std::vector<std::string> commands) override;
    void startListening() override;
    void stopListening() override;

    plat::SpeechRecognizer* platformRecognizer() const { return recognizer_.get(); }

protected:
    ~KXSpeechCommandRecognizer() override;

private:
    plat::Ref<plat::SpeechRecognizer> recognizer_;
};
