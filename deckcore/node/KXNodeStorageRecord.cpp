#include "deckcore/node/KXNodeStorageRecord.h"

QUOR_DEFINE_CLASS(KXNodeStorageRecord, "KXNodeStorageRecord")
