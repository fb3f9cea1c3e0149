// The operating-system services the load module uses: one process, signals,
// delays, the system's microsecond clock and the BIOS debug channel.
#pragma once
#include <cstddef>
#include <cstdint>

typedef uint32_t SIGSELECT;
typedef uint32_t PROCESS;
typedef uint32_t OSTIME;

// A signal buffer: word 0 is the signal number. Signals that carry an object
// pointer hold it in a native pointer-sized field after the number.
union SIGNAL {
    SIGSELECT sig_no;
    struct {
        SIGSELECT sig_no;
        void* ptr;
    } ptr_sig;
};

// receive(sel): sel[0] is the number of entries that follow; sel[0] == 0
// admits any signal. Waits for ever.
SIGNAL* receive(const SIGSELECT* sel);
SIGNAL* alloc(size_t size, SIGSELECT sig_no);
void send(SIGNAL** sig, PROCESS to);
PROCESS sender(SIGNAL** sig);
void free_buf(SIGNAL** sig);
PROCESS current_process();
void stop(PROCESS pid);
// Waits the given number of system ticks.
void delay(OSTIME ticks);

// The processor's counting delay loop: waits as long as the given number of
// rounds of a loop that only counts takes on the processor (the short pauses
// between status polls).
void cpu_spin(uint32_t rounds);

// The system clock: a 32-bit count of microseconds that wraps.
uint32_t system_clock_us();

// The BIOS debug-output channel.
void bios_debug_print(const char* text);
