/* The list of the thread layer's lock objects that are alive. */
#include <windows.h>
#include <stdlib.h>

#include "module_threads.h"

/* Ahead of each object; 16 bytes keep the object aligned as malloc's blocks
 * are. */
typedef struct header {
  struct header *prev;
  struct header *next;
  void (*release)(void *object);
  void *unused;
} header;

static header live = {&live, &live, NULL, NULL};
static volatile LONG busy;

/* Held for a few instructions only; no lock object of the layer itself, so
 * that a lock object can be made with it. */
static void lock(void) {
  while (InterlockedCompareExchange(&busy, 1, 0) != 0) Sleep(0);
}

static void unlock(void) { InterlockedExchange(&busy, 0); }

void *module_threads_object_new(size_t size, int zeroed, void (*release)(void *object)) {
  if (size > (size_t)-1 - sizeof(header)) return NULL;
  header *h = zeroed ? calloc(1, sizeof(header) + size) : malloc(sizeof(header) + size);
  if (h == NULL) return NULL;
  h->release = release;
  lock();
  h->prev = live.prev;
  h->next = &live;
  live.prev->next = h;
  live.prev = h;
  unlock();
  return h + 1;
}

void module_threads_object_delete(void *object) {
  if (object == NULL) return;
  header *h = (header *)object - 1;
  lock();
  h->prev->next = h->next;
  h->next->prev = h->prev;
  unlock();
  free(h);
}

void module_threads_objects_release(void) {
  lock();
  header *h = live.next;
  live.prev = live.next = &live;
  unlock();
  while (h != &live) {
    header *next = h->next;
    if (h->release != NULL) h->release(h + 1);
    free(h);
    h = next;
  }
}
