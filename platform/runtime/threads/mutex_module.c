/* The layer's mutexes, allocated on the list of live lock objects. A mutex
 * of static storage gets its state at its first use and is never destroyed;
 * the release closes its event and frees it with the DLL. */
#include <malloc.h>
#include <stdlib.h>

#include "module_threads.h"

static void release_mutex(void *object);
#define malloc(size) module_threads_object_new((size), 0, release_mutex)
#define free(block) module_threads_object_delete(block)
#include "mutex.c"
#undef malloc
#undef free

static void release_mutex(void *object) {
  mutex_impl_t *mi = object;
  if (mi->event != NULL) CloseHandle(mi->event);
}
