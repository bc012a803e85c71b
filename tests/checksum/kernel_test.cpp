// Every checksum kernel the library carries, against the byte-at-a-time forms,
// on whatever paths this processor can run. Faster kernels must be bit-for-bit
// equal to the reference ones on every length and alignment.
#include <gtest/gtest.h>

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
};

const KernelCase kKernels[] = {
    {"crc32 portable", cs::crc32Portable, cs::crc32Bytewise},
    {"crc32 dispatch", cs::crc32Dispatch, cs::crc32Bytewise},
    {"crc32c portable", cs::crc32cPortable, cs::crc32cBytewise},
    {"crc32c dispatch", cs::crc32cDispatch, cs::crc32cBytewise},
    {"bz2 portable", cs::crc32Bz2Portable, cs::crc32Bz2Bytewise},
    {"bz2 dispatch", cs::crc32Bz2Dispatch, cs::crc32Bz2Bytewise},
    {"adler32 portable", cs::adler32Portable, cs::adler32Bytewise},
    {"adler32 dispatch", cs::adler32Dispatch, cs::adler32Bytewise},
};

}  // namespace

TEST(ChecksumKernels, MatchTheBytewiseFormsOnEveryLengthAndAlignment) {
    const std::vector<uint8_t> data = qorzp::test::randomBytes(300000, 99);
    const std::vector<uint8_t> ones(300000, 0xFF);
    qorzp::test::Rng rng(3);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (size_t n : {1023, 1024, 1025, 4096, 5536, 5552, 65536, 262144, 299000}) lengths.push_back(n);
    for (const auto& k : kKernels) {
        for (size_t n : lengths) {
            for (size_t offset : {0, 1, 3, 8, 15, 31, 63}) {
                const uint32_t start = static_cast<uint32_t>(rng.range(0, 0xFFFFFFFF)) % 65521u * 65537u;
                ASSERT_EQ(k.kernel(start, data.data() + offset, n), k.reference(start, data.data() + offset, n))
                    << k.name << " len " << n << " offset " << offset;
                ASSERT_EQ(k.kernel(start, ones.data() + offset, n), k.reference(start, ones.data() + offset, n))
                    << k.name << " all-ones len " << n << " offset " << offset;
            }
        }
    }
}
