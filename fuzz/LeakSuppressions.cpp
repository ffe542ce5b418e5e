// Fontconfig loses a few hundred bytes while it parses its configuration files, once per
// process; any target whose input can reach fonts (node data of controls and buttons, text) would
// report it. The leak checker is told to ignore allocations made inside fontconfig, and only there.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
