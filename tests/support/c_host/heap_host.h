/* What the test hosts written in C share (the real host is no C++ program):
 * a script of calls, one a line, whose answers go into a transcript; a heap
 * they exhaust between the calls; and a second thread of the host that makes
 * calls of its own.
 *
 * Script lines every host knows (the first word is the verb):
 *   exhaust              takes all the memory there is and keeps it (see
 *                        exhaustHeap); "exhausted" ("no limit exhausted"
 *                        when nothing bounds the heap: nothing is taken)
 *   release <KB>         gives back about that much of it (kilobytes), the
 *                        largest blocks first; "released"
 *   release              gives back all of it; "released"
 *   other <line>         runs the line on the host's other thread, started
 *                        before any library was loaded, which makes no call
 *                        of its own before
 * A host may also run a call on its fresh thread (runOnFreshThread).
 * A host's own verbs go to the LineRunner it hands to runScript. Apart from
 * what its verbs take, a host takes no memory of the heap once it has begun
 * to read the script (its files have buffers of their own), so it goes on
 * whatever the heap holds. */
#ifndef HEAP_HOST_H
#define HEAP_HOST_H

#include <stddef.h>
#include <stdio.h>

/* Takes all the memory there is (on Linux under an address-space limit a
 * little above the process's size; on Windows the 32-bit address space
 * itself, through the C library's heap and then the system's heap of the
 * process) and keeps it; again, it takes what the calls since gave back. 0
 * when nothing bounds the heap (no limit could be set: nothing is taken),
 * else 1. */
int exhaustHeap(void);

/* Gives back blocks, the largest first, each no larger than what is still to
 * be given back, until `bytes` are; all of them (and the limit is lifted)
 * when `bytes` is 0. */
void releaseHeap(size_t bytes);

/* Opens the script and the transcript, and prepares the host; call it
 * before the first call into a library. Starts the host's other thread and
 * its fresh thread, which wait for work (its first use of the C library is made here, while
 * memory is there). On Linux, threads started from then on (the libraries'
 * own too) get stacks of the size a Windows program gives them, whatever the
 * limit of the shell; on Windows a crash ends the process at once (the
 * system would start a debugger). 0, with a message, when a file cannot be
 * opened or no thread started. */
int openHost(const char* scriptPath, const char* transcriptPath);

/* Runs work(context) on the host's fresh thread and waits for it: a thread
 * started by the system's own call (CreateThread on Windows) before any
 * library was loaded, which does nothing but such work and has never used
 * the C library (whose Windows version makes its record of a thread at the
 * thread's first use of it, from the heap). So that it stays so until the
 * library called is the first to use it, the work must be the call alone:
 * its arguments made and its answer written on the calling thread. The
 * thread never ends (under the emulator a thread that ends while the address
 * space is exhausted aborts in the emulator's own code). */
void runOnFreshThread(void (*work)(void*), void* context);

/* One line of the script: its verb and the rest after the first blank. */
typedef void (*LineRunner)(char* verb, char* rest);

/* Runs the script, line by line: the verbs above here, every other with
 * `run`. */
void runScript(LineRunner run);

/* The transcript: a text, the end of an answer's line. */
extern FILE* transcript;
void put(const char* text);
void endLine(void);

#endif
