// What one page's work may cost: a budget of drawing operations and of processor time for each text
// load and drawing, kept by a gate device that counts what the page draws and a watcher thread that
// asks a run to stop once its time is spent, and a ceiling, sized from the machine, on the memory
// MuPDF holds at once.
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>

#include "engine_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Budgets far above what real pages need, so that only pages built to exhaust the viewer reach them:
// the densest real schematics measured need under a hundredth of the operations, and reading a page
// a fiftieth of the time; drawing the largest scans (a 600 dpi A0 sheet) takes a few seconds, most of
// it decoding the image. Text and drawing operations are counted alike: a path, an image or a clip is
// one, a text one per glyph. Time is processor time, which does not grow when the machine is busy.
constexpr long kDefaultOperations = 1'000'000;
constexpr long kDefaultReadMilliseconds = 5'000;
constexpr long kDefaultDrawMilliseconds = 30'000;
long g_maxOperations = kDefaultOperations;
long g_readMilliseconds = kDefaultReadMilliseconds;
long g_drawMilliseconds = kDefaultDrawMilliseconds;
// A run told to stop ends at its next operation that draws; one busy with other work (a stream of
// state changes, which reaches no device) is made to end this much later.
constexpr auto kStopGrace = std::chrono::seconds(1);

// --- Memory ---------------------------------------------------------------------------------------

// The ceiling: three quarters of the memory the machine has (or its control group allows), and half
// of the address space when that is limited, so that the program's own memory always finds room.
size_t MachineCeiling() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    size_t memory = pages > 0 && pageSize > 0 ? size_t(pages) * size_t(pageSize) : size_t(1) << 30;
    std::ifstream group("/sys/fs/cgroup/memory.max");
    unsigned long long groupLimit = 0;
    if (group >> groupLimit && groupLimit > 0) memory = std::min<size_t>(memory, groupLimit);
    size_t ceiling = memory / 4 * 3;
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            ceiling = std::min<size_t>(ceiling, limit.rlim_cur / 2);
    }
    return ceiling;
}

// MuPDF's allocations: bytes held now (as the C library counts its blocks), the ceiling past which an
// allocation is refused, and the refusals MuPDF did not get past. While a page works, the limit in
// force is what was held at its start plus the page's share (by default all that is left).
size_t g_heldBytes = 0;
size_t g_ceilingBytes = 0;  // 0 until first needed, then MachineCeiling()
size_t g_pageBytes = 0;     // 0: no share of its own
size_t g_limitBytes = SIZE_MAX;
size_t g_peakBytes = 0;
unsigned long g_refusals = 0;
// MuPDF meets a refused allocation by emptying its cache step by step, asking again for the same size
// after each step; only when the cache is empty does it give up. The refused size waits here until
// the same size is granted (MuPDF got past it) or another is asked for (it gave up).
size_t g_refusedSize = 0;
// The page work in progress, which a refusal MuPDF did not get past stops.
pdfengine::PageWork* g_working = nullptr;

size_t Ceiling() {
    if (g_ceilingBytes == 0) g_ceilingBytes = MachineCeiling();
    return g_ceilingBytes;
}

void RequestStop(pdfengine::PageWork& work);

// MuPDF gave up on the allocation last refused: the page's work fails, and stops.
void Failed() {
    g_refusedSize = 0;
    ++g_refusals;
    if (!g_working) return;
    RequestStop(*g_working);
    // A drawing stops only drawing, so that the clips and groups it opened still close; reading stops
    // at once, as the interpreter closes what it opened by itself.
    if (g_working->kind == pdfengine::WorkKind::Read) __atomic_store_n(&g_working->cookie.abort, 1, __ATOMIC_RELAXED);
}

void Refused(size_t size) {
    if (g_refusedSize != 0 && g_refusedSize != size) Failed();
    g_refusedSize = std::max<size_t>(size, 1);
}

void Granted(void* block, size_t size) {
    if (g_refusedSize != 0) {
        if (g_refusedSize == size) {
            g_refusedSize = 0;
        } else {
            Failed();
        }
    }
    g_heldBytes += malloc_usable_size(block);
    g_peakBytes = std::max(g_peakBytes, g_heldBytes);
}

bool Admit(size_t more) {
    if (g_heldBytes <= g_limitBytes && more <= g_limitBytes - g_heldBytes) return true;
    Refused(more);
    return false;
}

void* CeilingMalloc(void*, size_t size) {
    if (!Admit(size)) return nullptr;
    void* block = std::malloc(size);
    if (!block) {
        Refused(size);
        return nullptr;
    }
    Granted(block, size);
    return block;
}

void CeilingFree(void*, void* p) {
    if (!p) return;
    g_heldBytes -= malloc_usable_size(p);
    std::free(p);
}

void* CeilingRealloc(void* user, void* p, size_t size) {
    if (!p) return CeilingMalloc(user, size);
    if (size == 0) {
        CeilingFree(user, p);
        return nullptr;
    }
    const size_t old = malloc_usable_size(p);
    if (size > old && !Admit(size - old)) return nullptr;
    void* grown = std::realloc(p, size);
    if (!grown) {
        Refused(size);
        return nullptr;
    }
    g_heldBytes -= old;
    Granted(grown, size);
    return grown;
}

// --- Time -----------------------------------------------------------------------------------------

long ThreadCpuUs(clockid_t clock) {
    timespec now{};
    if (clock_gettime(clock, &now) != 0) return 0;
    return long(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// Runs told to stop: a run ends at its next operation that draws once the serial of the run in
// progress is here (a new run never reuses a serial, so a request that comes late misses it).
std::atomic<uint64_t> g_stopSerial{0};
uint64_t g_lastSerial = 0;

void RequestStop(pdfengine::PageWork& work) { g_stopSerial.store(work.serial, std::memory_order_relaxed); }

// The watcher: a thread that looks at the run in progress when its time could be spent, asks it to
// stop once it is, and makes it stop (MuPDF's abort, which the interpreter reads before every
// operator) when it has not ended a little later. It wakes only then, not for every run: opening a
// document of many pages starts a run for each, and a wake-up for each cost as much as the runs.
struct Watcher {
    std::mutex mutex;
    std::condition_variable wake;
    std::thread thread;
    bool quit = false;
    bool idle = false;  // waiting for a run, with no time set to wake
    Clock::time_point sleepsUntil;
    // The run in progress, 0 for none, and what the watcher needs of it.
    uint64_t serial = 0;
    int* abort = nullptr;
    clockid_t cpuClock{};
    long cpuAtStartUs = 0, limitUs = 0;
    Clock::time_point lookAt;  // its time cannot be spent before this
    bool told = false;         // asked to stop

    void Run() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!quit) {
            if (serial == 0) {
                idle = true;
                wake.wait(lock);
                idle = false;
                continue;
            }
            const uint64_t looking = serial;
            sleepsUntil = lookAt;
            wake.wait_until(lock, sleepsUntil);
            const Clock::time_point now = Clock::now();
            if (quit || serial != looking || now < lookAt) continue;
            if (told) {
                __atomic_store_n(abort, 1, __ATOMIC_RELAXED);
                serial = 0;  // nothing more to do for it
                continue;
            }
            const long usedUs = ThreadCpuUs(cpuClock) - cpuAtStartUs;
            if (usedUs < limitUs) {
                // Processor time never runs faster than the clock.
                lookAt = now + std::chrono::microseconds(limitUs - usedUs);
                continue;
            }
            g_stopSerial.store(looking, std::memory_order_relaxed);
            told = true;
            lookAt = now + kStopGrace;
        }
    }

    // Starts watching work; without a watcher thread (none could be started) only the operations
    // and the memory count.
    void Watch(pdfengine::PageWork& work, long limitMs) {
        bool notify = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (!thread.joinable()) {
                try {
                    thread = std::thread([this] { Run(); });
                } catch (...) {
                    return;
                }
            }
            serial = work.serial;
            abort = &work.cookie.abort;
            pthread_getcpuclockid(pthread_self(), &cpuClock);
            cpuAtStartUs = work.cpuAtStartUs;
            limitUs = std::max(0L, limitMs) * 1000;
            lookAt = work.start + std::chrono::microseconds(limitUs);
            told = false;
            // Asleep for good, or until after this run's time: wake it (rare; runs come in runs).
            notify = idle || lookAt < sleepsUntil;
        }
        if (notify) wake.notify_one();
    }

    void Unwatch() {
        std::lock_guard<std::mutex> lock(mutex);
        serial = 0;
        abort = nullptr;
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            quit = true;
        }
        wake.notify_one();
        if (thread.joinable()) thread.join();
        quit = false;
        serial = 0;
    }
    ~Watcher() { Stop(); }
};
Watcher g_watcher;

// --- Operations -----------------------------------------------------------------------------------

// The gate of a run that reads a page: every call counts; past the budget, or once the run was told
// to stop, nothing more is drawn (what only closes clips and groups is still handed on, so that the
// recorded drawing stays whole in its structure).
bool AdmitCounted(void* gate, pdfengine::DeviceCall call, long operations) {
    pdfengine::PageWork& work = *static_cast<pdfengine::PageWork*>(gate);
    const bool paint = call == pdfengine::DeviceCall::Paint;
    if (pdfengine::StopRequested(work)) {
        work.cutShort = work.cutShort || paint;
        __atomic_store_n(&work.cookie.abort, 1, __ATOMIC_RELAXED);
        return !paint;
    }
    if (work.overOperations) return !paint;
    work.operations += operations;
    if (work.operations <= work.maxOperations) return true;
    work.overOperations = true;
    __atomic_store_n(&work.cookie.abort, 1, __ATOMIC_RELAXED);
    return !paint;
}

// MuPDF reads an image's compressed data into a buffer of three times its size; the rest, never
// written, is counted against the ceiling as long as the image is kept. Let go of it once the image
// is read. May throw (MuPDF).
void TrimImage(void*, fz_context* ctx, fz_image* image, fz_matrix) {
    for (fz_image* part = image; part; part = part == image ? image->mask : nullptr) {
        fz_compressed_buffer* data = fz_compressed_image_buffer(ctx, part);
        if (data && data->buffer && data->buffer->cap > data->buffer->len) fz_trim_buffer(ctx, data->buffer);
    }
}

}  // namespace

namespace pdfengine {

fz_alloc_context CeilingAllocator() {
    g_limitBytes = Ceiling();
    return {nullptr, CeilingMalloc, CeilingRealloc, CeilingFree};
}

void StopWatcher() { g_watcher.Stop(); }

size_t CacheBytes() { return std::max<size_t>(FZ_STORE_DEFAULT, Ceiling() / 4); }

size_t MemoryRoom() { return g_heldBytes < g_limitBytes ? g_limitBytes - g_heldBytes : 0; }

bool StopRequested(const PageWork& work) { return g_stopSerial.load(std::memory_order_relaxed) == work.serial; }

long WorkCpuMs(const PageWork& work) { return (ThreadCpuUs(CLOCK_THREAD_CPUTIME_ID) - work.cpuAtStartUs) / 1000; }

void RunPage(fz_context* ctx, fz_page* page, bool withAnnots, PageWork& work, fz_device* a, fz_device* b) {
    fz_device* gate = NewGateDevice(ctx, a, b, AdmitCounted, &work, TrimImage);
    fz_try(ctx) {
        if (withAnnots)
            fz_run_page(ctx, page, gate, fz_identity, &work.cookie);
        else
            fz_run_page_contents(ctx, page, gate, fz_identity, &work.cookie);
        fz_close_device(ctx, gate);
    }
    fz_always(ctx) { fz_drop_device(ctx, gate); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

void BeginWork(PageWork& work, WorkKind kind, long usedCpuMs) {
    // A refusal before the work is none of its own.
    if (g_refusedSize != 0) Failed();
    work.kind = kind;
    work.serial = ++g_lastSerial;
    work.maxOperations = g_maxOperations;
    work.refusalsAtStart = g_refusals;
    work.bytesAtStart = g_heldBytes;
    g_peakBytes = g_heldBytes;
    const size_t ceiling = Ceiling();
    const size_t room = g_heldBytes < ceiling ? ceiling - g_heldBytes : 0;
    g_limitBytes = g_heldBytes + (g_pageBytes ? std::min(g_pageBytes, room) : room);
    work.start = Clock::now();
    work.cpuAtStartUs = ThreadCpuUs(CLOCK_THREAD_CPUTIME_ID);
    g_working = &work;
    const long limitMs = kind == WorkKind::Read ? g_readMilliseconds : g_drawMilliseconds;
    g_watcher.Watch(work, limitMs - usedCpuMs);
}

int EndWork(PageWork& work, int caught, fpdf_page_t* page) {
    g_watcher.Unwatch();
    // A refusal still waiting when the run is over was one that MuPDF did not get past.
    if (g_refusedSize != 0) Failed();
    g_working = nullptr;
    g_limitBytes = Ceiling();
    page->workBytes = g_peakBytes - work.bytesAtStart;
    page->workOperations = work.operations;
    page->workMilliseconds =
        long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - work.start).count());
    if (g_refusals != work.refusalsAtStart || caught == FZ_ERROR_MEMORY) return FPDF_PAGEWORK_MEMORY;
    // MuPDF's abort is raised only past the operations, or when a run told to stop went on: the
    // interpreter then ends before the rest of the page.
    if (work.overOperations || work.cutShort || work.cookie.abort || caught == FZ_ERROR_ABORT)
        return FPDF_PAGEWORK_BUDGET;
    if (caught != FZ_ERROR_NONE) return FPDF_PAGEWORK_DAMAGED;
    return FPDF_PAGEWORK_DONE;
}

}  // namespace pdfengine

extern "C" {

void FPDF_SetPageLimits(long operations, long read_milliseconds, long draw_milliseconds, size_t page_bytes,
                        size_t memory_bytes) {
    g_maxOperations = operations > 0 ? operations : kDefaultOperations;
    g_readMilliseconds = read_milliseconds > 0 ? read_milliseconds : kDefaultReadMilliseconds;
    g_drawMilliseconds = draw_milliseconds > 0 ? draw_milliseconds : kDefaultDrawMilliseconds;
    g_pageBytes = page_bytes;
    g_ceilingBytes = memory_bytes > 0 ? memory_bytes : MachineCeiling();
    g_limitBytes = g_ceilingBytes;
}

size_t FPDF_GetMemoryCeiling(void) { return Ceiling(); }

size_t FPDF_GetMemoryHeld(void) { return g_heldBytes; }

void FPDF_GetPageWork(FPDF_PAGE page, long* operations, long* milliseconds, size_t* bytes) {
    if (operations) *operations = page ? page->workOperations : 0;
    if (milliseconds) *milliseconds = page ? page->workMilliseconds : 0;
    if (bytes) *bytes = page ? page->workBytes : 0;
}

}  // extern "C"
