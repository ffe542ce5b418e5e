// Fontconfig loses a few hundred bytes while it parses its configuration files, once per process
// (the web engine's fonts start it); the leak checker ignores allocations made inside fontconfig,
// and only there, so that the web tests report our own leaks alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
