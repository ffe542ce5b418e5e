// JavaScriptCore keeps blocks of its own engine (allocated inside the engine's library, held
// from its own heap, which the leak checker does not scan) to the end of the process; the leak
// checker is told to ignore allocations made directly by that library.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjavascriptcoregtk-4.1.so\n"; }
