/*
 * Forwards the command list and the start and stop calls to both the base class and a platform
 * recognizer it owns, and takes heard commands back through a handler that the constructor sets
 * and the destructor clears.
 */
#include "deckcore/speech/KXSpeechCommandRecognizer.h"

QUOR_DEFINE_CLASS(KXSpeechCommandRecognizer, "KXSpeechCommandRecognizer")

namespace {

// Every recognizer the run contexts make from now on listens.
const bool installed = [] {
    KXSpeechRecognizer::setMaker(
        []() -> plat::Ref<KXSpeechRecognizer> { return plat::make<KXSpeechCommandRecognizer>(); });
    return true;
}();

} // namespace

KXSpeechCommandRecognizer::KXSpeechCommandRecognizer()
    : recognizer_(plat::make<plat::SpeechRecognizer>())
{
    plat::WeakRef<KXSpeechCommandRecognizer> weakSelf(this);
    recognizer_->setCommandHandler([weakSelf](const std::string& command) {
        // The handler holds a weak reference, since a strong one would form a cycle with
        // recognizer_; a command that comes after the object is gone is dropped.
        if (plat::Ref<KXSpeechCommandRecognizer> self = weakSelf.lock()) self->recognizeCommand(command);
    });
}

KXSpeechCommandRecognizer::~KXSpeechCommandRecognizer()
{
    recognizer_->setCommandHandler({});
    recognizer_->stopListening();
}

void KXSpeechCommandRecognizer::setCommands(std::vector<std::string> commands)
{
    recognizer_->setCommands(commands);
    KXSpeechRecognizer::setCommands(std::move(commands));
}

void KXSpeechCommandRecognizer::startListening()
{
    KXSpeechRecognizer::startListening();
    recognizer_->startListening();
}

void KXSpeechCommandRecognizer::stopListening()
{
    KXSpeechRecognizer::stopListening();
    recognizer_->stopListening();
}
