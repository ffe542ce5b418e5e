#include "stackrunner/KXStackTakeawayController.h"

QUOR_DEFINE_CLASS(KXStackTakeawayController, "KXStackTakeawayController")
