/*
 * Defines the KXMergeableAction protocol and the runtime classes of eight action kinds, each of
 * which adopts it through one shared macro, so that merging code can recognise them by the
 * protocol.
 */
#include "deckcore/actions/KXMergeableActions.h"

QUOR_DEFINE_PROTOCOL(KXMergeableAction, "KXMergeableAction")

#define KX_DEFINE_MERGEABLE(Name)                                                                                      \
    QUOR_DEFINE_CLASS(Name, #Name, [](plat::Class& c) { c.adopt(KXMergeableAction::protocol()); })

KX_DEFINE_MERGEABLE(KXShowHideObjectAction)
KX_DEFINE_MERGEABLE(KXArduinoWatcherAction)
KX_DEFINE_MERGEABLE(KXKeyMapperAction)
KX_DEFINE_MERGEABLE(KXSpeechRecognitionAction)
KX_DEFINE_MERGEABLE(KXButtonListerAction)
KX_DEFINE_MERGEABLE(KXButtonStepperAction)
KX_DEFINE_MERGEABLE(KXGhostWriterAction)
KX_DEFINE_MERGEABLE(KXSequencerAction)
