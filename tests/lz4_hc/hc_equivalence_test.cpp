// The high-compression encoder against its plain model (hc_reference.h): same
// bytes, statuses, counts and table contents for the corpus in linked blocks at
// every level, for every dictionary configuration, for capacities that cut the
// block, and for many small random streams. The corpus outputs are also pinned by
// hashes taken from the first encoder, so the model itself cannot drift.
#include <gtest/gtest.h>
#include <lz4.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "hc_reference.h"
#include "qorzp.h"
#include "support/test_data.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The hash bytes hold 32768 four-byte chain heads and the chain bytes 65536 four-byte links, the
// sizes the model indexes with masks 0x7FFF and 0xFFFF. The pointers refer to this object's own
// vectors, so after a copy they still name the source's buffers and must be set again.
struct Tables {
    Bytes hash = Bytes(131072, 0), chain = Bytes(262144, 0);
    uint8_t* pointers[2] = {hash.data(), chain.data()};
};

// How a block names its history.
enum class Config { inPlace, noDict, separate, dictLimitZero, dictLimitSplit };

// Both lengths go in as the sizes on offer and come back as bytes consumed and bytes written,
// because the encoders update them in place.
struct Result {
    QorStatus status;
    int32_t srcLen, dstLen;
    Bytes block;
};

// pos is the offset into data and also the virtual index passed as srcIdx. Blocks that share
// tables must therefore keep their true offsets in the stream, or the stored positions would point
// at the wrong bytes.
struct Block {
    const Bytes* data;
    size_t pos, len;
    Config config;
    int level;
    int32_t capacity;  // -1: the worst case for the block
};

// Encodes one block of `data` with ours or the model. Separate dictionaries are
// copies, so nothing but the dictionary pointer can reach them.
Result encode(const Block& b, Tables& t, bool reference) {
    const Bytes& data = *b.data;
    const uint8_t* src = data.data() + b.pos;
    const int32_t srcIdx = static_cast<int32_t>(b.pos);
    const int32_t history = static_cast<int32_t>(std::min<size_t>(b.pos, 65536));
    const int32_t room = b.capacity >= 0 ? b.capacity : LZ4_compressBound(static_cast<int>(b.len)) + 16;
    // The extra byte keeps the output pointer non-null at capacity 0.
    Result r{qorStatusOk, static_cast<int32_t>(b.len), room, Bytes(room + 1, 0xEE)};
    Bytes copy;
    auto hc = [&](const uint8_t* dict, int32_t dictSize) {
        return reference ? qorzp::test::referenceEncodeLZ4HC(src, srcIdx, &r.srcLen, r.block.data(), &r.dstLen,
                                                             t.pointers, dict, dictSize, b.level)
                         : qorsEncodeLZ4HC_8u(src, srcIdx, &r.srcLen, r.block.data(), &r.dstLen, t.pointers, dict,
                                              dictSize, b.level);
    };
    auto limit = [&](const uint8_t* dict, int32_t dictSize, int32_t dictLimit) {
        return reference ? qorzp::test::referenceEncodeLZ4HCDictLimit(src, srcIdx, &r.srcLen, r.block.data(),
                                                                      &r.dstLen, t.pointers, dict, dictSize, b.level,
                                                                      dictLimit)
                         : qorsEncodeLZ4HCDictLimit_8u(src, srcIdx, &r.srcLen, r.block.data(), &r.dstLen, t.pointers,
                                                       dict, dictSize, b.level, dictLimit);
    };
    switch (b.config) {
        // The model treats this as one buffer only while the history length equals srcIdx, that is
        // up to position 65536. A block at 131072 passes a 65536-byte history, and the model then
        // takes its dictionary path although the dictionary lies directly in front of src.
        case Config::inPlace: r.status = hc(src - history, history); break;
        // A null dictionary does not hide earlier blocks: the model still follows table entries
        // down to position 1 and reads those bytes in front of src. This needs src to point into
        // the whole stream.
        case Config::noDict: r.status = hc(nullptr, 0); break;
        case Config::separate:
            copy.assign(src - history, src);
            r.status = hc(history ? copy.data() : nullptr, history);
            break;
        case Config::dictLimitZero: r.status = limit(history ? src - history : nullptr, history, 0); break;
        case Config::dictLimitSplit: {
            // Virtual 0 .. dictSize - 1 from a copy; from dictSize on, the buffer in front of src.
            const int32_t dictSize = static_cast<int32_t>(std::min<size_t>(b.pos, 30000));
            copy.assign(data.begin(), data.begin() + dictSize);
            // At position 70000 the limit is 10000, so 10000 to 29999 come from the copy and 30000
            // to 69999 from the buffer. The lower bound of 1 matters because the model honours a
            // limit only when it is above zero.
            const int32_t low = std::max(1, srcIdx - 60000);
            r.status = limit(dictSize ? copy.data() : nullptr, dictSize, low);
            break;
        }
    }
    // Dropping the unused tail lets a plain vector comparison check exactly the bytes reported as
    // written.
    r.block.resize(std::max(r.dstLen, 0));
    return r;
}

// Runs `data` through ours and the model in blocks of `blockSize` on separate
// tables and expects identical results block by block and identical tables after.
// Returns a hash of our results.
uint64_t compareStream(const Bytes& data, size_t blockSize, Config config, int level, const std::string& what) {
    // The tables live across the whole loop, which is what links the blocks: a later block finds
    // earlier data through the positions left here.
    Tables ours, model;
    uint64_t h = 0xCBF29CE484222325ull;
    // Hashes the bytes one by one in order, so a swap of two bytes or two blocks changes the
    // result. Status and lengths go in as their raw memory, which ties the pinned values to their
    // width and byte order.
    auto mix = [&](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 0x100000001B3ull;
    };
    // pos moves by blockSize, not by the srcLen reported, which is right as long as the worst-case
    // capacity lets each block be consumed whole.
    for (size_t pos = 0; pos < data.size(); pos += blockSize) {
        const Block b{&data, pos, std::min(blockSize, data.size() - pos), config, level, -1};
        const Result a = encode(b, ours, false), e = encode(b, model, true);
        EXPECT_EQ(a.status, e.status) << what << " block at " << pos;
        EXPECT_EQ(a.srcLen, e.srcLen) << what << " block at " << pos;
        EXPECT_EQ(a.dstLen, e.dstLen) << what << " block at " << pos;
        // The first differing block ends the comparison, since later blocks would build on tables
        // that may already disagree. The zero returned here then spoils the folded hash too.
        if (a.block != e.block) {
            ADD_FAILURE() << what << ": block at " << pos << " differs";
            return 0;
        }
        mix(&a.status, sizeof a.status);
        mix(&a.srcLen, sizeof a.srcLen);
        mix(&a.dstLen, sizeof a.dstLen);
        mix(a.block.data(), a.block.size());
    }
    EXPECT_EQ(ours.hash, model.hash) << what;
    EXPECT_EQ(ours.chain, model.chain) << what;
    return h;
}

const char* const kCorpusNames[] = {"README.md", "alice29.txt", "asyoulik.txt", "cp.html",
                                    "fields.c",  "grammar.lsp", "kennedy.xls",  "lcet10.txt",
                                    "plrabn12.txt", "ptt5",     "sum",          "xargs.1"};

// Compares the count, the names and their order, because the folded hash depends on the order in
// which the files are visited. File contents are not looked at.
bool isReferenceCorpus(const std::vector<qorzp::test::Sample>& corpus) {
    if (corpus.size() != std::size(kCorpusNames)) return false;
    for (size_t i = 0; i < corpus.size(); ++i)
        if (corpus[i].name != kCorpusNames[i]) return false;
    return true;
}

// The level is passed to the encoder as it stands. Levels -3 and 1 share one hash, as do 0, 9 and
// 12, because the encoder maps them to the same effective level.
struct LevelHash {
    int level;
    uint64_t hash;
};

// Hash of the in-place 64 KiB-block streams of every corpus file at each level,
// folded in file-name order; computed with the encoder of commit 513f7dd (before its
// search was sped up) over the project's 12-file test corpus.
constexpr LevelHash kCorpusHashes[] = {
    {-3, 0xddf30d64162d1ed3}, {0, 0x93ccfca9cd51c689}, {1, 0xddf30d64162d1ed3}, {2, 0xfc04e36032362cc0},
    {4, 0x9e05246980bd02a7},  {6, 0xf8a91bcb2b1ee37e}, {9, 0x93ccfca9cd51c689}, {12, 0x93ccfca9cd51c689},
};

class Lz4HcEquivalence : public ::testing::TestWithParam<LevelHash> {};

}  // namespace

TEST_P(Lz4HcEquivalence, CorpusInLinkedBlocksMatchesTheModelAndThePinnedHash) {
    const auto& corpus = qorzp::test::corpus();
    const int level = GetParam().level;
    uint64_t folded = 0;
    for (const auto& sample : corpus) {
        const uint64_t h = compareStream(sample.bytes, 65536, Config::inPlace, level,
                                         sample.name + " level " + std::to_string(level));
        // Multiplying before adding makes the file order count, so a change in the corpus order
        // needs new pinned values.
        folded = folded * 31 + h;
    }
    // With another corpus the comparison against the model has still run in full; just the pinned
    // value has nothing to be compared with.
    if (isReferenceCorpus(corpus)) {
        EXPECT_EQ(folded, GetParam().hash) << "level " << level << std::hex << " got 0x" << folded;
    } else {
        std::printf("not the reference corpus: hash of level %d not checked\n", level);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, Lz4HcEquivalence, ::testing::ValuesIn(kCorpusHashes),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so -3 becomes "minus3".
                             const int l = info.param.level;
                             return l < 0 ? "minus" + std::to_string(-l) : std::to_string(l);
                         });

// The names are indexed by enumerator value, so they must stay in the order of Config.
std::string configName(Config config) {
    const char* const names[] = {"inPlace", "noDict", "separate", "dictLimitZero", "dictLimitSplit"};
    return names[static_cast<int>(config)];
}

class Lz4HcEquivalenceConfigs : public ::testing::TestWithParam<Config> {};

TEST_P(Lz4HcEquivalenceConfigs, DictionaryConfigurationMatchesTheModel) {
    const Config config = GetParam();
    for (const auto& sample : qorzp::test::corpus()) {
        // Files below 20000 bytes would not fill even one of the smaller blocks.
        if (sample.bytes.size() < 20000 || sample.bytes.size() > 500000) continue;
        // Blocks of 20000 bytes exercise the split dictionary: the third starts at 40000, so 0 to
        // 29999 come from the copy and 30000 to 39999 from the buffer.
        for (int level : {1, 4, 9})
            for (size_t blockSize : {20000u, 65536u})
                compareStream(sample.bytes, blockSize, config, level,
                              sample.name + " " + configName(config) + " level " +
                                  std::to_string(level) + " block " + std::to_string(blockSize));
    }
}

// The in-place configuration is left out because the corpus test above already runs it at more
// levels.
INSTANTIATE_TEST_SUITE_P(Configs, Lz4HcEquivalenceConfigs,
                         ::testing::Values(Config::noDict, Config::separate, Config::dictLimitZero,
                                           Config::dictLimitSplit),
                         [](const auto& info) { return configName(info.param); });

TEST(Lz4HcEquivalenceCuts, CapacitiesThatCutTheBlockMatchTheModel) {
    const auto& corpus = qorzp::test::corpus();
    for (const auto& sample : corpus) {
        if (sample.bytes.size() < 140000) continue;
        const Bytes data(sample.bytes.begin(), sample.bytes.begin() + 140000);
        for (Config config : {Config::inPlace, Config::separate, Config::dictLimitSplit}) {
            for (int level : {1, 9}) {
                // The second block, with the first as history in the tables.
                Tables first;
                encode({&data, 0, 70000, config, level, -1}, first, false);
                const Result full = encode({&data, 70000, 70000, config, level, -1}, first, false);
                // Capacities 0 to 40 are tried one by one, then the step grows to 997, giving
                // 1037, 2034 and so on up to 20 bytes past the full size.
                for (int32_t capacity = 0; capacity <= full.dstLen + 20; capacity += capacity < 40 ? 1 : 997) {
                    Tables ours = first, model = first;
                    // The copies still point at the buffers of `first`. Without these two lines
                    // both encoders would write into that shared state and the table comparison
                    // would see untouched copies.
                    ours.pointers[0] = ours.hash.data(), ours.pointers[1] = ours.chain.data();
                    model.pointers[0] = model.hash.data(), model.pointers[1] = model.chain.data();
                    const Block b{&data, 70000, 70000, config, level, capacity};
                    const Result a = encode(b, ours, false), e = encode(b, model, true);
                    const std::string what = sample.name + " capacity " + std::to_string(capacity);
                    EXPECT_EQ(a.status, e.status) << what;
                    EXPECT_EQ(a.srcLen, e.srcLen) << what;
                    EXPECT_EQ(a.dstLen, e.dstLen) << what;
                    ASSERT_EQ(a.block, e.block) << what;
                    // A cut block must also leave the same links behind, so a faster search may
                    // not stop inserting positions earlier or later than the model does.
                    ASSERT_EQ(ours.chain, model.chain) << what;
                }
            }
        }
        break;  // one large file is enough: the cut rules do not depend on the data
    }
}

TEST(Lz4HcEquivalenceRandom, SmallStreamsInEveryConfigurationMatchTheModel) {
    // The fixed seed makes an iteration number enough to reproduce a failure. Adding or reordering
    // draws changes the streams that follow.
    qorzp::test::Rng rng(20261222);
    const Bytes text = qorzp::test::textLike(200000, 31), bin = qorzp::test::binaryLike(200000, 32),
                runs = qorzp::test::runs(200000, 33), noise = qorzp::test::randomBytes(200000, 34);
    const Bytes* sources[] = {&text, &bin, &runs, &noise};
    const Config configs[] = {Config::inPlace, Config::noDict, Config::separate, Config::dictLimitZero,
                              Config::dictLimitSplit};
    for (int iteration = 0; iteration < 600; ++iteration) {
        // A stream stitched from pieces of the sources, so repeats cross the pieces.
        Bytes data;
        const size_t size = static_cast<size_t>(rng.range(1, rng.range(0, 3) == 0 ? 90000 : 3000));
        while (data.size() < size) {
            const Bytes& s = *sources[rng.range(0, 3)];
            // Starting no later than 199000 leaves 1000 bytes of the 200000 requested per source,
            // matching the argument given to piece below.
            const size_t from = static_cast<size_t>(rng.range(0, 199000));
            const size_t n = std::min<size_t>(static_cast<size_t>(rng.piece(1000)), size - data.size());
            data.insert(data.end(), s.begin() + from, s.begin() + from + n);
        }
        const Config config = configs[rng.range(0, 4)];
        const int level = static_cast<int>(rng.range(-1, 12));
        // split stays below size, so the second block is never empty, which the encoder would
        // reject as a bad size. A split of 0 simply skips the first block.
        const size_t split = static_cast<size_t>(rng.range(0, static_cast<int64_t>(size) - 1));
        Tables ours, model;
        if (split > 0) {
            const Block first{&data, 0, split, config, level, -1};
            const Result a = encode(first, ours, false), e = encode(first, model, true);
            ASSERT_EQ(a.block, e.block) << "iteration " << iteration;
        }
        // The limited capacity ranges from nothing to the whole stream size, so some blocks are
        // cut and others still fit.
        const int32_t capacity = rng.range(0, 2) == 0 ? static_cast<int32_t>(rng.range(0, size)) : -1;
        const Block second{&data, split, size - split, config, level, capacity};
        const Result a = encode(second, ours, false), e = encode(second, model, true);
        const std::string what = "iteration " + std::to_string(iteration);
        EXPECT_EQ(a.status, e.status) << what;
        EXPECT_EQ(a.srcLen, e.srcLen) << what;
        EXPECT_EQ(a.dstLen, e.dstLen) << what;
        ASSERT_EQ(a.block, e.block) << what;
        ASSERT_EQ(ours.hash, model.hash) << what;
        ASSERT_EQ(ours.chain, model.chain) << what;
    }
}
