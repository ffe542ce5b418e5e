// Stackrunner: plays the stack its bundle carries.
#include "platform/ui/Application.h"

int main(int argc, char** argv) { return plat::Application::applicationMain(argc, argv); }
