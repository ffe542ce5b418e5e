#include "deckcore/model/KXImageObject.h"

// The cached rendering (the picture, its border and the transparent colour in one bitmap, shared
// by a card group's objects) comes with the image kind; until then no object keeps one.

void KXImageObject::setEnabledCacheImage(bool) { }
void KXImageObject::setEnabledCacheImageForAllGroupObjectsSetUpUndoManager(bool, bool) { }
void KXImageObject::forceRecacheIfNeededForGroupObjectsOnly(bool) { }
bool KXImageObject::needDisableBorderForCropping() { return false; }
plat::PlatformImage* KXImageObject::cachedImage() { return nullptr; }
void KXImageObject::refreshCachedImageIncludingTransparentCache(bool) { }
