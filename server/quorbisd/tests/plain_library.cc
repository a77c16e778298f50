// A shared object that is no extension module: it lacks the entry.
extern "C" __attribute__((visibility("default"))) int plain_library_answer(void) { return 42; }
