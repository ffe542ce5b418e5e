// Fontconfig loses a few hundred bytes while it parses its configuration files, once per
// process; any target whose input can reach fonts (node data of controls and buttons, text) would
// report it. JavaScriptCore keeps blocks of its own heap and thread data out of the leak checker's
// sight (the targets that run scripts would report them). The leak checker is told to ignore
// allocations made inside those two libraries, and only there.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\n";
}
