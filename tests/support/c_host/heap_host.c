/*
 * Runs a test host's script line by line, writing answers into a fully buffered transcript, and
 * lets the script exhaust the heap and give it back between calls. exhaustHeap fills the static
 * block table with malloc blocks of falling sizes: on Linux under a lowered RLIMIT_AS, on Windows
 * also from the process heap. releaseHeap frees those blocks and lifts the limit only on a full
 * release. runLine handles the built-in verbs and passes every other verb to the host's
 * LineRunner. Work for the two waiting threads travels through shared globals, and the caller is
 * blocked until the work is done. openHost must come before runScript, since it opens both files
 * and starts the threads.
 */
#if !defined(_WIN32)
#define _GNU_SOURCE
#endif

#include "heap_host.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

/* --- the heap ------------------------------------------------------------- */

#define MAX_BLOCKS 65536
/* Parallel arrays filled in allocation order, so the largest blocks come first. A freed slot is
   set to NULL and skipped from then on. blockCount goes back to 0 only on a full release, so after
   a partial release a later exhaust appends after the emptied slots. */
static void* blocks[MAX_BLOCKS];
static size_t blockSizes[MAX_BLOCKS];
static int blockCount;

#ifdef _WIN32
/* The system's own heap of the process, which the system and the C library
 * take some of their blocks from (the C library's heap is another). */
static void* systemBlocks[MAX_BLOCKS];
static int systemBlockCount;

/* Uses the same size schedule as exhaustHeap, starting at 1 MB. */
static void exhaustSystemHeap(void) {
  const HANDLE heap = GetProcessHeap();
  size_t size = (size_t)1 << 20;
  while (size > 0) {
    void* block;
    while (systemBlockCount < MAX_BLOCKS && (block = HeapAlloc(heap, 0, size)) != NULL) {
      systemBlocks[systemBlockCount++] = block;
    }
    /* Halves down to 2048, then steps through 2040, 2032 and on down to 8. At 8 the size subtracts
       itself, giving 0, which ends the loop. */
    size = size > 2048 ? size / 2 : size - (size > 8 ? 8 : size);
  }
}

static void releaseSystemHeap(void) {
  while (systemBlockCount > 0) HeapFree(GetProcessHeap(), 0, systemBlocks[--systemBlockCount]);
}
#endif

#ifndef _WIN32
static struct rlimit savedLimit;
static int limited;

/* The address space the process uses now, in bytes. */
static size_t addressSpaceInUse(void) {
  /* The first field of statm is the total program size in pages. If the file cannot be read, the
     result is 0. */
  FILE* f = fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  if (f != NULL) {
    if (fscanf(f, "%lu", &pages) != 1) pages = 0;
    fclose(f);
  }
  return (size_t)pages * (size_t)sysconf(_SC_PAGESIZE);
}
#endif

int exhaustHeap(void) {
  size_t size;
#ifdef _WIN32
  size = (size_t)1 << 28;
#else
  if (!limited) {
    struct rlimit limit;
    getrlimit(RLIMIT_AS, &savedLimit);
    limit = savedLimit;
    /* Sets the limit 48 MB above the current size. If setrlimit refuses (for example, above the
       hard limit), nothing is allocated and 0 reports "no limit". The `limited` flag keeps the
       first saved limit across repeated exhausts. */
    limit.rlim_cur = addressSpaceInUse() + ((rlim_t)48 << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 0;
    limited = 1;
  }
  /* The first block tried is 16 MB here and 256 MB on Windows. */
  size = (size_t)1 << 24;
#endif
  /* Halving down to 2 KB, then every size below in steps of 8 bytes: small
   * blocks are kept apart by size (per thread, too), and a size that was not
   * asked for would leave its blocks free. */
  while (size > 0) {
    void* block;
    /* Allocates each size until malloc fails or the table is full, then moves on to the next
       smaller size. */
    while (blockCount < MAX_BLOCKS && (block = malloc(size)) != NULL) {
      blocks[blockCount] = block;
      blockSizes[blockCount] = size;
      ++blockCount;
    }
    size = size > 2048 ? size / 2 : size - (size > 8 ? 8 : size);
  }
#ifdef _WIN32
  exhaustSystemHeap();
#endif
  return 1;
}

/* Walks the table in order, which starts with the largest blocks, and frees each block that still
   fits in what remains to be given back. For example, with bytes 3072 and blocks 2048, 2048, 1024:
   the first is freed (2048), the second is skipped (more than the 1024 left), and the third brings
   the total to 3072, after which everything is skipped. */
void releaseHeap(size_t bytes) {
  size_t freed = 0;
  int i;
  for (i = 0; i < blockCount; ++i) {
    if (blocks[i] == NULL) continue;
    if (bytes != 0 && (freed >= bytes || blockSizes[i] > bytes - freed)) continue;
    free(blocks[i]);
    blocks[i] = NULL;
    freed += blockSizes[i];
  }
  if (bytes == 0) {
    /* Only a full release (bytes 0) resets the table and restores the saved address-space limit.
       Clearing `limited` makes the next exhaust read the limit again. */
    blockCount = 0;
#ifdef _WIN32
    releaseSystemHeap();
#else
    if (limited) setrlimit(RLIMIT_AS, &savedLimit);
    limited = 0;
#endif
  }
}

/* --- the other thread ------------------------------------------------------ */

static LineRunner otherRun;
/* Written by the caller before it signals, and read by the other thread. freshWork and
   freshContext play the same role for the fresh thread. */
static char* otherVerb;
static char* otherRest;

static void (*freshWork)(void*);
static void* freshContext;

/* The first use of the C library on a thread can take memory of its own
 * (its per-thread record on Windows). */
static void useCLibrary(void) {
  /* Formats and parses a number so that the thread's first C-library use happens now, while memory
     is still free. strtol reads the leading "1" of "1 2.5", and any other result aborts. */
  char text[32];
  snprintf(text, sizeof text, "%d %g", 1, 2.5);
  if (strtol(text, NULL, 10) != 1) abort();
}

#ifdef _WIN32
static HANDLE workReady;
static HANDLE workDone;

/* Signals workDone once after the warm-up so startHost can wait for it. After that, each
   auto-reset workReady wakes the thread for exactly one job. */
static DWORD WINAPI otherThread(void* unused) {
  (void)unused;
  useCLibrary();
  SetEvent(workDone);
  for (;;) {
    WaitForSingleObject(workReady, INFINITE);
    otherRun(otherVerb, otherRest);
    SetEvent(workDone);
  }
  return 0;
}

/* A crash ends the process with the exception's code. */
static LONG WINAPI endAtOnce(EXCEPTION_POINTERS* exception) {
  /* Uses the exception code as the exit status. */
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

static HANDLE freshReady;
static HANDLE freshDone;

/* Nothing here uses the C library. */
static DWORD WINAPI freshThread(void* unused) {
  (void)unused;
  for (;;) {
    WaitForSingleObject(freshReady, INFINITE);
    freshWork(freshContext);
    SetEvent(freshDone);
  }
  return 0;
}

static int startHost(void) {
  HANDLE thread;
  HANDLE fresh;
  /* Suppresses the system's error dialogs so a failing test does not wait on a window. */
  SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(endAtOnce);
  workReady = CreateEventA(NULL, FALSE, FALSE, NULL);
  workDone = CreateEventA(NULL, FALSE, FALSE, NULL);
  freshReady = CreateEventA(NULL, FALSE, FALSE, NULL);
  freshDone = CreateEventA(NULL, FALSE, FALSE, NULL);
  if (workReady == NULL || workDone == NULL || freshReady == NULL || freshDone == NULL) return 0;
  thread = CreateThread(NULL, 0, otherThread, NULL, 0, NULL);
  if (thread == NULL) return 0;
  /* Closing the handle does not stop the thread, which keeps running detached. */
  CloseHandle(thread);
  /* Waits for the other thread's warm-up before the fresh thread is started. */
  WaitForSingleObject(workDone, INFINITE);
  fresh = CreateThread(NULL, 0, freshThread, NULL, 0, NULL);
  if (fresh == NULL) return 0;
  CloseHandle(fresh);
  return 1;
}

void runOnFreshThread(void (*work)(void*), void* context) {
  freshWork = work;
  freshContext = context;
  /* freshReady and freshDone are auto-reset events, so each call is paired with exactly one run of
     the work. */
  SetEvent(freshReady);
  WaitForSingleObject(freshDone, INFINITE);
}

static void runOnOtherThread(LineRunner run, char* verb, char* rest) {
  otherRun = run;
  otherVerb = verb;
  otherRest = rest;
  SetEvent(workReady);
  WaitForSingleObject(workDone, INFINITE);
}
#else
/* A single mutex and condition are shared by both workers and their callers. broadcast wakes every
   waiter, and each one rechecks its own flag. */
static pthread_mutex_t otherLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t otherChanged = PTHREAD_COND_INITIALIZER;
static int workPending;

static void* otherThread(void* unused) {
  (void)unused;
  useCLibrary();
  pthread_mutex_lock(&otherLock);
  for (;;) {
    while (!workPending) pthread_cond_wait(&otherChanged, &otherLock);
    /* Runs the work without the lock, so the work can itself take the lock, for example through
       runOnFreshThread. */
    pthread_mutex_unlock(&otherLock);
    otherRun(otherVerb, otherRest);
    pthread_mutex_lock(&otherLock);
    workPending = 0;
    pthread_cond_broadcast(&otherChanged);
  }
  return NULL;
}

static int freshPending;

static void* freshThread(void* unused) {
  (void)unused;
  pthread_mutex_lock(&otherLock);
  for (;;) {
    while (!freshPending) pthread_cond_wait(&otherChanged, &otherLock);
    pthread_mutex_unlock(&otherLock);
    freshWork(freshContext);
    pthread_mutex_lock(&otherLock);
    freshPending = 0;
    pthread_cond_broadcast(&otherChanged);
  }
  return NULL;
}

static int startHost(void) {
  pthread_t thread;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, (size_t)2 << 20);
  /* Makes 2 MB the stack size for threads created later with NULL attributes, including the two
     below. This GNU call is why _GNU_SOURCE is defined. */
  pthread_setattr_default_np(&attributes);
  pthread_attr_destroy(&attributes);
  if (pthread_create(&thread, NULL, otherThread, NULL) != 0) return 0;
  pthread_detach(thread);
  if (pthread_create(&thread, NULL, freshThread, NULL) != 0) return 0;
  pthread_detach(thread);
  return 1;
}

void runOnFreshThread(void (*work)(void*), void* context) {
  pthread_mutex_lock(&otherLock);
  freshWork = work;
  freshContext = context;
  freshPending = 1;
  pthread_cond_broadcast(&otherChanged);
  while (freshPending) pthread_cond_wait(&otherChanged, &otherLock);
  pthread_mutex_unlock(&otherLock);
}

static void runOnOtherThread(LineRunner run, char* verb, char* rest) {
  pthread_mutex_lock(&otherLock);
  otherRun = run;
  otherVerb = verb;
  otherRest = rest;
  workPending = 1;
  pthread_cond_broadcast(&otherChanged);
  while (workPending) pthread_cond_wait(&otherChanged, &otherLock);
  pthread_mutex_unlock(&otherLock);
}
#endif

/* --- the script and the transcript ----------------------------------------- */

FILE* transcript;
static FILE* script;
/* A static buffer, so writing the transcript takes no heap block. */
static char transcriptBuffer[1 << 16];
/* A line longer than 4095 characters is read by fgets in pieces, and each piece runs as its own
   line. */
static char line[1 << 12];
static LineRunner hostRun;

/* Does not flush. endLine flushes, so each finished answer reaches the file even if the process
   dies afterwards. */
void put(const char* text) { fputs(text, transcript); }

void endLine(void) {
  put("\n");
  fflush(transcript);
}

int openHost(const char* scriptPath, const char* transcriptPath) {
  transcript = fopen(transcriptPath, "wb");
  script = fopen(scriptPath, "r");
  if (transcript == NULL || script == NULL) {
    fprintf(stderr, "host: cannot open the script or the transcript\n");
    return 0;
  }
  /* Must come before any output on the stream, which it does here. */
  setvbuf(transcript, transcriptBuffer, _IOFBF, sizeof transcriptBuffer);
  if (!startHost()) {
    fprintf(stderr, "host: cannot start the other thread\n");
    return 0;
  }
  return 1;
}

/* Splits `text` at its first blank: the rest after it, or an empty text. */
static char* restOf(char* text) {
  /* For "release 64", the text becomes "release" and the rest "64". Without a blank, the rest
     points at the terminating NUL, giving an empty text. */
  char* rest = strchr(text, ' ');
  if (rest == NULL) return text + strlen(text);
  *rest = '\0';
  return rest + 1;
}

static void runLine(char* verb, char* rest) {
  if (strcmp(verb, "other") == 0) {
    /* For "other exhaust", the rest splits into the verb "exhaust" and an empty rest. It goes back
       through runLine, so the built-in verbs also work on the other thread. */
    char* otherRest = restOf(rest);
    runOnOtherThread(runLine, rest, otherRest);
  } else if (strcmp(verb, "exhaust") == 0) {
    if (!exhaustHeap()) put("no limit ");
    put("exhausted");
    endLine();
  } else if (strcmp(verb, "release") == 0) {
    /* Converts kilobytes to bytes, so "release 64" gives 65536. A bare "release" parses as 0,
       which means a full release. */
    releaseHeap((size_t)atol(rest) << 10);
    put("released");
    endLine();
  } else {
    hostRun(verb, rest);
  }
}

void runScript(LineRunner run) {
  hostRun = run;
  while (fgets(line, sizeof line, script) != NULL) {
    /* Cuts off CR and LF so CRLF scripts work; empty lines are skipped. */
    line[strcspn(line, "\r\n")] = '\0';
    if (line[0] != '\0') runLine(line, restOf(line));
  }
}
