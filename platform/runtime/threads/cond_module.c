/* The layer's condition variables, allocated on the list of live lock
 * objects; the release closes their semaphores and critical sections. */
#include <malloc.h>
#include <stdlib.h>

#include "module_threads.h"

static void release_cond(void *object);
#define calloc(count, size) module_threads_object_new((count) * (size), 1, release_cond)
#define free(block) module_threads_object_delete(block)
#include "cond.c"
#undef calloc
#undef free

static void release_cond(void *object) {
  cond_t *c = object;
  if (c->valid != LIFE_COND) return;  /* made only in part */
  CloseHandle(c->sema_q);
  CloseHandle(c->sema_b);
  DeleteCriticalSection(&c->waiters_count_lock_);
  DeleteCriticalSection(&c->waiters_b_lock_);
  DeleteCriticalSection(&c->waiters_q_lock_);
}
