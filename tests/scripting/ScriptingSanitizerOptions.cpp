// The undefined-behaviour checker's suppressions for the script tests (see the file named).
extern "C" const char* __ubsan_default_options()
{
    return "print_stacktrace=1:suppressions=" QUOR_FIXTURES_DIR "/scripting/ubsan-suppressions.txt";
}
