// Leak-checker suppressions for the bridge's test programs (read only in the
// sanitizer build). The scene library keeps one global time field made by
// its database start for the life of the process and never frees it, and
// when it is told that a GL context is gone it forgets its record of that
// context's GL functions without freeing it.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:SoSFTime::createInstance\nleak:cc_glglue_instance\n";
}
