// LM_Phapi services: the error path, the event-log writer, diagnostic
// output, the host-event check, the aligned last-in-first-out buffer, the
// init callbacks and the heap-block list.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "lm/LM_Phapi.h"
#include "lm/LM_Phapi_internal.h"
#include "lm/ModuleStatics.h"
#include "lm/OsApi.h"

using lm_phapi_detail::kFile;

namespace {

// ---- aligned buffer ----------------------------------------------------
// pPsElements[0] is the start of the area, pPsElements[k] the end of live
// block k (where block k + 1 starts).
alignas(16) unsigned char PsHeapBuff[LM_Phapi::PS_HEAP_SIZE];
uintptr_t pPsElements[LM_Phapi::PS_MAX_ELEMENTS + 1];
int pPSCurPtrNum = 0;

uintptr_t RoundUp4(uintptr_t v) { return (v + 3) & ~uintptr_t(3); }

// ---- init callbacks ----------------------------------------------------
void (*InitializeCallBacks[LM_Phapi::MAX_INIT_CALLBACKS])();
int nNumInitCB = 0;

// ---- formatting buffer of fc_printf --------------------------------------
char g_fcBuf[1000];

// ---- heap-block list ---------------------------------------------------
struct MALLOC_INFO {
    void* p;
    int32_t line;
    char file[100];
};

// A growing array of pointers.
struct DynPtrArray {
    MALLOC_INFO** items = nullptr;
    uint16_t count = 0;

    void Add(MALLOC_INFO* e) {
        MALLOC_INFO** grown = new MALLOC_INFO*[count + 1];
        for (uint16_t i = 0; i < count; ++i) grown[i] = items[i];
        grown[count] = e;
        delete[] items;
        items = grown;
        ++count;
    }
    // Moves the later pointers down one place; the array keeps its size.
    void Remove(MALLOC_INFO* e) {
        for (uint16_t i = 0; i < count; ++i) {
            if (items[i] == e) {
                for (uint16_t j = i; j + 1 < count; ++j) items[j] = items[j + 1];
                --count;
                return;
            }
        }
        dbgprintf("DynPtrArray::Remove: element not in list\n");
    }
    void Clear() {
        for (uint16_t i = 0; i < count; ++i) delete items[i];
        delete[] items;
        items = nullptr;
        count = 0;
    }
    ~DynPtrArray() { Clear(); }
};

DynPtrArray MallocInfo;

void ResetServices() {
    pPSCurPtrNum = 0;
    std::memset(pPsElements, 0, sizeof pPsElements);
    for (auto& cb : InitializeCallBacks) cb = nullptr;
    nNumInitCB = 0;
    MallocInfo.Clear();
}

ModuleStaticReset g_reset(&ResetServices);

std::string VFormat(const char* fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0) return std::string();
    std::string s(size_t(n) + 1, '\0');
    std::vsnprintf(&s[0], s.size(), fmt, ap);
    s.resize(size_t(n));
    return s;
}

void PostChunk(const char* chunk) {
    LM_PhapiEnsureInit();
    if (LM_Phapi::m_flashapi_p) {
        LM_Phapi::m_flashapi_p->EvtLogPost(chunk);
    } else {
        // No host to take the entry: keep the text on the debug output.
        dbgprintf("%s\n", chunk);
    }
}

}  // namespace

namespace lm_phapi_detail {

void RunInitCallbacks() {
    for (int i = 0; i < nNumInitCB; ++i) {
        if (!InitializeCallBacks[i]) continue;
        dbgprintf("LM_Phapi: InitializeCallBack_%i\n", i);
        InitializeCallBacks[i]();
    }
}

}  // namespace lm_phapi_detail

// ---- error path ----------------------------------------------------------

void LM_Phapi::ExceptionThrow(unsigned int code, unsigned short line, const char* file,
                              const char* msg) {
    if (m_flashapi_p) m_flashapi_p->ErrorRaise(code, line, file, msg);
    if (msg)
        dbgprintf("Error at %s line %d: %s\n", file ? file : "", line, msg);
    else
        dbgprintf("Error at %s line %d\n", file ? file : "", line);
}

void ExcErrorMsg(unsigned long code, unsigned short line, const char* file, const char* msg) {
    if (LM_Phapi::m_flashapi_p) {
        LM_PhapiEnsureInit();
        LM_Phapi::m_flashapi_p->ErrorRaise(uint32_t(code), line, file, msg);
    }
    // No host to raise through: the text goes to the debug output and the
    // caller is left all the same, as every caller relies on.
    if (msg)
        dbgprintf("Error at %s line %d: %s\n", file ? file : "", line, msg);
    else
        dbgprintf("Error at %s line %d\n", file ? file : "", line);
    throw ProgAPIError(uint32_t(code), line, file ? file : "", msg ? msg : "");
}

// ---- event log -------------------------------------------------------------

void Post2EvtLog(const char* text) {
    if (!text) return;
    constexpr size_t kChunk = 85;
    // The caller's text stays as it is: the pieces are cut in a copy.
    const size_t len = std::strlen(text);
    std::unique_ptr<char[]> copy(new (std::nothrow) char[len + 1]);
    if (!copy) {
        LM_Phapi::ExceptionThrow(host_error::kSetting, __LINE__, kFile,
                                 "No enough memory for Post2EvtLog");
        return;
    }
    std::memcpy(copy.get(), text, len + 1);
    char* p = copy.get();
    for (;;) {
        char* end = std::strchr(p, '\n');
        if (!end) end = std::strchr(p, '\r');
        char* next = nullptr;
        if (end) {
            char* q = end;
            while (*q == '\n' || *q == '\r') *q++ = '\0';
            next = q;
        }
        size_t left = std::strlen(p);
        while (left > kChunk) {
            const char keep = p[kChunk];
            p[kChunk] = '\0';
            PostChunk(p);
            p[kChunk] = keep;
            p += kChunk;
            left -= kChunk;
        }
        if (left) PostChunk(p);
        if (!next) break;
        p = next;
    }
}

int fc_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(g_fcBuf, sizeof g_fcBuf, fmt, ap);
    va_end(ap);
    if (LM_Phapi::m_initialized && theLM_Phapi.m_bDebugToEvtLog)
        Post2EvtLog(g_fcBuf);
    else
        bios_debug_print(g_fcBuf);
    return n;
}

int dbgprintf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string s = VFormat(fmt, ap);
    va_end(ap);
    bios_debug_print(s.c_str());
    return int(s.size());
}

int SysEvtChk() {
    LM_PhapiEnsureInit();
    return LM_Phapi::m_flashapi_p ? LM_Phapi::m_flashapi_p->SysEvtPendingGet() : 0;
}

// ---- aligned buffer ----------------------------------------------------

void* LM_Phapi::AlignedBufGet(unsigned int size) {
    if (pPSCurPtrNum == 0) pPsElements[0] = RoundUp4(reinterpret_cast<uintptr_t>(PsHeapBuff));
    if (pPSCurPtrNum >= PS_MAX_ELEMENTS) {
        ExceptionThrow(host_error::kAlignedBuffer, __LINE__, kFile, "too many elements allocated");
        return nullptr;
    }
    if (size == 0) size = 1;
    const uintptr_t start = pPsElements[pPSCurPtrNum];
    const uintptr_t areaEnd = reinterpret_cast<uintptr_t>(PsHeapBuff) + PS_HEAP_SIZE;
    // The area's end is a multiple of 4, so the rounded end fits when the
    // unrounded one does (64-bit arithmetic: no size can wrap it).
    if (uint64_t(start) + size > uint64_t(areaEnd)) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "unable to alloc %d bytes", int(size));
        ExceptionThrow(host_error::kAlignedBuffer, __LINE__, kFile, msg);
        return nullptr;
    }
    const uintptr_t end = RoundUp4(start + size);
    ++pPSCurPtrNum;
    pPsElements[pPSCurPtrNum] = end;
    return reinterpret_cast<void*>(start);
}

void LM_Phapi::AlignedBufFree(void*) {
    // Last in, first out: the most recent block goes, whatever the pointer.
    if (pPSCurPtrNum == 0) {
        dbgprintf("LM_Phapi::AlignedBufFree: no block allocated\n");
        return;
    }
    --pPSCurPtrNum;
}

// ---- init callbacks ----------------------------------------------------

void LM_Phapi::InitCallbackSet(void (*cb)()) {
    if (nNumInitCB >= MAX_INIT_CALLBACKS) {
        dbgprintf("LM_Phapi::InitCallbackSet: Max exceeded\n");
        return;
    }
    InitializeCallBacks[nNumInitCB++] = cb;
}

// ---- heap-block list ---------------------------------------------------

void AddMallocInfo(void* p, int line, const char* file) {
    MALLOC_INFO* e = new MALLOC_INFO();
    e->p = p;
    e->line = line;
    // Always terminated, also for names of 100 bytes or more.
    if (file) std::strncpy(e->file, file, sizeof e->file - 1);
    e->file[sizeof e->file - 1] = '\0';
    MallocInfo.Add(e);
}

void RemoveMallocInfo(void* p) {
    for (uint16_t i = 0; i < MallocInfo.count; ++i) {
        MALLOC_INFO* e = MallocInfo.items[i];
        if (e->p == p) {
            MallocInfo.Remove(e);
            delete e;
            return;
        }
    }
}

void DumpMallocInfo() {
    dbgprintf("DumpMallocInfo:\n");
    for (uint16_t i = 0; i < MallocInfo.count; ++i) {
        const MALLOC_INFO* e = MallocInfo.items[i];
        dbgprintf("MALLOC: p=0x%" PRIXPTR ", %s line %d\n", reinterpret_cast<uintptr_t>(e->p),
                  e->file, int(e->line));
    }
}
