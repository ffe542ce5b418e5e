// Fontconfig loses a few hundred bytes while it parses its configuration files, once per
// process (the tests measure menu titles with the toolkit's text layout); the leak checker is
// told to ignore allocations made inside fontconfig, and only there.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
