/* The layer's threads and keys, with the slot in which each thread finds its
 * record: taken when the DLL is loaded, given back when it is unloaded. */
#include "thread.c"

#include "module_threads.h"

int module_threads_attach(void) {
  if (_pthread_tls_once == 1) return 1;
  const DWORD slot = TlsAlloc();
  if (slot == TLS_OUT_OF_INDEXES) return 0;
  _pthread_tls = slot;
  /* The layer would otherwise take the slot when a thread first needs its
   * record, and end the process when none is free. */
  _pthread_tls_once = 1;
  return 1;
}

/* A thread record still registered: a thread that called in and lives on
 * (the host's threads), or one that has not been joined. */
static void release_record(_pthread_v *t) {
  /* What the keys hold for the thread (the per-thread blocks of the
   * runtime's thread-local variables among them) goes first. */
  _pthread_cleanup_dest(t->x);
  __pthread_deregister_pointer(t->x);
  if (t->evStart != NULL) CloseHandle(t->evStart);
  if (t->h != NULL) CloseHandle(t->h);
  pthread_mutex_destroy(&t->p_clock);
  free(t->keyval);
  free(t->keyval_set);
  free(t->thread_name);
  free(t);
}

void module_threads_release(void) {
  /* The last deregistration frees the list itself. */
  while (idListCnt > 0) release_record(idList[idListCnt - 1].ptr);
  idList = NULL;
  /* The records of ended threads, kept for reuse. */
  while (pthr_root != NULL) {
    _pthread_v *next = pthr_root->next;
    free(pthr_root);
    pthr_root = next;
  }
  pthr_last = NULL;
  free(_pthread_key_dest);
  _pthread_key_dest = NULL;
  _pthread_key_max = _pthread_key_sch = 0;
  module_threads_objects_release();
  if (_pthread_tls != TLS_OUT_OF_INDEXES) TlsFree(_pthread_tls);
  _pthread_tls = TLS_OUT_OF_INDEXES;
  _pthread_tls_once = 0;
}
