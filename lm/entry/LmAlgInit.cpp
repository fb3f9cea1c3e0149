// The module's process and the host link: signal 3 hands the host's
// programming interface in and the algorithm out, signal 4 destroys the
// algorithm. Every algorithm operation afterwards runs on the host's thread.
#include "alg/include/FlashAlg.h"
#include "lm/OsApi.h"
#include "lm/entry/LmEntry.h"

namespace {

// Signal selections: the first word counts the numbers that follow; an
// empty selection admits any signal.
const SIGSELECT kLinkOnly[] = {1, LM_SIG_LINK};
const SIGSELECT kAnySignal[] = {0};

// A signal that carries an object pointer after its number.
constexpr size_t kPtrSignalSize = sizeof(SIGNAL::ptr_sig);
constexpr size_t kBareSignalSize = sizeof(SIGSELECT);

}  // namespace

void lm_alg_main() {
    LmAlgInit();
    stop(current_process());
}

void LmAlgInit() {
    MHAlgorithm* alg = AlgoCreate();
    if (alg == nullptr) {
        bios_debug_print("LmAlgInit():  Unable to create algorithm.\n");
    } else {
        SIGNAL* in = receive(kLinkOnly);
        if (in->sig_no == LM_SIG_LINK) {
            bios_debug_print("LmAlgInit():  Received ptr to ProgAPI\n");
            alg->ProgApiPtrSet(static_cast<ProgAPI*>(in->ptr_sig.ptr));
            SIGNAL* out = alloc(kPtrSignalSize, LM_SIG_LINK);
            out->ptr_sig.ptr = alg;
            send(&out, sender(&in));
            bios_debug_print("LmAlgInit():  Sent ptr to MHAlgorithm.\n");
        }
        free_buf(&in);
    }
    for (;;) {
        SIGNAL* in = receive(kAnySignal);
        if (in->sig_no == LM_SIG_DESTROY) {
            if (alg != nullptr) {
                MHAlgorithm::AlgorithmDestruct(alg);
                alg = nullptr;
            }
            SIGNAL* out = alloc(kBareSignalSize, LM_SIG_DESTROY);
            send(&out, sender(&in));
        } else {
            bios_debug_print("LmAlgInit(): Received unknown signal\n");
        }
        free_buf(&in);
    }
}
