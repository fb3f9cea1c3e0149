// The module's process and its link with the host: signal 3 hands the host
// in and the algorithm out, signal 4 destroys the algorithm.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "alg/include/FlashAlg64.h"
#include "alg/stdnand.h"
#include "lm/LM_Phapi.h"
#include "lm/entry/LmEntry.h"
#include "sim/Platform.h"
#include "sim/ose/DebugOut.h"
#include "sim/ose/Ose.h"

using sim::ose::ModuleProcess;

namespace {

constexpr std::chrono::milliseconds kNoReply{150};

size_t Count(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
    return n;
}

class ModuleLink : public ::testing::Test {
protected:
    // Links the host; the reply's pointer, or null.
    MHAlgorithm* Link(ModuleProcess& proc,
                      std::chrono::milliseconds timeout = ModuleProcess::kDefaultTimeout) {
        SIGNAL* reply =
            proc.Call(LM_SIG_LINK, static_cast<void*>(static_cast<ProgAPI*>(&host())), timeout);
        if (reply == nullptr) return nullptr;
        EXPECT_EQ(reply->sig_no, LM_SIG_LINK);
        auto* alg = static_cast<MHAlgorithm*>(reply->ptr_sig.ptr);
        free_buf(&reply);
        return alg;
    }
    bool Destroy(ModuleProcess& proc) {
        SIGNAL* ack = proc.Call(LM_SIG_DESTROY);
        if (ack == nullptr) return false;
        EXPECT_EQ(ack->sig_no, LM_SIG_DESTROY);
        free_buf(&ack);
        return true;
    }
    sim::SimHost& host() { return platform.Host(); }

    sim::Platform platform;
};

}  // namespace

TEST_F(ModuleLink, SignalThreeAnswersWithTheMHAlgorithmPartAndRegistersTheHost) {
    ModuleProcess proc(&lm_alg_main);
    MHAlgorithm* alg = Link(proc);
    ASSERT_NE(alg, nullptr);

    // The object is a StdNand; the answer is its MHAlgorithm base, which
    // lies inside the object and not at its start.
    StdNand* obj = static_cast<StdNand*>(static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg)));
    EXPECT_EQ(static_cast<MHAlgorithm*>(obj), alg);
    EXPECT_NE(static_cast<void*>(obj), static_cast<void*>(alg));
    EXPECT_EQ(alg->AlgoTypeGet() & 0xFFFFu, uint32_t(AlgorithmTypes::ALGO_STDNAND));
    EXPECT_TRUE(alg->m_algo_type & AlgorithmTypes::ALGO_IN_ALIGNED_BUF);

    // ProgApiPtrSet ran with the host's pointer.
    EXPECT_EQ(alg->m_progapi_p, static_cast<ProgAPI*>(&host()));
    EXPECT_EQ(obj->m_flashapi_p, &host());
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &host());

    // The module prints its "sent" line after the reply is on its way; once
    // signal 4 is answered it has certainly printed it.
    EXPECT_TRUE(Destroy(proc));
    const std::string dbg = sim::ose::DebugOutput();
    size_t got = dbg.find("LmAlgInit():  Received ptr to ProgAPI\n");
    size_t sent = dbg.find("LmAlgInit():  Sent ptr to MHAlgorithm.\n");
    EXPECT_NE(got, std::string::npos) << dbg;
    EXPECT_NE(sent, std::string::npos) << dbg;
    EXPECT_LT(got, sent);
}

TEST_F(ModuleLink, ALaterSignalThreeOrAnUnknownSignalIsReportedAndNotAnswered) {
    ModuleProcess proc(&lm_alg_main);
    ASSERT_NE(Link(proc), nullptr);
    sim::ose::DebugOutputClear();

    const SIGSELECT kinds[] = {LM_SIG_LINK, 7, 9};
    for (SIGSELECT sig : kinds) {
        SCOPED_TRACE(sig);
        proc.SendPtr(sig, static_cast<void*>(static_cast<ProgAPI*>(&host())));
        const SIGSELECT any[] = {0};
        SIGNAL* reply = proc.Receive(any, kNoReply);
        EXPECT_EQ(reply, nullptr);
        if (reply) free_buf(&reply);
    }
    // Signal 4 is served after them, so the module has read all three.
    EXPECT_TRUE(Destroy(proc));
    const std::string dbg = sim::ose::DebugOutput();
    EXPECT_EQ(Count(dbg, "LmAlgInit(): Received unknown signal\n"), 3u) << dbg;
    EXPECT_EQ(Count(dbg, "Received ptr to ProgAPI"), 0u);
    EXPECT_TRUE(proc.Running());
}

TEST_F(ModuleLink, TwoSignalsFourDestroyOnceAndAreBothAcknowledged) {
    ModuleProcess proc(&lm_alg_main);
    ASSERT_NE(Link(proc), nullptr);
    // The object lives in the aligned buffer: while it is there, the next
    // block starts after it.
    void* probe = LM_Phapi::AlignedBufGet(4);
    LM_Phapi::AlignedBufFree(probe);

    EXPECT_TRUE(Destroy(proc));
    EXPECT_TRUE(Destroy(proc));
    const std::string dbg = sim::ose::DebugOutput();
    EXPECT_EQ(Count(dbg, "MHAlg Destruct: manual delete from LM_Phapi buffer\n"), 1u) << dbg;

    // The buffer is empty again: a new block starts where the object was.
    void* after = LM_Phapi::AlignedBufGet(4);
    EXPECT_LT(after, probe);
    LM_Phapi::AlignedBufFree(after);
    EXPECT_TRUE(proc.Running());
}

TEST_F(ModuleLink, WhenTheAlgorithmCannotBeBuiltSignalThreeStaysUnansweredAndFourIsAcknowledged) {
    // Every block of the aligned buffer taken: the factory finds no room.
    void* blocks[LM_Phapi::PS_MAX_ELEMENTS];
    for (auto& b : blocks) b = LM_Phapi::AlignedBufGet(4);

    ModuleProcess proc(&lm_alg_main);
    EXPECT_EQ(Link(proc, kNoReply), nullptr);
    EXPECT_TRUE(Destroy(proc));
    EXPECT_TRUE(Destroy(proc));

    const std::string dbg = sim::ose::DebugOutput();
    EXPECT_NE(dbg.find("LmAlgInit():  Unable to create algorithm.\n"), std::string::npos) << dbg;
    // The unanswered signal 3 reached the destroy loop as an unknown signal.
    EXPECT_EQ(Count(dbg, "LmAlgInit(): Received unknown signal\n"), 1u) << dbg;
    EXPECT_EQ(Count(dbg, "MHAlg Destruct"), 0u);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
    for (int i = 0; i < LM_Phapi::PS_MAX_ELEMENTS; ++i) LM_Phapi::AlignedBufFree(blocks[i]);
}
