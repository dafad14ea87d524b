/* The layer's read-write locks, allocated on the list of live lock objects.
 * Their mutexes and condition variables are lock objects of their own. */
#include <malloc.h>
#include <stdlib.h>

#include "module_threads.h"

#define calloc(count, size) module_threads_object_new((count) * (size), 1, NULL)
#define free(block) module_threads_object_delete(block)
#include "rwlock.c"
#undef calloc
#undef free
