/*
 * Makes recognizers through one process-wide maker and passes a heard phrase to the delegate only
 * after the listening and phrase checks.
 */
#include "deckcore/actions/KXSpeechRecognizer.h"

#include <algorithm>
#include <utility>

QUOR_DEFINE_CLASS(KXSpeechRecognizer, "KXSpeechRecognizer")

namespace {
KXSpeechRecognizer::Maker& installedMaker()
{
    // Function-local, so a backend can install its maker during static initialisation.
    static KXSpeechRecognizer::Maker maker;
    return maker;
}
}

plat::Ref<KXSpeechRecognizer> KXSpeechRecognizer::makeRecognizer()
{
    if (const Maker& maker = installedMaker()) return maker();
    return plat::make<KXSpeechRecognizer>();
}

KXSpeechRecognizer::Maker KXSpeechRecognizer::setMaker(Maker maker)
{
    return std::exchange(installedMaker(), std::move(maker));
}

void KXSpeechRecognizer::recognizeCommand(const std::string& command)
{
    if (!listening_ || !delegate_) return;
    if (std::find(commands_.begin(), commands_.end(), command) == commands_.end()) return;
    // The delegate may release the recognizer during the call.
    plat::Ref<KXSpeechRecognizer> keep(this);
    delegate_->speechRecognizerDidRecognizeCommand(this, command);
}
