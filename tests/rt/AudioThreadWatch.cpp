/*
 * Counts the allocations, frees, locks and possibly blocking calls that a thread makes between
 * Begin and End, by defining those libc functions and operators new and delete itself. A wrapper
 * hands its name and return address to Note, then forwards to glibc: the allocator through the
 * __libc_ names, most others through a pointer that Real looks up on first use. The state is
 * thread-local, so Begin, the watched code and End must run on one thread, and other threads pass
 * through uncounted. DescribeCaller turns a recorded address into text.
 */
#include "tests/rt/AudioThreadWatch.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

// glibc's own allocator, under the names it keeps for programs that replace malloc.
extern "C" void* __libc_malloc(size_t size);
extern "C" void __libc_free(void* ptr);
extern "C" void* __libc_calloc(size_t n, size_t size);
extern "C" void* __libc_realloc(void* ptr, size_t size);
extern "C" void* __libc_memalign(size_t alignment, size_t size);

namespace
{
// Constant-initialised, so touching them allocates nothing, also on a new thread.
thread_local bool tWatching = false;
// Compared by address only and never dereferenced. With null, each pthread_mutex_lock counts as
// foreign.
thread_local const void* tAllowed = nullptr;
// Written only by its own thread, so the counters need no atomics.
thread_local AudioThreadWatch::Report tReport;

// Selects the counter in Note. Locks of the allowed mutex have no kind, because pthread_mutex_lock
// counts them itself.
enum class Kind
{
  kAllocation,
  kFree,
  kForeignLock,
  kBlocking
};

// Touches only thread-local data, so it cannot call back into a wrapper. It keeps the pointer call
// and not a copy, so callers pass string literals. The caller's address comes in as an argument,
// since a return address taken here would point into the wrapper.
__attribute__((noinline)) void Note(Kind kind, const char* call, const void* caller)
{
  if (!tWatching)
    return;
  AudioThreadWatch::Report& r = tReport;
  switch (kind)
  {
  case Kind::kAllocation:
    ++r.allocations;
    break;
  case Kind::kFree:
    ++r.frees;
    break;
  case Kind::kForeignLock:
    ++r.foreignLocks;
    break;
  case Kind::kBlocking:
    ++r.blockingCalls;
    break;
  }
  // Later calls raise the counters but leave the first one's name and address in place.
  if (!r.firstCall)
  {
    r.firstCall = call;
    r.firstCaller = caller;
  }
}

// A macro and not a function, because it must expand inside the wrapper itself to give the address
// that the wrapper returns to.
#define CALLER __builtin_return_address(0)

// The next definition of name after this program's (libc's), looked up once.
void* Next(const char* name, const char* version = nullptr)
{
  // RTLD_NEXT skips this program's own definition; a plain lookup could return the wrapper, which
  // would then call itself without end.
  void* symbol = version ? dlvsym(RTLD_NEXT, name, version) : dlsym(RTLD_NEXT, name);
  if (!symbol)
  {
    static const char message[] = "AudioThreadWatch: a libc function cannot be found\n";
    ::write(2, message, sizeof message - 1);
    std::abort();
  }
  return symbol;
}

// Caches the looked-up function in slot. Two threads may both find it empty, but they store the
// same address, so no lock is needed; a pthread mutex here would lead back into the wrappers that
// call Real.
template <typename Function>
Function* Real(Function*& slot, const char* name, const char* version = nullptr)
{
  Function* f = __atomic_load_n(&slot, __ATOMIC_ACQUIRE);
  if (!f)
  {
    f = reinterpret_cast<Function*>(Next(name, version));
    __atomic_store_n(&slot, f, __ATOMIC_RELEASE);
  }
  return f;
}
} // namespace

namespace AudioThreadWatch
{
// Clears the previous report and turns watching on last, once the report and the allowed mutex are
// in place.
void Begin(const void* allowedMutex)
{
  tReport = Report();
  tAllowed = allowedMutex;
  tWatching = true;
}

// Turns watching off first, so that nothing after it is counted. The report is returned by value,
// and the next Begin on this thread resets the original.
Report End()
{
  tWatching = false;
  tAllowed = nullptr;
  return tReport;
}

// The text is in a buffer of the calling thread that its next call overwrites. Call it after End:
// the demangler allocates with malloc, which would be counted while watching.
const char* DescribeCaller(const void* address)
{
  static thread_local char text[1024];
  Dl_info info{};
  if (!address || !dladdr(address, &info) || !info.dli_fname)
    return "?";
  // The offset from where the file is loaded stays the same between runs, unlike the address: base
  // 0x7f0000000000 and address 0x7f0000001234 give 0x1234.
  const uintptr_t offset =
    reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(info.dli_fbase);
  int status = 0;
  // Null when there is no symbol or the name is not a mangled C++ one; the text then falls back to
  // the raw name or "?". free accepts the null.
  char* demangled =
    info.dli_sname ? abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status) : nullptr;
  // The symbol is the nearest exported one (hidden functions have none); the offset is exact,
  // for addr2line -f -C -e FILE OFFSET.
  std::snprintf(text, sizeof text, "%s+0x%zx (near %s)", info.dli_fname, static_cast<size_t>(offset),
                demangled ? demangled : info.dli_sname ? info.dli_sname : "?");
  std::free(demangled);
  return text;
}
} // namespace AudioThreadWatch

// ---- The allocator ----

extern "C" void* malloc(size_t size)
{
  // The forward goes to __libc_malloc directly, without dlsym, which may itself allocate and would
  // come back here.
  Note(Kind::kAllocation, "malloc", CALLER);
  return __libc_malloc(size);
}

extern "C" void free(void* ptr)
{
  // Freeing null does nothing, so it is not counted.
  if (ptr)
    Note(Kind::kFree, "free", CALLER);
  __libc_free(ptr);
}

extern "C" void* calloc(size_t n, size_t size)
{
  Note(Kind::kAllocation, "calloc", CALLER);
  return __libc_calloc(n, size);
}

extern "C" void* realloc(void* ptr, size_t size)
{
  // One allocation per call, whether the block grows, shrinks or moves; the release of an old
  // block is not counted as a free.
  Note(Kind::kAllocation, "realloc", CALLER);
  return __libc_realloc(ptr, size);
}

extern "C" void* memalign(size_t alignment, size_t size)
{
  Note(Kind::kAllocation, "memalign", CALLER);
  return __libc_memalign(alignment, size);
}

extern "C" void* aligned_alloc(size_t alignment, size_t size)
{
  Note(Kind::kAllocation, "aligned_alloc", CALLER);
  return __libc_memalign(alignment, size);
}

extern "C" int posix_memalign(void** out, size_t alignment, size_t size)
{
  Note(Kind::kAllocation, "posix_memalign", CALLER);
  // The alignment must be a power of two and at least a pointer's size. 24 & 23 is 16, so 24 is
  // refused; 16 & 15 is 0, so 16 passes. Errors are returned as codes, and *out stays untouched.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
    return 22; // EINVAL
  void* p = __libc_memalign(alignment, size);
  if (!p)
    return 12; // ENOMEM
  *out = p;
  return 0;
}

namespace
{
// Shared by the forms of operator new, which pass their own caller so that the report names the
// code using new. It calls the __libc_ functions and not malloc, so one new counts as one
// allocation.
void* NewBytes(size_t size, size_t alignment, bool nothrow, const void* caller)
{
  Note(Kind::kAllocation, "operator new", caller);
  // operator new has to return a non-null pointer for size 0 as well.
  if (size == 0)
    size = 1;
  // malloc already aligns for max_align_t, so only larger alignments need memalign: with a limit
  // of 16, an alignment of 64 goes there, while the 0 of the plain forms goes to malloc.
  void* p = alignment > alignof(std::max_align_t) ? __libc_memalign(alignment, size)
                                                  : __libc_malloc(size);
  if (!p && !nothrow)
    throw std::bad_alloc();
  return p;
}

// Memory from __libc_malloc and __libc_memalign is released the same way, so one function serves
// the plain and the aligned forms.
void DeleteBytes(void* p, const void* caller)
{
  if (p)
    Note(Kind::kFree, "operator delete", caller);
  __libc_free(p);
}
} // namespace

// The forms are replaced together, so that memory from any new here meets a matching delete. Each
// expands CALLER in its own body.
void* operator new(size_t n) { return NewBytes(n, 0, false, CALLER); }
void* operator new[](size_t n) { return NewBytes(n, 0, false, CALLER); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return NewBytes(n, 0, true, CALLER); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept
{
  return NewBytes(n, 0, true, CALLER);
}
void* operator new(size_t n, std::align_val_t a)
{
  return NewBytes(n, static_cast<size_t>(a), false, CALLER);
}
void* operator new[](size_t n, std::align_val_t a)
{
  return NewBytes(n, static_cast<size_t>(a), false, CALLER);
}
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
  return NewBytes(n, static_cast<size_t>(a), true, CALLER);
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
  return NewBytes(n, static_cast<size_t>(a), true, CALLER);
}
// Size and alignment arguments are ignored, because the allocator knows its blocks from the
// pointer alone.
void operator delete(void* p) noexcept { DeleteBytes(p, CALLER); }
void operator delete[](void* p) noexcept { DeleteBytes(p, CALLER); }
void operator delete(void* p, size_t) noexcept { DeleteBytes(p, CALLER); }
void operator delete[](void* p, size_t) noexcept { DeleteBytes(p, CALLER); }
void operator delete(void* p, const std::nothrow_t&) noexcept { DeleteBytes(p, CALLER); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { DeleteBytes(p, CALLER); }
void operator delete(void* p, std::align_val_t) noexcept { DeleteBytes(p, CALLER); }
void operator delete[](void* p, std::align_val_t) noexcept { DeleteBytes(p, CALLER); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { DeleteBytes(p, CALLER); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { DeleteBytes(p, CALLER); }

// ---- Locks: only the allowed mutex may be waited for ----

namespace
{
// Null until Real fills them at the first call. They are constant-initialised, so a wrapper that
// runs before main finds them ready.
int (*gMutexLock)(pthread_mutex_t*) = nullptr;
int (*gMutexTimedLock)(pthread_mutex_t*, const timespec*) = nullptr;
int (*gRdLock)(pthread_rwlock_t*) = nullptr;
int (*gWrLock)(pthread_rwlock_t*) = nullptr;
int (*gCondWait)(pthread_cond_t*, pthread_mutex_t*) = nullptr;
int (*gCondTimedWait)(pthread_cond_t*, pthread_mutex_t*, const timespec*) = nullptr;
int (*gSemWait)(sem_t*) = nullptr;
int (*gSemTimedWait)(sem_t*, const timespec*) = nullptr;
int (*gJoin)(pthread_t, void**) = nullptr;
} // namespace

// Counts the call before it can wait, so a lock that is free at once counts like a contended one.
// pthread_mutex_trylock has no wrapper and goes uncounted.
extern "C" int pthread_mutex_lock(pthread_mutex_t* m)
{
  if (tWatching)
  {
    if (m == tAllowed)
      ++tReport.allowedLocks;
    else
      Note(Kind::kForeignLock, "pthread_mutex_lock", CALLER);
  }
  return Real(gMutexLock, "pthread_mutex_lock")(m);
}

extern "C" int pthread_mutex_timedlock(pthread_mutex_t* m, const timespec* t)
{
  // A timed lock counts as foreign even on the allowed mutex, which is excepted only in
  // pthread_mutex_lock.
  Note(Kind::kForeignLock, "pthread_mutex_timedlock", CALLER);
  return Real(gMutexTimedLock, "pthread_mutex_timedlock")(m, t);
}

extern "C" int pthread_rwlock_rdlock(pthread_rwlock_t* l)
{
  Note(Kind::kForeignLock, "pthread_rwlock_rdlock", CALLER);
  return Real(gRdLock, "pthread_rwlock_rdlock")(l);
}

extern "C" int pthread_rwlock_wrlock(pthread_rwlock_t* l)
{
  Note(Kind::kForeignLock, "pthread_rwlock_wrlock", CALLER);
  return Real(gWrLock, "pthread_rwlock_wrlock")(l);
}

extern "C" int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m)
{
  Note(Kind::kBlocking, "pthread_cond_wait", CALLER);
  // glibc can carry several versions of the condition-variable functions that differ in how they
  // use pthread_cond_t. Naming the version keeps a plain dlsym from picking an older one that does
  // not fit the caller's object.
  return Real(gCondWait, "pthread_cond_wait", "GLIBC_2.3.2")(c, m);
}

extern "C" int pthread_cond_timedwait(pthread_cond_t* c, pthread_mutex_t* m, const timespec* t)
{
  Note(Kind::kBlocking, "pthread_cond_timedwait", CALLER);
  return Real(gCondTimedWait, "pthread_cond_timedwait", "GLIBC_2.3.2")(c, m, t);
}

extern "C" int sem_wait(sem_t* s)
{
  Note(Kind::kBlocking, "sem_wait", CALLER);
  return Real(gSemWait, "sem_wait")(s);
}

extern "C" int sem_timedwait(sem_t* s, const timespec* t)
{
  Note(Kind::kBlocking, "sem_timedwait", CALLER);
  return Real(gSemTimedWait, "sem_timedwait")(s, t);
}

extern "C" int pthread_join(pthread_t thread, void** result)
{
  Note(Kind::kBlocking, "pthread_join", CALLER);
  return Real(gJoin, "pthread_join")(thread, result);
}

// ---- Sleeping, yielding, and the calls that wait on a file, a socket or the X server ----

#define TROVEK_WATCH_BLOCKING(ret, name, params, args)                                      \
  extern "C" ret name params                                                               \
  {                                                                                        \
    Note(Kind::kBlocking, #name, CALLER);                                                  \
    static ret(*real) params = nullptr;                                                    \
    return Real(real, #name) args;                                                         \
  }

// Each line defines one wrapper with its own static slot; the name serves both as the report's
// text and as the symbol to look up. A call counts even when it would return at once, such as a
// poll with timeout 0.
TROVEK_WATCH_BLOCKING(int, nanosleep, (const timespec* a, timespec* b), (a, b))
TROVEK_WATCH_BLOCKING(int, clock_nanosleep, (clockid_t c, int f, const timespec* a, timespec* b),
                      (c, f, a, b))
TROVEK_WATCH_BLOCKING(int, usleep, (useconds_t u), (u))
TROVEK_WATCH_BLOCKING(unsigned int, sleep, (unsigned int s), (s))
TROVEK_WATCH_BLOCKING(int, sched_yield, (), ())
TROVEK_WATCH_BLOCKING(int, poll, (pollfd* f, nfds_t n, int t), (f, n, t))
TROVEK_WATCH_BLOCKING(int, ppoll, (pollfd* f, nfds_t n, const timespec* t, const sigset_t* s),
                      (f, n, t, s))
TROVEK_WATCH_BLOCKING(int, select, (int n, fd_set* r, fd_set* w, fd_set* e, timeval* t),
                      (n, r, w, e, t))
TROVEK_WATCH_BLOCKING(int, epoll_wait, (int e, epoll_event* v, int m, int t), (e, v, m, t))
TROVEK_WATCH_BLOCKING(ssize_t, read, (int fd, void* b, size_t n), (fd, b, n))
TROVEK_WATCH_BLOCKING(ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n))
TROVEK_WATCH_BLOCKING(ssize_t, readv, (int fd, const iovec* v, int n), (fd, v, n))
TROVEK_WATCH_BLOCKING(ssize_t, writev, (int fd, const iovec* v, int n), (fd, v, n))
TROVEK_WATCH_BLOCKING(ssize_t, recv, (int fd, void* b, size_t n, int f), (fd, b, n, f))
TROVEK_WATCH_BLOCKING(ssize_t, recvmsg, (int fd, msghdr* m, int f), (fd, m, f))
TROVEK_WATCH_BLOCKING(ssize_t, send, (int fd, const void* b, size_t n, int f), (fd, b, n, f))
TROVEK_WATCH_BLOCKING(ssize_t, sendmsg, (int fd, const msghdr* m, int f), (fd, m, f))
TROVEK_WATCH_BLOCKING(int, connect, (int fd, const sockaddr* a, socklen_t n), (fd, a, n))
TROVEK_WATCH_BLOCKING(int, fsync, (int fd), (fd))
TROVEK_WATCH_BLOCKING(FILE*, fopen, (const char* p, const char* m), (p, m))
TROVEK_WATCH_BLOCKING(size_t, fwrite, (const void* b, size_t s, size_t n, FILE* f), (b, s, n, f))
TROVEK_WATCH_BLOCKING(int, fputs, (const char* s, FILE* f), (s, f))
TROVEK_WATCH_BLOCKING(int, puts, (const char* s), (s))
TROVEK_WATCH_BLOCKING(int, fflush, (FILE * f), (f))
TROVEK_WATCH_BLOCKING(int, vfprintf, (FILE * f, const char* m, va_list a), (f, m, a))

extern "C" int fprintf(FILE* f, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  // No Note here: the call reaches the vfprintf wrapper above, which counts it once, under the
  // name vfprintf.
  const int n = vfprintf(f, format, args);
  va_end(args);
  return n;
}

extern "C" int printf(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  // Counted through the vfprintf wrapper, as in fprintf.
  const int n = vfprintf(stdout, format, args);
  va_end(args);
  return n;
}

namespace
{
int (*gOpen)(const char*, int, ...) = nullptr;
int (*gOpen64)(const char*, int, ...) = nullptr;
int (*gOpenAt)(int, const char*, int, ...) = nullptr;

mode_t ModeOf(int flags, va_list args)
{
  // Callers pass a mode only with O_CREAT or O_TMPFILE, and reading an argument that was not
  // passed is undefined. O_TMPFILE consists of several bits, one shared with O_DIRECTORY, so it is
  // compared whole; a plain & would also match O_DIRECTORY alone.
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}
} // namespace

extern "C" int open(const char* path, int flags, ...)
{
  Note(Kind::kBlocking, "open", CALLER);
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  // The mode is passed on in each case; without a creating flag it is 0 and open ignores it.
  return Real(gOpen, "open")(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...)
{
  Note(Kind::kBlocking, "open64", CALLER);
  va_list args;
  va_start(args, flags);
  // ModeOf may advance args, so nothing but va_end follows for it.
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return Real(gOpen64, "open64")(path, flags, mode);
}

extern "C" int openat(int dir, const char* path, int flags, ...)
{
  // Counted before the lookup and the call, so an open that fails is in the report too.
  Note(Kind::kBlocking, "openat", CALLER);
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  return Real(gOpenAt, "openat")(dir, path, flags, mode);
}
