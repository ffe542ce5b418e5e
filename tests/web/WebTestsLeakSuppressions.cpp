// Fontconfig loses a few hundred bytes while it parses its configuration files, once per process;
// placeholders draw their labels, so the leak checker is told to ignore allocations made inside
// fontconfig (and only there).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
