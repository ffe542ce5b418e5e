// Fontconfig loses a few hundred bytes while it parses its configuration files, once per
// process; the leak checker is told to ignore allocations made inside fontconfig (and only
// there) so that the tests that find fonts report our own leaks alone. The export headline shows
// pages in the web engine, which frees a closed page's inner objects (made with its own allocator,
// in JavaScriptCore's library) only once its web process has answered, which the process's exit
// does not wait for (tests/web/WebSanitizerOptions.cpp).
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libjavascriptcoregtk-4.1.so\n";
}
