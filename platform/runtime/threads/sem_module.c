/* The layer's semaphores, allocated on the list of live lock objects; the
 * release closes their system semaphore (their mutex is a lock object of
 * its own). */
#include <malloc.h>
#include <stdlib.h>

#include "module_threads.h"

static void release_sem(void *object);
#define calloc(count, size) module_threads_object_new((count) * (size), 1, release_sem)
#define free(block) module_threads_object_delete(block)
#include "sem.c"
#undef calloc
#undef free

static void release_sem(void *object) {
  _sem_t *sv = object;
  if (sv->s != NULL) CloseHandle(sv->s);
}
