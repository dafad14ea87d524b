/* A host of the libraries that is no C++ program, as the real host is not:
 * it loads libraries by file name, binds their exports by name and calls
 * them with plain C arguments as a script says, one call a line, writing
 * what each call gave into a transcript. It can exhaust its heap between the
 * calls, so that tests see what a library does when memory runs out, in a
 * process of its own.
 *
 *   call_host <script> <transcript>
 *
 * Script lines (the first word is the verb):
 *   load <name> <file>   loads the library <file> under <name>: "load <name>"
 *                        or "load <name> failed"
 *   call <name> <export> <convention> <signature> <argument>... [=<k>]
 *                        calls <export> of library <name> (an export bound by
 *                        ordinal alone on Windows is named ordinal_<N>);
 *                        convention c (the caller pops) or s (the callee
 *                        pops); signature: the result and the arguments in
 *                        parentheses, each a letter: i 32-bit integer, u
 *                        unsigned 32-bit integer, f float, d double, s text,
 *                        p address, v no result. Arguments: numbers; texts
 *                        ("..." may hold blanks; null for none); addresses:
 *                        null, window (the desktop window on Windows, null
 *                        elsewhere), callback (a function of the host that
 *                        takes two addresses and counts its calls), $<k>
 *                        (the address kept in register k), &<k> (the
 *                        address of register k), ><k> (the same, emptied
 *                        first, written as "null" or "set" after the call),
 *                        #<k> (the same, written as the 32-bit number it
 *                        then holds). A last word =<k> keeps an address
 *                        result in register k.
 *                        Writes "<export> <result>" and the registers named
 *                        by > and #: an address as "null" or "set", a text
 *                        in quotes (or null)
 *   callbacks            "callbacks <n>": how often the library called the
 *                        host's callback
 *   fresh call ...       the call as "call" makes it, made on the host's
 *                        fresh thread (heap_host.h): its first call there
 *                        is the thread's first use of the C library
 *   exhaust, release, other   as in every test host (heap_host.h)
 * Windows only, the host's own windows and message loop (the windows are
 * addresses in registers):
 *   window <k>           makes a visible top-level window of the host's own,
 *                        640 by 480 and without a frame (the system's default
 *                        procedure), into register k: "window set" or
 *                        "window null"
 *   size $<k>            "size <w> <h>": the size of window k's client area
 *   paint $<k>           marks all of window k for drawing and lets the
 *                        host's loop dispatch the queue, its paints
 *                        included: "paint validated" when nothing of the
 *                        window is left to draw then, else "paint pending"
 *   resize $<k> <w> <h>  sizes window k by the host's own call (the system
 *                        sends it the change): "resize"
 *   post $<k> <message> <wParam> <lParam>
 *                        posts a message to window k: "post"
 *   pump                 lets the host's loop dispatch the queue: "pump"
 *
 * It ends with 0 after the last line; any other end is a library's doing. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "heap_host.h"

#ifdef _WIN32
#include <windows.h>
#define CDECL_CALL __cdecl
#define STDCALL_CALL __stdcall
#else
#include <dlfcn.h>
#define CDECL_CALL
#define STDCALL_CALL
#endif

/* --- libraries and registers --------------------------------------------- */

#define MAX_LIBRARIES 8
static char libraryNames[MAX_LIBRARIES][32];
static void* libraries[MAX_LIBRARIES];
static int libraryCount;

#define REGISTERS 16
static void* registers[REGISTERS];

/* A function the host hands to a library, which calls it back. */
static int callbackCalls;
static void CDECL_CALL hostCallback(void* first, void* second) {
  (void)first;
  (void)second;
  ++callbackCalls;
}

static void* findLibrary(const char* name) {
  int i;
  for (i = 0; i < libraryCount; ++i) {
    if (strcmp(libraryNames[i], name) == 0) return libraries[i];
  }
  return NULL;
}

static void load(const char* name, const char* file) {
  void* library;
#ifdef _WIN32
  library = (void*)LoadLibraryA(file);
#else
  library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
#endif
  put("load ");
  put(name);
  if (library == NULL || libraryCount == MAX_LIBRARIES || strlen(name) >= sizeof libraryNames[0]) {
    put(" failed");
  } else {
    strcpy(libraryNames[libraryCount], name);
    libraries[libraryCount++] = library;
  }
  endLine();
}

static void* bindExport(void* library, const char* name) {
#ifdef _WIN32
  if (strncmp(name, "ordinal_", 8) == 0) {
    return (void*)GetProcAddress((HMODULE)library, MAKEINTRESOURCEA(atoi(name + 8)));
  }
  return (void*)GetProcAddress((HMODULE)library, name);
#else
  return dlsym(library, name);
#endif
}

/* --- the calls ------------------------------------------------------------ */

typedef union {
  int32_t i;
  uint32_t u;
  float f;
  double d;
  const char* s;
  void* p;
} Value;

#define MAX_ARGUMENTS 6

/* Calls `fn` as `signature` says, with the convention CONVENTION; 0 when
 * the signature is not one of those below. One function for each
 * convention: in one function that chose between them, the code GCC 12
 * made read the stack after a callee-pops call (three floats) as after its
 * caller-pops twin, at the wrong offset. */
#define CALL(SIG, TYPE, FIELD, PARAMS, ARGS)  \
  if (strcmp(signature, SIG) == 0) {           \
    typedef TYPE(CONVENTION * Fn) PARAMS;      \
    result->FIELD = ((Fn)fn)ARGS;              \
    return 1;                                  \
  }
#define CALL_VOID(SIG, PARAMS, ARGS)         \
  if (strcmp(signature, SIG) == 0) {          \
    typedef void(CONVENTION * Fn) PARAMS;     \
    ((Fn)fn)ARGS;                             \
    return 1;                                 \
  }
#define CALLS \
  CALL("i()", int32_t, i, (void), ()) \
  CALL("i(i)", int32_t, i, (int32_t), (a[0].i)) \
  CALL("i(u)", int32_t, i, (uint32_t), (a[0].u)) \
  CALL("i(f)", int32_t, i, (float), (a[0].f)) \
  CALL("i(p)", int32_t, i, (void*), (a[0].p)) \
  CALL("i(s)", int32_t, i, (const char*), (a[0].s)) \
  CALL("i(ii)", int32_t, i, (int32_t, int32_t), (a[0].i, a[1].i)) \
  CALL("i(iu)", int32_t, i, (int32_t, uint32_t), (a[0].i, a[1].u)) \
  CALL("i(is)", int32_t, i, (int32_t, const char*), (a[0].i, a[1].s)) \
  CALL("i(ss)", int32_t, i, (const char*, const char*), (a[0].s, a[1].s)) \
  CALL("i(sp)", int32_t, i, (const char*, void*), (a[0].s, a[1].p)) \
  CALL("i(iui)", int32_t, i, (int32_t, uint32_t, int32_t), (a[0].i, a[1].u, a[2].i)) \
  CALL("i(isi)", int32_t, i, (int32_t, const char*, int32_t), (a[0].i, a[1].s, a[2].i)) \
  CALL("i(isp)", int32_t, i, (int32_t, const char*, void*), (a[0].i, a[1].s, a[2].p)) \
  CALL("i(pip)", int32_t, i, (void*, int32_t, void*), (a[0].p, a[1].i, a[2].p)) \
  CALL("i(spp)", int32_t, i, (const char*, void*, void*), (a[0].s, a[1].p, a[2].p)) \
  CALL("i(iiip)", int32_t, i, (int32_t, int32_t, int32_t, void*), (a[0].i, a[1].i, a[2].i, a[3].p)) \
  CALL("i(iiup)", int32_t, i, (int32_t, int32_t, uint32_t, void*), (a[0].i, a[1].i, a[2].u, a[3].p)) \
  CALL("u(is)", uint32_t, u, (int32_t, const char*), (a[0].i, a[1].s)) \
  CALL("d(iu)", double, d, (int32_t, uint32_t), (a[0].i, a[1].u)) \
  CALL("f(p)", float, f, (void*), (a[0].p)) \
  CALL("s(i)", const char*, s, (int32_t), (a[0].i)) \
  CALL("p()", void*, p, (void), ()) \
  CALL("p(i)", void*, p, (int32_t), (a[0].i)) \
  CALL("p(p)", void*, p, (void*), (a[0].p)) \
  CALL("p(pp)", void*, p, (void*, void*), (a[0].p, a[1].p)) \
  CALL("p(psiii)", void*, p, (void*, const char*, int32_t, int32_t, int32_t), (a[0].p, a[1].s, a[2].i, a[3].i, a[4].i)) \
  CALL("p(piiii)", void*, p, (void*, int32_t, int32_t, int32_t, int32_t), (a[0].p, a[1].i, a[2].i, a[3].i, a[4].i)) \
  CALL("p(fff)", void*, p, (float, float, float), (a[0].f, a[1].f, a[2].f)) \
  CALL("p(sss)", void*, p, (const char*, const char*, const char*), (a[0].s, a[1].s, a[2].s)) \
  CALL_VOID("v()", (void), ()) \
  CALL_VOID("v(p)", (void*), (a[0].p)) \
  CALL_VOID("v(s)", (const char*), (a[0].s)) \
  CALL_VOID("v(pp)", (void*, void*), (a[0].p, a[1].p)) \
  CALL_VOID("v(ppp)", (void*, void*, void*), (a[0].p, a[1].p, a[2].p)) \
  CALL_VOID("v(iis)", (int32_t, int32_t, const char*), (a[0].i, a[1].i, a[2].s)) \
  CALL_VOID("v(iipi)", (int32_t, int32_t, void*, int32_t), (a[0].i, a[1].i, a[2].p, a[3].i))

#define CONVENTION CDECL_CALL
__attribute__((noinline)) static int invokeCallerPops(void* fn, const char* signature, const Value* a, Value* result) {
  CALLS
  return 0;
}
#undef CONVENTION
#define CONVENTION STDCALL_CALL
__attribute__((noinline)) static int invokeCalleePops(void* fn, const char* signature, const Value* a, Value* result) {
  CALLS
  return 0;
}
#undef CONVENTION

static int invoke(void* fn, int callee, const char* signature, const Value* a, Value* result) {
  return callee ? invokeCalleePops(fn, signature, a, result)
                : invokeCallerPops(fn, signature, a, result);
}

/* A call made ready on the script's thread, made by `perform` on any. */
typedef struct {
  void* fn;
  int callee;
  const char* signature;
  Value args[MAX_ARGUMENTS];
  Value result;
  int known;
} Prepared;

static void perform(void* context) {
  Prepared* prepared = (Prepared*)context;
  prepared->known =
      invoke(prepared->fn, prepared->callee, prepared->signature, prepared->args, &prepared->result);
}

/* The next word of `*rest` (a quoted one may hold blanks), or NULL. */
static char* nextWord(char** rest) {
  char* word;
  char* p = *rest;
  while (*p == ' ') ++p;
  if (*p == '\0') return NULL;
  if (*p == '"') {
    word = ++p;
    while (*p != '\0' && *p != '"') ++p;
  } else {
    word = p;
    while (*p != '\0' && *p != ' ') ++p;
  }
  if (*p != '\0') *p++ = '\0';
  *rest = p;
  return word;
}

static int registerIndex(const char* text) {
  int k = atoi(text);
  return k >= 0 && k < REGISTERS ? k : 0;
}

static void putValue(char type, const Value* value) {
  char text[64];
  switch (type) {
    case 'i':
      snprintf(text, sizeof text, "%ld", (long)value->i);
      put(text);
      break;
    case 'u':
      snprintf(text, sizeof text, "%lu", (unsigned long)value->u);
      put(text);
      break;
    case 'd':
      snprintf(text, sizeof text, "%.17g", value->d);
      put(text);
      break;
    case 'f':
      snprintf(text, sizeof text, "%.9g", value->f);
      put(text);
      break;
    case 's':
      if (value->s == NULL) {
        put("null");
      } else {
        put("\"");
        put(value->s);
        put("\"");
      }
      break;
    case 'p':
      put(value->p != NULL ? "set" : "null");
      break;
    default:
      break;
  }
}

/* A call line, the call made on the fresh thread when `fresh` is set. */
static void call(char* rest, int fresh) {
  const char* name = nextWord(&rest);
  const char* symbol = nextWord(&rest);
  const char* convention = nextWord(&rest);
  const char* signature = nextWord(&rest);
  void* library;
  void* fn;
  Prepared prepared;
  Value* args = prepared.args;
  Value* result = &prepared.result;
  char outs[MAX_ARGUMENTS][8];
  int outCount = 0;
  int keep = -1;
  int count = 0;
  const char* types;
  char* word;
  int i;
  if (name == NULL || symbol == NULL || convention == NULL || signature == NULL) {
    put("bad call");
    endLine();
    return;
  }
  library = findLibrary(name);
  fn = library != NULL ? bindExport(library, symbol) : NULL;
  put(symbol);
  if (fn == NULL) {
    put(" not found");
    endLine();
    return;
  }
  memset(&prepared, 0, sizeof prepared);
  types = strchr(signature, '(');
  for (types = types != NULL ? types + 1 : ""; *types != ')' && *types != '\0'; ++types) {
    word = nextWord(&rest);
    if (word == NULL || count == MAX_ARGUMENTS) break;
    switch (*types) {
      case 'i':
        args[count].i = (int32_t)strtol(word, NULL, 0);
        break;
      case 'u':
        args[count].u = (uint32_t)strtoul(word, NULL, 0);
        break;
      case 'f':
        args[count].f = (float)strtod(word, NULL);
        break;
      case 'd':
        args[count].d = strtod(word, NULL);
        break;
      case 's':
        args[count].s = strcmp(word, "null") == 0 ? NULL : word;
        break;
      case 'p':
        if (word[0] == '$') {
          args[count].p = registers[registerIndex(word + 1)];
        } else if (word[0] == '&') {
          args[count].p = &registers[registerIndex(word + 1)];
        } else if (strcmp(word, "window") == 0) {
#ifdef _WIN32
          args[count].p = (void*)GetDesktopWindow();
#else
          args[count].p = NULL;
#endif
        } else if (strcmp(word, "callback") == 0) {
          args[count].p = (void*)hostCallback;
        } else if (word[0] == '>' || word[0] == '#') {
          const int k = registerIndex(word + 1);
          registers[k] = NULL;
          args[count].p = &registers[k];
          snprintf(outs[outCount++], sizeof outs[0], "%s", word);
        } else {
          args[count].p = NULL;
        }
        break;
      default:
        break;
    }
    ++count;
  }
  word = nextWord(&rest);
  if (word != NULL && word[0] == '=') keep = registerIndex(word + 1);
  prepared.fn = fn;
  prepared.callee = convention[0] == 's';
  prepared.signature = signature;
  if (fresh) {
    runOnFreshThread(perform, &prepared);
  } else {
    perform(&prepared);
  }
  if (!prepared.known) {
    put(" unknown signature");
    endLine();
    return;
  }
  if (signature[0] != 'v') {
    put(" ");
    putValue(signature[0], result);
  }
  if (keep >= 0) registers[keep] = result->p;
  for (i = 0; i < outCount; ++i) {
    const int k = registerIndex(outs[i] + 1);
    put(" ");
    put(outs[i]);
    put("=");
    if (outs[i][0] == '#') {
      Value number;
      memcpy(&number.u, &registers[k], sizeof number.u);
      putValue('u', &number);
    } else {
      Value address;
      address.p = registers[k];
      putValue('p', &address);
    }
  }
  endLine();
}

#ifdef _WIN32
/* --- the host's windows ---------------------------------------------------- */

/* The window named by the next word ($<k>), or null. */
static HWND windowArgument(char** rest) {
  const char* word = nextWord(rest);
  return word != NULL && word[0] == '$' ? (HWND)registers[registerIndex(word + 1)] : NULL;
}

static int numberArgument(char** rest) {
  const char* word = nextWord(rest);
  return word != NULL ? (int)strtol(word, NULL, 0) : 0;
}

static void makeWindow(char* rest) {
  static ATOM hostClass;
  const char* word = nextWord(&rest);
  HWND window;
  if (hostClass == 0) {
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "HeapCallHost";
    hostClass = RegisterClassA(&wc);
  }
  window = CreateWindowExA(0, "HeapCallHost", "host", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480,
                           NULL, NULL, GetModuleHandleA(NULL), NULL);
  if (word != NULL) registers[registerIndex(word)] = window;
  put(window != NULL ? "window set" : "window null");
  endLine();
}

/* The host's message loop, until the queue is empty (a window that is never
 * drawn would get its paint again and again: at most a hundred rounds). */
static void dispatchQueue(void) {
  MSG msg;
  int rounds = 0;
  while (rounds++ < 100 && PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

static void paintWindow(char* rest) {
  const HWND window = windowArgument(&rest);
  RedrawWindow(window, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  dispatchQueue();
  put(GetUpdateRect(window, NULL, FALSE) ? "paint pending" : "paint validated");
  endLine();
}

static void windowSize(char* rest) {
  const HWND window = windowArgument(&rest);
  RECT client;
  char text[64];
  if (!GetClientRect(window, &client)) memset(&client, 0, sizeof client);
  snprintf(text, sizeof text, "size %ld %ld", (long)(client.right - client.left),
           (long)(client.bottom - client.top));
  put(text);
  endLine();
}

static void resizeWindow(char* rest) {
  const HWND window = windowArgument(&rest);
  const int width = numberArgument(&rest);
  const int height = numberArgument(&rest);
  SetWindowPos(window, NULL, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  put("resize");
  endLine();
}

static void postToWindow(char* rest) {
  const HWND window = windowArgument(&rest);
  const UINT message = (UINT)numberArgument(&rest);
  const WPARAM wParam = (WPARAM)numberArgument(&rest);
  const LPARAM lParam = (LPARAM)numberArgument(&rest);
  PostMessageA(window, message, wParam, lParam);
  put("post");
  endLine();
}
#endif

static void run(char* verb, char* rest) {
  if (strcmp(verb, "load") == 0) {
    const char* name = nextWord(&rest);
    const char* file = nextWord(&rest);
    if (name != NULL && file != NULL) load(name, file);
  } else if (strcmp(verb, "call") == 0) {
    call(rest, 0);
  } else if (strcmp(verb, "fresh") == 0 && strncmp(rest, "call ", 5) == 0) {
    call(rest + 5, 1);
  } else if (strcmp(verb, "callbacks") == 0) {
    char text[32];
    snprintf(text, sizeof text, "callbacks %d", callbackCalls);
    put(text);
    endLine();
#ifdef _WIN32
  } else if (strcmp(verb, "window") == 0) {
    makeWindow(rest);
  } else if (strcmp(verb, "paint") == 0) {
    paintWindow(rest);
  } else if (strcmp(verb, "size") == 0) {
    windowSize(rest);
  } else if (strcmp(verb, "resize") == 0) {
    resizeWindow(rest);
  } else if (strcmp(verb, "post") == 0) {
    postToWindow(rest);
  } else if (strcmp(verb, "pump") == 0) {
    dispatchQueue();
    put("pump");
    endLine();
#endif
  } else {
    put("unknown verb ");
    put(verb);
    endLine();
  }
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: call_host <script> <transcript>\n");
    return 2;
  }
  if (!openHost(argv[1], argv[2])) return 2;
  runScript(run);
  return 0;
}
