// Pinhost's entry: owns the registered name alone (a second instance ends at once, quietly),
// posts the start notice, serves until its last client lets go, and answers 0.
#pragma once

int PinhostMain(int argc, char** argv);
