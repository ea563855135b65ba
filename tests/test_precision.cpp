// The x87 precision control on the threads that render: a thread may start with 53 bits (as on
// Windows), and then every extended operation would round to double's precision.
#include "support.h"

#include "demo/demo.h"
#include "engine/extended.h"
#include "engine/parallel.h"

#include <atomic>
#include <thread>
#include <vector>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))

namespace engine::test {
namespace {

uint16_t ControlWord() {
    uint16_t C;
    __asm__ __volatile__("fnstcw %0" : "=m"(C));
    return C;
}

void SetPrecisionBits(uint16_t Field) {  // bits 8-9: 10 = 53 bits, 11 = 64 bits
    const uint16_t C = static_cast<uint16_t>((ControlWord() & ~0x0300) | Field << 8);
    __asm__ __volatile__("fldcw %0" : : "m"(C));
}

constexpr uint16_t Bits53 = 2, Bits64 = 3;

class Precision : public EngineTest {
protected:
    void TearDown() override {
        SetThreadCount(1);
        SetPrecisionBits(Bits64);
        EngineTest::TearDown();
    }
};

TEST_F(Precision, SetThreadPrecisionRestoresSixtyFourBits) {
    SetPrecisionBits(Bits53);
    ASSERT_EQ(ControlWord() >> 8 & 3, Bits53);
    ExtSetThreadPrecision();
    EXPECT_EQ(ControlWord() >> 8 & 3, Bits64);
}

// Workers made by a thread at 53 bits (which may pass its setting on to them) run every job at
// 64 bits.
TEST_F(Precision, WorkersRenderAtSixtyFourBits) {
    std::vector<uint16_t> Seen(4, 0);
    std::thread Starter([&] {
        SetPrecisionBits(Bits53);
        SetThreadCount(4);
        SetPrecisionBits(Bits64);  // the caller's own part
        ParallelRows(4, [&](int32_t Part, int32_t, int32_t) { Seen[static_cast<size_t>(Part)] = ControlWord() >> 8 & 3; });
        SetThreadCount(1);
    });
    Starter.join();
    for (size_t I = 0; I < Seen.size(); ++I) EXPECT_EQ(Seen[I], Bits64) << "part " << I;
}

// Start-up (which computes the projection) and every frame set the precision of the thread they
// run on before computing.
TEST_F(Precision, StartUpAndFramesSetSixtyFourBits) {
    SetPrecisionBits(Bits53);
    StartUp(64, 48, std::string(ENGINE_SOURCE_DIR) + "/assets");
    EXPECT_EQ(ControlWord() >> 8 & 3, Bits64) << "after StartUp";
    SetPrecisionBits(Bits53);
    RunFrame(52000, nullptr);
    EXPECT_EQ(ControlWord() >> 8 & 3, Bits64) << "after RunFrame";
    ShutDown();
}

} // namespace
} // namespace engine::test

#endif
