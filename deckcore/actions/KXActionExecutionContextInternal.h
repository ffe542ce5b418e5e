// The run context's state, shared by its three source files (the class, its responders, its
// presentation services). Not for other code.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXArduinoWatchers.h"
#include "deckcore/actions/KXKeyMapping.h"
#include "deckcore/actions/KXSpeechRecognizer.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/node/KXAttributeCallbackObserver.h"
#include "deckcore/node/KXNode.h"
#include "platform/foundation/UndoManager.h"
#include "platform/ui/Document.h"
#include "platform/ui/Window.h"

#include <utility>
#include <vector>

// Hears the recognizer for the context (which the recognizer does not retain).
class KXActionExecutionContextSpeechListener : public KXSpeechRecognizerDelegate {
public:
    explicit KXActionExecutionContextSpeechListener(KXActionExecutionContext* context)
        : context_(context)
    {
    }
    void speechRecognizerDidRecognizeCommand(KXSpeechRecognizer*, const std::string& command) override
    {
        plat::Ref<KXActionExecutionContext> keep(context_);
        context_->speechRecognizerDidRecognizeCommand(command);
    }

private:
    KXActionExecutionContext* context_;
};

struct KXActionExecutionContext::Impl {
    explicit Impl(KXActionExecutionContext* context)
        : speechListener(context)
    {
    }

    // The document (not retained), held as the platform document it is (its file, its undo
    // manager, saving); `stackDocument` is the same object as the model sees it.
    void setDocument(KXStackDocument* owner)
    {
        document = dynamic_cast<plat::Document*>(owner);
        stackDocument = owner;
    }
    KXStackDocument* liveStackDocument() const { return document.get() ? stackDocument : nullptr; }

    plat::WeakRef<plat::Document> document;
    KXStackDocument* stackDocument = nullptr;
    std::vector<plat::Ref<KXNode>> hiddenMovies;
    std::vector<std::pair<KXNode*, plat::Ref<KXAttributeCallbackObserver>>> hiddenMovieObservers;
    std::vector<plat::Ref<KXNode>> temporaryPlayable;
    std::vector<plat::Ref<KXNode>> temporaryPlayableBottom;
    std::vector<plat::Ref<KXAction>> ghostWriterActions;
    plat::Ref<KXAction> currentAutoRecordAction;
    plat::Ref<KXAction> currentPauseAction;
    KeyMappings keyMappings;
    bool isRecording = false;
    bool shouldIgnoreRecording = false;
    int32_t mode = 0;
    uint32_t limitedModeCounter = 0;
    uint32_t castingModeCounter = 0;
    plat::Ref<KXAction> buttonScannerAction, buttonListerAction, buttonStepperAction;
    std::vector<plat::Ref<KXAction>> eventResponderActions;
    plat::Ref<KXSpeechRecognizer> speechRecognizer;
    KXActionExecutionContextSpeechListener speechListener;
    plat::Ref<KXArduinoWatchers> arduinoWatchers;
    bool isCardChangeTransitionPlaying = false;
    bool isActive = false;
    bool hasPresentationChanges = false;
    // Sequencers are not retained: one that has gone has nothing pending.
    std::vector<plat::WeakRef<plat::Object>> sequencerRequestorsToIgnore;
    // The undo manager observed (the document's; not retained).
    plat::WeakRef<plat::UndoManager> observedUndoManager;
    // The board device observed (not retained).
    plat::WeakRef<KXArduinoDevice> observedDevice;
    // Sheets begun with beginModalSheet and not ended yet: the sheet, what hears its end, and the
    // window it hangs on (null when a stand-in answers for it).
    struct ModalSheet {
        plat::Ref<plat::Window> sheet;
        std::function<void(int)> didEnd;
        plat::Ref<plat::Window> parent;
    };
    std::vector<ModalSheet> modalSheets;
};
