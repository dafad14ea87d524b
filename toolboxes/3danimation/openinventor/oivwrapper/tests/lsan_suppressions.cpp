// Leak-checker suppressions for the bridge's test programs (read only in the
// sanitizer build). The scene library keeps one global time field made by
// its database start for the life of the process and never frees it; when
// it is told that a GL context is gone it forgets its record of that
// context's GL functions without freeing it; and a start of it that runs out
// of memory leaves the locks it made so far.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:SoSFTime::createInstance\nleak:cc_glglue_instance\nleak:cc_recmutex_construct\n";
}
