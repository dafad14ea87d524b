/* A host of the kernel that is no C++ program, as the real host is not: it
 * loads the kernel library by file name, binds its exports by name and runs
 * a script of calls, one a line, writing what each call gave into a
 * transcript. It can exhaust its heap between the calls, so that tests see
 * what the kernel does when memory runs out, in a process of its own.
 *
 *   c_host <kernel library> <script> <transcript>
 *
 * Script lines (the first word is the verb):
 *   new                  crSimulator; "new <handle>" (the handle becomes the
 *                        current one when it is not 0)
 *   cmd <text>           one command as a text in input mode 3, the reply in
 *                        the host's buffer (output mode 3; the buffer is given
 *                        again each time but never cleared, as a host reusing
 *                        it does); "cmd <result> <reply>" with every line feed
 *                        of the reply shown as "|"
 *   until <text>         the command again and again (every 10 ms, at most
 *                        20 s) until the reply carries a payload after "TRUE"
 *                        and the empty line; written as "cmd"
 *   prepare <n> <p> <v>  makes the text of a "conf outp" with n outputs, each
 *                        of block path p and variable name v
 *   send                 sends that text as "cmd" does
 *   print <text>         one command as "cmd" sends it, the reply written to
 *                        standard output (output mode 1); "print <result>"
 *   step, eval           execStepFkt, evalRightHandSide: "step null" or
 *                        "step <element 0> <element 1>"
 *   array <count>        createFloatArrayInTepoMatrix on an empty record:
 *                        "array made" or "array none"
 *   matrix               getAMatrix .. getDMatrix: "matrix <rows> <cols> ..."
 *   floats               getSimFloatArrayLen and getSimFloatArrayResult
 *   sub                  subTepoMatrixFromStates on a 1 x 1 record
 *   exhaust, release, other   as in every test host (heap_host.h)
 *
 * Of its own verbs only "prepare" takes memory of the heap. The host ends
 * with 0 after the last line; any other end is the kernel's doing. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "heap_host.h"

#ifdef _WIN32
#include <windows.h>
#define KCALL __stdcall
#define KERNEL_EXPORT(name, bytes) "_" name "@" #bytes
#else
#include <dlfcn.h>
#include <time.h>
#define KCALL
#define KERNEL_EXPORT(name, bytes) name
#endif

typedef struct {
  int32_t rows;
  int32_t cols;
  double* data;
} TepoMatrix;

typedef int32_t(KCALL* CrSimulatorFn)(void);
typedef void(KCALL* SetInputFn)(int32_t, int32_t, void*);
typedef void(KCALL* SetOutputFn)(int32_t, int32_t, void*, int32_t);
typedef int32_t(KCALL* InterpFn)(int32_t);
typedef double*(KCALL* StepFn)(int32_t);
typedef void(KCALL* MatrixFn)(int32_t, TepoMatrix*);
typedef int32_t(KCALL* ArrayLenFn)(int32_t);
typedef double*(KCALL* ArrayResultFn)(int32_t);
typedef void(KCALL* CreateArrayFn)(int32_t, TepoMatrix*);

static CrSimulatorFn crSimulator;
static SetInputFn setInput;
static SetOutputFn setOutput;
static InterpFn interp;
static StepFn execStep;
static StepFn evalRhs;
static MatrixFn matrices[4];
static ArrayLenFn arrayLen;
static ArrayResultFn arrayResult;
static CreateArrayFn createArray;
static MatrixFn subFromStates;

static char reply[1 << 16];

/* --- the transcript ------------------------------------------------------ */

static void putInt(long long value) {
  char text[32];
  snprintf(text, sizeof text, "%lld", value);
  put(text);
}

static void putDouble(double value) {
  char text[64];
  snprintf(text, sizeof text, "%.17g", value);
  put(text);
}

/* --- the calls ------------------------------------------------------------ */

static int32_t handle;

static int32_t sendCommand(char* text) {
  setInput(handle, 3, text);
  setOutput(handle, 3, reply, (int32_t)sizeof reply);
  return interp(handle);
}

static void putCommand(int32_t result) {
  const char* c;
  put("cmd ");
  putInt(result);
  put(" ");
  for (c = reply; *c != '\0'; ++c) fputc(*c == '\n' ? '|' : *c, transcript);
  endLine();
}

static void pause10ms(void) {
#ifdef _WIN32
  Sleep(10);
#else
  struct timespec t = {0, 10 * 1000 * 1000};
  nanosleep(&t, NULL);
#endif
}

static void until(char* text) {
  int32_t result = 0;
  int round;
  for (round = 0; round < 2000; ++round) {
    result = sendCommand(text);
    if (strncmp(reply, "TRUE\n\n", 6) == 0 && reply[6] != '\0' && reply[6] != '\n') break;
    pause10ms();
  }
  putCommand(result);
}

static void putResult(const char* verb, const double* result) {
  put(verb);
  if (result == NULL) {
    put(" null");
  } else {
    put(" ");
    putDouble(result[0]);
    put(" ");
    putDouble(result[1]);
  }
  endLine();
}

/* "conf outp#n#p...#v..."; it stays until the host ends. */
static char* prepared;
static char* outputsCommand(long count, const char* path, const char* name) {
  size_t pathLength = strlen(path) + 1;
  size_t nameLength = strlen(name) + 1;
  size_t size = 64 + (size_t)count * (pathLength + nameLength);
  char* text = malloc(size);
  char* p;
  long i;
  if (text == NULL) return NULL;
  p = text + sprintf(text, "conf outp#%ld", count);
  for (i = 0; i < count; ++i) {
    *p++ = '#';
    memcpy(p, path, pathLength - 1);
    p += pathLength - 1;
  }
  for (i = 0; i < count; ++i) {
    *p++ = '#';
    memcpy(p, name, nameLength - 1);
    p += nameLength - 1;
  }
  *p = '\0';
  return text;
}

static void run(char* verb, char* rest) {
  if (strcmp(verb, "new") == 0) {
    int32_t h = crSimulator();
    put("new ");
    putInt(h);
    endLine();
    if (h != 0) handle = h;
  } else if (strcmp(verb, "cmd") == 0) {
    putCommand(sendCommand(rest));
  } else if (strcmp(verb, "until") == 0) {
    until(rest);
  } else if (strcmp(verb, "prepare") == 0) {
    char path[256];
    char name[256];
    long count = 0;
    if (sscanf(rest, "%ld %255s %255s", &count, path, name) == 3) {
      prepared = outputsCommand(count, path, name);
    }
    put(prepared != NULL ? "prepared" : "not prepared");
    endLine();
  } else if (strcmp(verb, "print") == 0) {
    int32_t result;
    setInput(handle, 3, rest);
    setOutput(handle, 1, NULL, 0);
    result = interp(handle);
    put("print ");
    putInt(result);
    endLine();
  } else if (strcmp(verb, "send") == 0) {
    if (prepared != NULL) putCommand(sendCommand(prepared));
  } else if (strcmp(verb, "step") == 0) {
    putResult("step", execStep(handle));
  } else if (strcmp(verb, "eval") == 0) {
    putResult("eval", evalRhs(handle));
  } else if (strcmp(verb, "array") == 0) {
    TepoMatrix record = {0, 0, NULL};
    createArray((int32_t)atoi(rest), &record);
    put(record.data != NULL ? "array made" : "array none");
    endLine();
  } else if (strcmp(verb, "matrix") == 0) {
    int m;
    put("matrix");
    for (m = 0; m < 4; ++m) {
      TepoMatrix record = {-1, -1, NULL};
      matrices[m](handle, &record);
      put(" ");
      putInt(record.rows);
      put(" ");
      putInt(record.cols);
    }
    endLine();
  } else if (strcmp(verb, "floats") == 0) {
    int32_t length = arrayLen(handle);
    put("floats ");
    putInt(length);
    put(arrayResult(handle) != NULL ? " set" : " null");
    endLine();
  } else if (strcmp(verb, "sub") == 0) {
    double value = 0.0;
    TepoMatrix record = {1, 1, &value};
    subFromStates(handle, &record);
    put("sub");
    endLine();
  } else {
    put("unknown verb ");
    put(verb);
    endLine();
  }
}

/* --- loading -------------------------------------------------------------- */

static void* symbol(void* library, const char* name) {
#ifdef _WIN32
  void* address = (void*)GetProcAddress((HMODULE)library, name);
#else
  void* address = dlsym(library, name);
#endif
  if (address == NULL) {
    fprintf(stderr, "c_host: the kernel has no export %s\n", name);
    exit(2);
  }
  return address;
}

static void bindKernel(const char* path) {
#ifdef _WIN32
  void* library = (void*)LoadLibraryA(path);
#else
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
  if (library == NULL) {
    fprintf(stderr, "c_host: cannot load %s\n", path);
    exit(2);
  }
  crSimulator = (CrSimulatorFn)symbol(library, KERNEL_EXPORT("crSimulator", 0));
  setInput = (SetInputFn)symbol(library, KERNEL_EXPORT("setSimCmdInput", 12));
  setOutput = (SetOutputFn)symbol(library, KERNEL_EXPORT("setSimCmdOutput", 16));
  interp = (InterpFn)symbol(library, KERNEL_EXPORT("interpSimCmd", 4));
  execStep = (StepFn)symbol(library, KERNEL_EXPORT("execStepFkt", 4));
  evalRhs = (StepFn)symbol(library, KERNEL_EXPORT("evalRightHandSide", 4));
  matrices[0] = (MatrixFn)symbol(library, KERNEL_EXPORT("getAMatrix", 8));
  matrices[1] = (MatrixFn)symbol(library, KERNEL_EXPORT("getBMatrix", 8));
  matrices[2] = (MatrixFn)symbol(library, KERNEL_EXPORT("getCMatrix", 8));
  matrices[3] = (MatrixFn)symbol(library, KERNEL_EXPORT("getDMatrix", 8));
  arrayLen = (ArrayLenFn)symbol(library, KERNEL_EXPORT("getSimFloatArrayLen", 4));
  arrayResult = (ArrayResultFn)symbol(library, KERNEL_EXPORT("getSimFloatArrayResult", 4));
  createArray = (CreateArrayFn)symbol(library, KERNEL_EXPORT("createFloatArrayInTepoMatrix", 8));
  subFromStates = (MatrixFn)symbol(library, KERNEL_EXPORT("subTepoMatrixFromStates", 8));
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: c_host <kernel library> <script> <transcript>\n");
    return 2;
  }
  if (!openHost(argv[2], argv[3])) return 2;
  bindKernel(argv[1]);
  runScript(run);
  return 0;
}
