// What the sanitizers are told to pass over in the web tests, each a library's own and none of
// ours.
//
// Leaks:
// - fontconfig loses a few hundred bytes while it parses its configuration files, once per process
//   (the web engine's fonts start it);
// - the web engine frees a closed page's inner objects (made with its own allocator, which lives in
//   JavaScriptCore's library) only once its web process has answered, which a test's exit does not
//   wait for. A web view itself, or any object of ours, is allocated elsewhere and still reported.
//
// Undefined behaviour (web-ubsan-suppressions.txt): JavaScriptCore's shared pointers release through
// the standard library's out-of-line helper, which the dynamic linker binds to our instrumented copy;
// its dynamic-type check then meets the engine's control blocks, whose types our code never saw.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n";
}

extern "C" const char* __ubsan_default_options() { return "suppressions=" QUOR_WEB_UBSAN_SUPPRESSIONS; }
