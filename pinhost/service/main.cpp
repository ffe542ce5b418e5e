#include "pinhost/service/PinhostMain.h"

int main(int argc, char** argv) { return PinhostMain(argc, argv); }
