// Fontconfig loses a few hundred bytes while it parses its configuration files, once per
// process; the leak checker is told to ignore allocations made inside fontconfig (and only
// there) so that the problems check's font tests report our own leaks alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
