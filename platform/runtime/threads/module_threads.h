/* The thread layer of a DLL belongs to that DLL.
 *
 * Each DLL of the Windows build links the thread layer of its C++ runtime
 * statically, so every copy is the DLL's own. These additions make the copy
 * take everything it needs when the DLL is loaded and give everything back
 * when the DLL is unloaded: the thread-local storage slot in which it finds
 * each thread's record, the records of the threads that called in, the key
 * table with what the keys still hold, and every lock object with its
 * system handles. */
#ifndef MODULE_THREADS_H
#define MODULE_THREADS_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Takes the thread-local storage slot of the layer. Returns 0 when the
 * system has no slot free (the layer would otherwise end the process when
 * a thread first needs its record). */
int module_threads_attach(void);

/* Gives back everything the layer holds: runs the destructors that the keys
 * still owe every thread that used the layer, frees the thread records,
 * closes their handles, releases every lock object and frees the slot.
 * Only while the DLL is unloaded and no other thread runs code of it. */
void module_threads_release(void);

/* Lock objects (mutexes, condition variables, read-write locks, semaphores,
 * barriers) are allocated through these, so that the release finds every
 * one still alive, including those of static storage that are never
 * destroyed. `release` closes the object's system handles (may be null). */
void *module_threads_object_new(size_t size, int zeroed, void (*release)(void *object));
void module_threads_object_delete(void *object);
void module_threads_objects_release(void);

#ifdef __cplusplus
}
#endif

#endif
