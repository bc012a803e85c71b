// liblz4 as the oracle, on the corpus and generated data: its decoder must
// reproduce the input from every block our encoders write, and our decoders
// must reproduce the input from the blocks its encoders write, including its
// dictionary blocks (streaming API) through both dictionary configurations.
#include <gtest/gtest.h>
#include <lz4.h>
#include <lz4hc.h>

#include <string>
#include <vector>

#include "qorzp.h"
#include "support/test_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The 40-byte text reaches only the first two tests, since the dictionary test skips inputs under
// 50000 bytes.
std::vector<qorzp::test::Sample> samples() {
    std::vector<qorzp::test::Sample> all = qorzp::test::corpus();
    for (auto& s : qorzp::test::generatedSamples(100000)) all.push_back(std::move(s));
    all.push_back({"tiny", qorzp::test::textLike(40, 5)});
    return all;
}

// Returns what liblz4 makes of the block, with size as the output capacity. LZ4_decompress_safe
// gives a negative number for a malformed block or one that needs more room; that becomes an empty
// vector, which cannot equal a non-empty input.
Bytes peerDecode(const Bytes& block, size_t size) {
    Bytes out(size);
    const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()), reinterpret_cast<char*>(out.data()),
                                      static_cast<int>(block.size()), static_cast<int>(size));
    if (n < 0) return {};
    // A block that decodes to fewer bytes than expected shows up as a length mismatch instead of a
    // zero-filled tail.
    out.resize(n);
    return out;
}

// fn takes source, destination, source size and destination capacity, the parameter order of
// LZ4_compress_default, so that function can be passed as it is. Encoders with one more parameter
// need a lambda to bind it.
template <typename Fn>
Bytes peerEncode(const Bytes& src, Fn fn) {
    // The worst case for input that does not compress, so running out of room is no reason for the
    // encoder to fail.
    Bytes block(LZ4_compressBound(static_cast<int>(src.size())));
    const int n = fn(reinterpret_cast<const char*>(src.data()), reinterpret_cast<char*>(block.data()),
                     static_cast<int>(src.size()), static_cast<int>(block.size()));
    block.resize(n);
    return block;
}

// Decodes with both of our entry points into exactly the decoded size.
void expectOursDecode(const Bytes& block, const Bytes& want, const std::string& what) {
    Bytes out(want.size());
    // Capacity on the way in, bytes produced on the way out.
    int32_t dstLen = static_cast<int32_t>(out.size());
    ASSERT_EQ(qorsDecodeLZ4_8u(block.data(), static_cast<int32_t>(block.size()), out.data(), &dstLen), qorStatusOk)
        << what;
    EXPECT_EQ(dstLen, static_cast<int32_t>(want.size())) << what;
    EXPECT_TRUE(out == want) << what;
    // This entry point also takes the source length by pointer and reports the bytes consumed.
    // dstLen is set again because the first call wrote to it.
    int32_t srcLen = static_cast<int32_t>(block.size());
    dstLen = static_cast<int32_t>(out.size());
    // Without this, the correct bytes left by the first decode could satisfy the second
    // comparison.
    std::fill(out.begin(), out.end(), 0);
    ASSERT_EQ(qorsDecodeLZ4Dict_8u(block.data(), &srcLen, out.data(), 0, &dstLen, nullptr, 0), qorStatusOk) << what;
    EXPECT_EQ(srcLen, static_cast<int32_t>(block.size())) << what;
    EXPECT_TRUE(out == want) << what;
}

}  // namespace

TEST(Lz4Peer, LiblzDecodesOurBlocks) {
    // Shared by all the encoder calls below and not cleared between them, so a block must come out
    // valid whatever an earlier input left in the table.
    uint8_t table[16384];
    for (const auto& s : samples()) {
        const Bytes& src = s.bytes;
        const int32_t n = static_cast<int32_t>(src.size());
        // Room for the worst case: 100000 input bytes give 100000 + 392 + 16 = 100408.
        Bytes block(src.size() + src.size() / 255 + 16);
        for (int acceleration : {1, 2, 4, 8, 33}) {
            int32_t size = 0;
            ASSERT_EQ(qorsEncodeLZ4Fast_8u(src.data(), n, block.data(), &size, table, acceleration), qorStatusOk);
            // Only the written bytes are handed on, so the peer sees the block end where the
            // encoder said it does.
            const Bytes b(block.begin(), block.begin() + size);
            EXPECT_TRUE(peerDecode(b, src.size()) == src) << s.name << " acceleration " << acceleration;
        }
        // The bounded encoder, whole and cut to about a third of its block.
        int32_t srcLen = n, size = static_cast<int32_t>(block.size());
        // With full capacity this call serves to learn the block's size, from which the tight
        // capacity is derived.
        ASSERT_EQ(qorsEncodeLZ4Safe_8u(src.data(), &srcLen, block.data(), &size, table), qorStatusOk);
        // A 1000-byte block gives 334; the added 1 keeps the capacity above zero even for a block
        // of one or two bytes.
        const int32_t third = size / 3 + 1;
        // Both lengths are in-out, so they have to be set again before the second call.
        srcLen = n;
        size = third;
        qorsEncodeLZ4Safe_8u(src.data(), &srcLen, block.data(), &size, table);
        const Bytes cut(block.begin(), block.begin() + size);
        // After the cut call srcLen is the number of input bytes the block covers, so the decode
        // is compared with that prefix of src, not with all of it.
        EXPECT_TRUE(peerDecode(cut, srcLen) == Bytes(src.begin(), src.begin() + srcLen)) << s.name << " cut";
    }
}

TEST(Lz4Peer, OurDecodersReproduceLiblzBlocks) {
    for (const auto& s : samples()) {
        const Bytes& src = s.bytes;
        expectOursDecode(peerEncode(src, LZ4_compress_default), src, s.name + " default");
        for (int acceleration : {4, 8})
            expectOursDecode(peerEncode(src, [&](const char* a, char* b, int n, int c) {
                                 return LZ4_compress_fast(a, b, n, c, acceleration);
                             }),
                             src, s.name + " fast");
        // 12 is the highest level liblz4 offers.
        for (int level : {4, 9, 12})
            expectOursDecode(peerEncode(src, [&](const char* a, char* b, int n, int c) {
                                 return LZ4_compress_HC(a, b, n, c, level);
                             }),
                             src, s.name + " HC " + std::to_string(level));
    }
}

TEST(Lz4Peer, DictionaryBlocksInPlaceAndSeparate) {
    // Blocks of 40 KB, each compressed by the streaming API against up to 64 KB
    // of what came before, decoded with that history both in the same buffer
    // and as a separate dictionary.
    LZ4_stream_t* fast = LZ4_createStream();
    // Both streams are created once and reset for each block.
    LZ4_streamHC_t* hc = LZ4_createStreamHC();
    for (const auto& s : samples()) {
        const Bytes& src = s.bytes;
        // Blocks start at 10000, so this minimum guarantees at least one full block of 40000
        // bytes.
        if (src.size() < 50000) continue;
        for (int useHc = 0; useHc < 2; ++useHc) {
            const size_t blockSize = 40000;
            // Starting past 0 means there is history for every block. An input of 100000 bytes
            // gives starts 10000, 50000 and 90000, with histories of 10000, 50000 and 65536 bytes
            // and a last block of 10000.
            for (size_t start = 10000; start + 1 < src.size(); start += blockSize) {
                const size_t n = std::min(blockSize, src.size() - start);
                // LZ4 offsets are 16 bits wide, so a match cannot reach further back than 65535
                // bytes.
                const size_t history = std::min<size_t>(start, 65536);
                const char* dict = reinterpret_cast<const char*>(src.data() + start - history);
                Bytes block(LZ4_compressBound(static_cast<int>(n)));
                int size;
                if (useHc) {
                    // The level has to be set here because the continue call takes none. The order
                    // is reset, load, compress, so each block depends on just the history loaded
                    // for it.
                    LZ4_resetStreamHC_fast(hc, 9);
                    LZ4_loadDictHC(hc, dict, static_cast<int>(history));
                    size = LZ4_compress_HC_continue(hc, reinterpret_cast<const char*>(src.data() + start),
                                                    reinterpret_cast<char*>(block.data()), static_cast<int>(n),
                                                    static_cast<int>(block.size()));
                } else {
                    LZ4_resetStream_fast(fast);
                    // The stream refers to the dictionary bytes rather than copying them, so they
                    // must stay in place until the block is compressed; src outlives both calls.
                    LZ4_loadDict(fast, dict, static_cast<int>(history));
                    size = LZ4_compress_fast_continue(fast, reinterpret_cast<const char*>(src.data() + start),
                                                      reinterpret_cast<char*>(block.data()), static_cast<int>(n),
                                                      static_cast<int>(block.size()), 1);
                }
                ASSERT_GT(size, 0);
                const Bytes want(src.begin() + start, src.begin() + start + n);
                const std::string what = s.name + (useHc ? " HC" : " fast") + " at " + std::to_string(start);

                // In place: the history right before the output in one buffer.
                Bytes buffer(history + n);
                std::copy(src.begin() + (start - history), src.begin() + start, buffer.begin());
                int32_t srcLen = size, dstLen = static_cast<int32_t>(n);
                // Output starts at index history of the buffer and the dictionary is the buffer's
                // start, so the dictionary ends exactly where the output begins. dstLen counts
                // only the room after that index.
                ASSERT_EQ(qorsDecodeLZ4Dict_8u(block.data(), &srcLen, buffer.data(), static_cast<int32_t>(history),
                                               &dstLen, buffer.data(), static_cast<int32_t>(history)),
                          qorStatusOk)
                    << what;
                EXPECT_EQ(srcLen, size) << what;
                EXPECT_TRUE(Bytes(buffer.begin() + history, buffer.end()) == want) << what;

                // Separate: the history in its own buffer, the first bytes of
                // the output buffer reserved and untouched.
                const Bytes separate(src.begin() + (start - history), src.begin() + start);
                // The fill value makes a stray write into the reserved front part visible.
                Bytes out(history + n + 16, 0x33);
                srcLen = size;
                // With 16 bytes to spare, the decoder has to stop at the end of the block, not at
                // the end of the output: for a full block 40016 goes in and 40000 must come back.
                dstLen = static_cast<int32_t>(n + 16);
                ASSERT_EQ(qorsDecodeLZ4Dict_8u(block.data(), &srcLen, out.data(), static_cast<int32_t>(history),
                                               &dstLen, separate.data(), static_cast<int32_t>(history)),
                          qorStatusOk)
                    << what;
                EXPECT_EQ(dstLen, static_cast<int32_t>(n)) << what;
                EXPECT_TRUE(Bytes(out.begin() + history, out.begin() + history + n) == want) << what;
                // All the reserved bytes must still hold the fill value, 10000 of them for the
                // first block.
                EXPECT_EQ(std::count(out.begin(), out.begin() + history, 0x33), static_cast<long>(history)) << what;
            }
        }
    }
    LZ4_freeStream(fast);
    LZ4_freeStreamHC(hc);
}
