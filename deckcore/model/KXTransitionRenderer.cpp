/*
 * Defines the runtime classes of the three abstract renderer types, without factories, since none
 * can be instantiated itself.
 */
#include "deckcore/model/KXTransitionRenderer.h"

#include "basekit/views/NSEOpenGLTexture.h"
#include "platform/runtime/Class.h"

QUOR_DEFINE_CLASS(KXTransitionRenderer, "KXTransitionRenderer")
QUOR_DEFINE_CLASS(KXQuartzTransitionRenderer, "KXQuartzTransitionRenderer")
QUOR_DEFINE_CLASS(KXOpenGLTransitionRenderer, "KXOpenGLTransitionRenderer")
