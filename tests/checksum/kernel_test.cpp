// Every checksum kernel the library carries, against the byte-at-a-time forms,
// on whatever paths this processor can run. Faster kernels must be bit-for-bit
// equal to the reference ones on every length and alignment.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "checksum/checksum.h"
#include "support/test_data.h"

namespace cs = qorzp::checksum;

namespace {

using Kernel = uint32_t (*)(uint32_t, const uint8_t*, size_t);

struct KernelCase {
    const char* name;
    Kernel kernel;
    Kernel reference;
    bool (*available)();
};

bool always() { return true; }
bool hasClmul() { return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3"); }
bool hasWideClmul() { return hasClmul() && __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2"); }
bool hasSse42() { return __builtin_cpu_supports("sse4.2"); }
bool hasAvx2() { return __builtin_cpu_supports("avx2"); }

const KernelCase kKernels[] = {
    {"crc32 portable", cs::crc32Portable, cs::crc32Bytewise, always},
    {"crc32 pclmul", cs::crc32Pclmul, cs::crc32Bytewise, hasClmul},
    {"crc32 vpclmul", cs::crc32Vpclmul, cs::crc32Bytewise, hasWideClmul},
    {"crc32 dispatch", cs::crc32Dispatch, cs::crc32Bytewise, always},
    {"crc32c portable", cs::crc32cPortable, cs::crc32cBytewise, always},
    {"crc32c sse4.2", cs::crc32cSse42, cs::crc32cBytewise, hasSse42},
    {"crc32c dispatch", cs::crc32cDispatch, cs::crc32cBytewise, always},
    {"bz2 portable", cs::crc32Bz2Portable, cs::crc32Bz2Bytewise, always},
    {"bz2 pclmul", cs::crc32Bz2Pclmul, cs::crc32Bz2Bytewise, hasClmul},
    {"bz2 vpclmul", cs::crc32Bz2Vpclmul, cs::crc32Bz2Bytewise, hasWideClmul},
    {"bz2 dispatch", cs::crc32Bz2Dispatch, cs::crc32Bz2Bytewise, always},
    {"adler32 portable", cs::adler32Portable, cs::adler32Bytewise, always},
    {"adler32 avx2", cs::adler32Avx2, cs::adler32Bytewise, hasAvx2},
    {"adler32 dispatch", cs::adler32Dispatch, cs::adler32Bytewise, always},
};

}  // namespace

TEST(ChecksumKernels, MatchTheBytewiseFormsOnEveryLengthAndAlignment) {
    const std::vector<uint8_t> data = qorzp::test::randomBytes(300000, 99);
    const std::vector<uint8_t> ones(300000, 0xFF);
    qorzp::test::Rng rng(3);
    std::vector<size_t> lengths;
    // Every length through the thresholds where the kernels change step (the
    // folding kernels start at 256 and 512 bytes, the three-stream CRC-32C at
    // 384), then lengths around the longer block and stretch sizes.
    for (size_t n = 0; n <= 1100; ++n) lengths.push_back(n);
    for (size_t n : {3071, 3072, 3073, 4096, 5504, 5505, 5536, 5552, 11008, 24575, 24576, 24577, 65536, 262144,
                     299000})
        lengths.push_back(n);
    for (const auto& k : kKernels) {
        if (!k.available()) {
            std::printf("skipping %s: not supported by this processor\n", k.name);
            continue;
        }
        for (size_t n : lengths) {
            for (size_t offset : {0, 1, 3, 8, 15, 31, 63}) {
                // Offset 0 starts from the largest reduced Adler-32 sums, where
                // deferred reduction is closest to overflowing.
                const uint32_t start = offset == 0 ? 65520u * 65537u
                                                   : static_cast<uint32_t>(rng.range(0, 0xFFFFFFFF)) % 65521u * 65537u;
                ASSERT_EQ(k.kernel(start, data.data() + offset, n), k.reference(start, data.data() + offset, n))
                    << k.name << " len " << n << " offset " << offset;
                ASSERT_EQ(k.kernel(start, ones.data() + offset, n), k.reference(start, ones.data() + offset, n))
                    << k.name << " all-ones len " << n << " offset " << offset;
            }
        }
    }
}
