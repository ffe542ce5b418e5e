/* The code of a test bundle: one function whose answer shows that this very file was loaded. */
int quor_bundle_code_answer(void);

int quor_bundle_code_answer(void) { return 42; }
