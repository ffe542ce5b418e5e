// A cel movie playing: start, the looped and single-pass ticks, stop, and moving the current
// time from outside.
#include "deckcore/celmovie/KXCelMovieNodeUnit.h"

void KXCelMovieNodeUnit::startCelMovieAtRateStarterStartupMode(float, plat::Object*, int32_t) { }
void KXCelMovieNodeUnit::stopCelMovie() { }
void KXCelMovieNodeUnit::setCurrentTime(double) { }
double KXCelMovieNodeUnit::previousInterestingTime() const { return 0; }
double KXCelMovieNodeUnit::nextInterestingTime() const { return 0; }
void KXCelMovieNodeUnit::KXCelMovieNodeUnit_setCurrentTime(double) { }
void KXCelMovieNodeUnit::KXCelMovieNodeUnit_incrementLoopedCelMovieTime() { }
void KXCelMovieNodeUnit::KXCelMovieNodeUnit_incrementCelMovieTime() { }
