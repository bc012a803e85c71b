// bzip2 compression and decompression chained from the library's block-sorting
// stages, the way a host program writes them.
//
// Compression, per block: the first run-length stage fills the block (keeping
// one byte of room for the count byte its flush may owe) while the block CRC runs
// over the bytes it consumed; then the forward transform, move-to-front (whose
// starting list does the symbol-set reduction), zero-run coding with the
// end-of-block symbol appended, the Huffman tables and the symbols. The block
// header is written here into the same bit accumulator (a u32 of left-aligned
// pending bits and a count) that the Huffman functions carry, so blocks follow
// each other without byte alignment.
//
// Decompression keeps the input it has not used yet and reads headers from the
// accumulator and those bytes; a header that is not complete yet is simply read
// again once more input has come. The table section and the symbols go through
// the resumable library decoders, which take all the input offered and ask for
// more. A complete block is decoded in one pass (or by the separate stages),
// its runs restored into the output in chunks, and its CRC checked.
#include "bzip2.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "qorzp.h"

namespace qorzp::formats::bzip2 {
namespace {

constexpr uint32_t kBlockMagicHigh = 0x314159, kBlockMagicLow = 0x265359;
constexpr uint32_t kEndMagicHigh = 0x177245, kEndMagicLow = 0x385090;
constexpr int kMaxSelectors = 32767;  // the selector count is a 15-bit field
constexpr int kMaxSymbols = kMaxSelectors * 50;

// A block of level * 100k bytes at most; like bzip2 we stop 19 bytes short.
size_t blockLimit(int level) { return static_cast<size_t>(level) * 100000 - 19; }

void check(QorStatus status, const char* what) {
    if (status != qorStatusOk) throw std::logic_error(std::string("bzip2: ") + what + " failed with status " +
                                                      std::to_string(status));
}

// Scratch that grows to the largest size asked for, without clearing it. Large
// buffers are placed on 2 MiB boundaries and offered huge pages: the inverse
// transform reads its work buffer in random order, one TLB entry per 2 MiB
// instead of per 4 KiB.
template <typename T>
class Scratch {
public:
    T* get(size_t n) {
        if (n > size_) {
            const size_t bytes = n * sizeof(T);
            void* p = nullptr;
            if (bytes >= kHugePage) {
                p = std::aligned_alloc(kHugePage, (bytes + kHugePage - 1) / kHugePage * kHugePage);
                if (p) madvise(p, bytes, MADV_HUGEPAGE);
            }
            if (!p) p = std::malloc(bytes);
            if (!p) throw std::bad_alloc();
            data_.reset(static_cast<T*>(p));
            size_ = n;
        }
        return data_.get();
    }
    T* data() { return data_.get(); }

private:
    static constexpr size_t kHugePage = size_t{2} << 20;
    struct Free {
        void operator()(T* p) const { std::free(p); }
    };
    std::unique_ptr<T, Free> data_;
    size_t size_ = 0;
};

// Bytes appended at the end; room asked for is not cleared, as the coders write
// all of it that is kept.
class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer() { std::free(data_); }

    uint8_t* data() { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    void push_back(uint8_t b) {
        if (size_ == capacity_) grow(size_ + 1);
        data_[size_++] = b;
    }
    // New size; bytes past the old size are left as they are.
    void resize(size_t n) {
        if (n > capacity_) grow(n);
        size_ = n;
    }

private:
    void grow(size_t n) {
        const size_t capacity = std::max(n, capacity_ * 2 + 64);
        void* const p = std::realloc(data_, capacity);
        if (!p) throw std::bad_alloc();
        data_ = static_cast<uint8_t*>(p);
        capacity_ = capacity;
    }
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// MSB-first writer onto the accumulator the Huffman functions share.
struct BitWriter {
    ByteBuffer bytes;
    uint32_t code = 0;
    uint32_t count = 0;

    void put(uint32_t value, int n) {  // n <= 24
        while (count >= 8) {
            bytes.push_back(static_cast<uint8_t>(code >> 24));
            code <<= 8;
            count -= 8;
        }
        code |= value << (32 - count - n);
        count += n;
    }
    void put32(uint32_t value) {
        put(value >> 16, 16);
        put(value & 0xFFFF, 16);
    }
    // Room for `extra` more bytes to be written directly at bytes.data() + size.
    uint8_t* reserve(size_t extra, size_t* used) {
        *used = bytes.size();
        bytes.resize(bytes.size() + extra);
        return bytes.data() + *used;
    }
};

}  // namespace

// ---------------------------------------------------------------------------
// Compressor

struct Compressor::Impl {
    int level;
    size_t limit;
    Scratch<uint8_t> block;  // run-length stage output
    size_t blockLen = 0;
    uint32_t blockCrc = 0;
    uint32_t combinedCrc = 0;
    bool started = false;
    QorRleState rle;
    // Sized for the block at hand, so that small inputs stay cheap.
    Scratch<uint8_t> sorted, sortWork;
    Scratch<uint16_t> symbols;
    Scratch<uint64_t> huffStorage;
    BitWriter out;

    explicit Impl(int lvl) : level(lvl), limit(blockLimit(lvl)) {
        check(qorsEncodeRLEInit_BZ2_8u(&rle), "run-length init");
    }

    void startStream() {
        out.put('B', 8);
        out.put('Z', 8);
        out.put('h', 8);
        out.put(static_cast<uint32_t>('0' + level), 8);
        started = true;
        combinedCrc = 0;
    }

    void emit(const Sink& sink) {
        // Whole bytes leave; the accumulator keeps the partial one.
        while (out.count >= 8) {
            out.bytes.push_back(static_cast<uint8_t>(out.code >> 24));
            out.code <<= 8;
            out.count -= 8;
        }
        if (!out.bytes.empty()) sink(out.bytes.data(), out.bytes.size());
        out.bytes.clear();
    }

    void update(const uint8_t* data, size_t size, const Sink& sink) {
        if (!started) startStream();
        while (size > 0) {
            if (blockLen + 1 >= limit) {
                endBlock();
                emit(sink);
            }
            const uint8_t* src = data;
            int32_t srcLen = static_cast<int32_t>(std::min<size_t>(size, 1u << 30));
            int32_t dstLen = static_cast<int32_t>(limit - 1 - blockLen);
            const QorStatus status = qorsEncodeRLE_BZ2_8u(&src, &srcLen, block.get(limit) + blockLen, &dstLen, &rle);
            if (status != qorStatusOk && status != qorStatusDstFull) check(status, "run-length stage");
            const size_t consumed = static_cast<size_t>(src - data);
            if (consumed > 0) qorsCRC32_BZ2_8u(data, static_cast<int32_t>(consumed), &blockCrc);
            blockLen += static_cast<size_t>(dstLen);
            data += consumed;
            size -= consumed;
            if (status == qorStatusDstFull) {
                endBlock();
                emit(sink);
            }
        }
    }

    void finish(const Sink& sink) {
        if (!started) startStream();
        endBlock();
        out.put(kEndMagicHigh, 24);
        out.put(kEndMagicLow, 24);
        out.put32(combinedCrc);
        if (out.count % 8 != 0) out.put(0, static_cast<int>(8 - out.count % 8));
        emit(sink);
        started = false;
    }

    // Codes the block gathered so far (if any) and starts the next one.
    void endBlock() {
        int32_t flushLen = 1;
        check(qorsEncodeRLEFlush_BZ2_8u(block.get(limit) + blockLen, &flushLen, &rle), "run-length flush");
        blockLen += static_cast<size_t>(flushLen);
        if (blockLen > 0) codeBlock();
        check(qorsEncodeRLEInit_BZ2_8u(&rle), "run-length init");
        blockLen = 0;
        blockCrc = 0;
    }

    void codeBlock() {
        const int32_t n = static_cast<int32_t>(blockLen);
        uint8_t inUse[256];
        check(qorsRLEGetInUseTable_8u(inUse, &rle), "in-use table");
        int32_t origPtr = 0;
        uint32_t size = 0;
        check(qorsBWTFwdGetSize_8u(n, &size), "transform size query");
        uint8_t* const column = sorted.get(blockLen);
        check(qorsBWTFwd_8u(block.data(), column, n, &origPtr, sortWork.get(size)), "transform");
        // Move-to-front over the block's own byte values, from a list that holds
        // the values in use in ascending order ahead of the others, codes every
        // byte exactly as the identity list codes its rank among the values in
        // use: the symbol-set reduction needs no pass of its own.
        QorMtfState mtf;
        uint32_t dictSize = 0;
        for (int c = 0; c < 256; ++c)
            if (inUse[c]) mtf.entry[c] = static_cast<uint8_t>(dictSize++);
        for (int c = 0, unused = static_cast<int>(dictSize); c < 256; ++c)
            if (!inUse[c]) mtf.entry[c] = static_cast<uint8_t>(unused++);
        check(qorsMTFFwd_8u(column, column, n, &mtf), "move-to-front");
        uint32_t freq[258] = {};
        const uint8_t* src = column;
        int32_t srcLen = n;
        int32_t symbolCount = n;
        uint16_t* const symbolBuf = symbols.get(blockLen + 1);
        check(qorsEncodeZ1Z2_BZ2_8u16u(&src, &srcLen, symbolBuf, &symbolCount, freq), "zero-run coding");
        const uint16_t endOfBlock = static_cast<uint16_t>(dictSize + 1);
        symbolBuf[static_cast<size_t>(symbolCount)] = endOfBlock;
        ++freq[endOfBlock];
        ++symbolCount;
        const int32_t alphaSize = static_cast<int32_t>(dictSize) + 2;
        check(qorsEncodeHuffGetSize_BZ2_16u8u(symbolCount, &size), "Huffman size query");
        auto* const huff = reinterpret_cast<QorHuffEncodeState*>(huffStorage.get(size / 8 + 1));
        check(qorsEncodeHuffInit_BZ2_16u8u(alphaSize, freq, symbolBuf, symbolCount, huff), "Huffman tables");

        out.put(kBlockMagicHigh, 24);
        out.put(kBlockMagicLow, 24);
        out.put32(blockCrc);
        out.put(0, 1);  // not randomised
        out.put(static_cast<uint32_t>(origPtr), 24);
        uint32_t ranges = 0;
        for (int i = 0; i < 16; ++i)
            for (int j = 0; j < 16; ++j)
                if (inUse[i * 16 + j]) ranges |= 0x8000u >> i;
        out.put(ranges, 16);
        for (int i = 0; i < 16; ++i) {
            if (!(ranges & (0x8000u >> i))) continue;
            uint32_t bits = 0;
            for (int j = 0; j < 16; ++j)
                if (inUse[i * 16 + j]) bits |= 0x8000u >> j;
            out.put(bits, 16);
        }
        combinedCrc = ((combinedCrc << 1) | (combinedCrc >> 31)) ^ blockCrc;

        // Table section, then the symbols: at most 17 bits each, plus slack.
        size_t used = 0;
        const size_t sectionRoom = 4 + 6 * 258 * 5 + 2 * static_cast<size_t>(symbolCount) / 50 + 64;
        uint8_t* dst = out.reserve(sectionRoom, &used);
        int32_t dstLen = static_cast<int32_t>(sectionRoom);
        check(qorsPackHuffContext_BZ2_16u8u(&out.code, &out.count, dst, &dstLen, huff), "table section");
        out.bytes.resize(used + static_cast<size_t>(dstLen));
        const size_t symbolRoom = static_cast<size_t>(symbolCount) * 17 / 8 + 16;
        dst = out.reserve(symbolRoom, &used);
        dstLen = static_cast<int32_t>(symbolRoom);
        const uint16_t* symbolSrc = symbolBuf;
        int32_t symbolLen = symbolCount;
        check(qorsEncodeHuff_BZ2_16u8u(&out.code, &out.count, &symbolSrc, &symbolLen, dst, &dstLen, huff),
              "Huffman coding");
        out.bytes.resize(used + static_cast<size_t>(dstLen));
    }
};

Compressor::Compressor(int level) {
    if (level < 1 || level > 9) throw std::invalid_argument("bzip2 level must be 1 to 9");
    impl_ = std::make_unique<Impl>(level);
}
Compressor::~Compressor() = default;
void Compressor::update(const uint8_t* data, size_t size, const Sink& out) { impl_->update(data, size, out); }
void Compressor::finish(const Sink& out) { impl_->finish(out); }

// ---------------------------------------------------------------------------
// Decompressor

struct Decompressor::Impl {
    enum class Stage { streamHeader, blockHeader, tables, symbols };

    BlockPath path;
    Stage stage = Stage::streamHeader;
    bool inStream = false;
    bool sawStream = false;
    bool acceptTrailing = false;  // acceptTrailingData() was called
    bool inTrailing = false;      // bytes that start no stream came after one; the rest is ignored
    std::vector<uint8_t> in;  // input not used yet, from `pos`
    size_t pos = 0;
    uint32_t code = 0;        // accumulator shared with the library decoders
    int32_t bits = 0;

    size_t limit = 0;         // level * 100k of the current stream
    uint32_t blockCrc = 0, combinedCrc = 0;
    int32_t origPtr = 0;
    uint8_t inUse[256] = {};
    uint32_t dictSize = 0;
    uint64_t blockNumber = 0;
    std::vector<uint64_t> huffStorage;
    Scratch<uint16_t> symbols;
    int32_t symbolCount = 0;
    Scratch<uint8_t> block, work, chunk;
    static constexpr size_t kChunk = 1 << 18;

    explicit Impl(BlockPath p) : path(p) {
        uint32_t size = 0;
        check(qorsDecodeHuffGetSize_BZ2_8u16u(kMaxSymbols, &size), "Huffman size query");
        huffStorage.resize(size / 8 + 1);
    }

    QorHuffDecodeState* huff() { return reinterpret_cast<QorHuffDecodeState*>(huffStorage.data()); }

    [[noreturn]] void fail(const std::string& what) const {
        throw Error(blockNumber > 0 ? what + " in block " + std::to_string(blockNumber) : what);
    }

    // Header fields, read from a copy of the reading position so that a header
    // cut short by the end of the input is read again from its start.
    struct Cursor {
        uint32_t code;
        int32_t bits;
        size_t pos;
    };
    bool get(Cursor& c, int n, uint32_t* value) const {  // n <= 24
        while (c.bits < n) {
            if (c.pos >= in.size()) return false;
            c.code |= static_cast<uint32_t>(in[c.pos++]) << (24 - c.bits);
            c.bits += 8;
        }
        *value = c.code >> (32 - n);
        c.code = n == 32 ? 0 : c.code << n;
        c.bits -= n;
        return true;
    }
    void commit(const Cursor& c) {
        code = c.code;
        bits = c.bits;
        pos = c.pos;
    }

    void update(const uint8_t* data, size_t size, const Sink& sink) {
        if (inTrailing) return;
        // Drop the input already used, except the last bytes: the accumulator's
        // whole bytes at the end of a stream are given back to the input.
        constexpr size_t kKeep = 8;
        if (pos > kKeep && (pos == in.size() || (pos > (1u << 20) && pos * 2 > in.size()))) {
            in.erase(in.begin(), in.begin() + static_cast<ptrdiff_t>(pos - kKeep));
            pos = kKeep;
        }
        in.insert(in.end(), data, data + size);
        while (step(sink)) {
        }
    }

    void finish(const Sink& sink) {
        while (step(sink)) {
        }
        if (inStream) fail("truncated input: the stream ends early");
        if (!sawStream) throw Error(pos < in.size() ? "not a bzip2 stream: bad magic" : "not a bzip2 stream: no data");
        // What is left is the start of a stream header ("BZ", say) with nothing after it.
        if (pos < in.size()) {
            if (acceptTrailing) throw Error("truncated input: a stream header ends early");
            badMagic();
        }
    }

    // One stage of work; false when more input is needed.
    bool step(const Sink& sink) {
        if (inTrailing) return false;
        switch (stage) {
            case Stage::streamHeader: return streamHeader();
            case Stage::blockHeader: return blockHeader(sink);
            case Stage::tables: return tables();
            case Stage::symbols: return decodeSymbols(sink);
        }
        return false;
    }

    bool streamHeader() {
        if (in.size() - pos < 4) {
            if (in.size() > pos && std::memcmp(in.data() + pos, "BZh", std::min<size_t>(3, in.size() - pos)) != 0)
                return notAStream();
            return false;
        }
        const uint8_t* h = in.data() + pos;
        if (h[0] != 'B' || h[1] != 'Z' || h[2] != 'h' || h[3] < '1' || h[3] > '9') return notAStream();
        limit = static_cast<size_t>(h[3] - '0') * 100000;
        symbols.get(limit + 1);
        pos += 4;
        code = 0;
        bits = 0;
        combinedCrc = 0;
        inStream = sawStream = true;
        blockNumber = 0;
        stage = Stage::blockHeader;
        return true;
    }

    // Bytes that cannot start a stream header: after a stream, with trailing
    // data accepted, they and all that follows are dropped; otherwise an error.
    bool notAStream() {
        if (!acceptTrailing || !sawStream) badMagic();
        inTrailing = true;
        in.clear();
        pos = 0;
        return false;
    }

    [[noreturn]] void badMagic() const {
        throw Error(sawStream ? "trailing data after the end of the bzip2 stream" : "not a bzip2 stream: bad magic");
    }

    bool blockHeader(const Sink&) {
        Cursor c{code, bits, pos};
        uint32_t high, low;
        if (!get(c, 24, &high) || !get(c, 24, &low)) return false;
        if (high == kEndMagicHigh && low == kEndMagicLow) {
            uint32_t a, b;
            if (!get(c, 16, &a) || !get(c, 16, &b)) return false;
            commit(c);
            blockNumber = 0;
            if ((a << 16 | b) != combinedCrc) fail("bad stream CRC");
            // The stream ends at the next byte boundary; whole bytes still in the
            // accumulator belong to whatever follows.
            bits -= bits % 8;
            pos -= static_cast<size_t>(bits / 8);
            code = 0;
            bits = 0;
            inStream = false;
            stage = Stage::streamHeader;
            return true;
        }
        if (high != kBlockMagicHigh || low != kBlockMagicLow) {
            ++blockNumber;
            fail("bad block header");
        }
        uint32_t a, b, randomised, ptr, ranges;
        if (!get(c, 16, &a) || !get(c, 16, &b) || !get(c, 1, &randomised) || !get(c, 24, &ptr) ||
            !get(c, 16, &ranges))
            return false;
        uint8_t used[256] = {};
        for (int i = 0; i < 16; ++i) {
            if (!(ranges & (0x8000u >> i))) continue;
            uint32_t mask;
            if (!get(c, 16, &mask)) return false;
            for (int j = 0; j < 16; ++j) used[i * 16 + j] = (mask >> (15 - j)) & 1;
        }
        commit(c);
        ++blockNumber;
        if (randomised) fail("randomised blocks (an obsolete bzip2 feature) are not supported");
        blockCrc = a << 16 | b;
        origPtr = static_cast<int32_t>(ptr);
        std::memcpy(inUse, used, sizeof inUse);
        dictSize = 0;
        for (uint8_t u : inUse) dictSize += u;
        if (dictSize == 0) fail("block uses no byte values");
        check(qorsDecodeHuffInit_BZ2_8u16u(static_cast<int32_t>(dictSize) + 2, huff()), "Huffman init");
        huff()->selectorCapacity = kMaxSelectors;
        symbolCount = 0;
        stage = Stage::tables;
        return true;
    }

    bool tables() {
        if (pos == in.size()) return false;
        const uint8_t* src = in.data() + pos;
        int32_t len = static_cast<int32_t>(std::min<size_t>(in.size() - pos, 1u << 30));
        const QorStatus status = qorsUnpackHuffContext_BZ2_8u16u(&code, &bits, &src, &len, huff());
        pos = static_cast<size_t>(src - in.data());
        if (status == qorStatusSrcIncomplete) return false;
        if (status != qorStatusOk) fail("bad Huffman table section");
        stage = Stage::symbols;
        return true;
    }

    bool decodeSymbols(const Sink& sink) {
        const uint8_t* src = in.data() + pos;
        int32_t len = static_cast<int32_t>(std::min<size_t>(in.size() - pos, 1u << 30));
        int32_t room = static_cast<int32_t>(limit + 1) - symbolCount;
        const QorStatus status =
            qorsDecodeHuff_BZ2_8u16u(&code, &bits, &src, &len, symbols.data() + symbolCount, &room, huff());
        pos = static_cast<size_t>(src - in.data());
        symbolCount += room;
        if (status == qorStatusSrcIncomplete) return false;
        if (status == qorStatusDstFull) fail("block longer than the stream's block size");
        if (status != qorStatusOk) fail("undecodable Huffman code");
        decodeBlock(sink);
        stage = Stage::blockHeader;
        return true;
    }

    void decodeBlock(const Sink& sink) {
        if (symbolCount < 1) fail("empty block");
        // Few symbols usually describe a short block: size the scratch for the
        // bytes they describe rather than the stream's block size.
        size_t room = limit;
        if (static_cast<size_t>(symbolCount) < limit / 64) {
            uint64_t described = 0;
            for (int32_t i = 0, digit = 0; i < symbolCount && described <= limit; ++i) {
                const uint16_t s = symbols.data()[i];
                if (s < 2) {
                    described += static_cast<uint64_t>(s + 1) << std::min(digit++, 40);
                } else {
                    ++described;
                    digit = 0;
                }
            }
            room = static_cast<size_t>(std::min<uint64_t>(described, limit));
        }
        block.get(room);
        uint32_t size = 0;
        check(qorsDecodeBlockGetSize_BZ2_8u(static_cast<uint32_t>(room), &size), "block size query");
        // The separate stages keep the ranks and then the inverse transform's
        // scratch (4 bytes per byte plus 1 KiB) in the same buffer.
        work.get(std::max<size_t>(size, 5 * room + 1024));
        int32_t length = static_cast<int32_t>(room);
        if (origPtr >= length) fail("bad primary index");
        if (path == BlockPath::onePass) {
            const QorStatus status = qorsDecodeBlock_BZ2_16u8u(symbols.data(), symbolCount, block.data(), &length,
                                                               origPtr, dictSize, inUse, work.data());
            if (status != qorStatusOk) fail("block data do not fit its size or primary index");
        } else {
            // Zero runs into move-to-front ranks, ranks into byte values, then the
            // inverse transform; `work` holds the intermediate bytes first.
            uint8_t* const ranks = work.data();
            const uint16_t* src = symbols.data();
            int32_t srcLen = symbolCount;
            length = static_cast<int32_t>(room);
            const QorStatus status = qorsDecodeZ1Z2_BZ2_16u8u(&src, &srcLen, ranks, &length);
            if (status != qorStatusOk) fail("block longer than the stream's block size");
            if (origPtr >= length) fail("bad primary index");
            QorMtfState mtf;
            check(qorsMTFInit_8u(&mtf), "move-to-front init");
            check(qorsMTFInv_8u(ranks, ranks, length, &mtf), "inverse move-to-front");
            check(qorsExpandDictionary_8u_I(inUse, ranks, static_cast<uint32_t>(length),
                                            static_cast<int32_t>(dictSize)),
                  "symbol-set expansion");
            // The inverse transform's scratch follows the column in `work`.
            check(qorsBWTInv_8u(ranks, block.data(), length, origPtr, work.data() + room), "inverse transform");
        }
        restoreRuns(static_cast<size_t>(length), sink);
    }

    void restoreRuns(size_t length, const Sink& sink) {
        QorRleState rle;
        check(qorsDecodeRLEStateInit_BZ2_8u(&rle), "run-length init");
        const uint8_t* src = block.data();
        int32_t srcLen = static_cast<int32_t>(length);
        uint32_t crc = 0;
        uint8_t* const out = chunk.get(kChunk);
        auto deliver = [&](const uint8_t* end) {
            const size_t produced = static_cast<size_t>(end - out);
            if (produced == 0) return;
            qorsCRC32_BZ2_8u(out, static_cast<int32_t>(produced), &crc);
            sink(out, produced);
        };
        while (srcLen > 0) {
            uint8_t* dst = out;
            int32_t dstLen = static_cast<int32_t>(kChunk);
            const QorStatus status = qorsDecodeRLEState_BZ2_8u(&src, &srcLen, &dst, &dstLen, &rle);
            if (status != qorStatusDstFull) check(status, "run-length decode");
            deliver(dst);
        }
        // The run still owed at the end of the block.
        for (;;) {
            uint8_t* dst = out;
            int32_t dstLen = static_cast<int32_t>(kChunk);
            const QorStatus status = qorsDecodeRLEStateFlush_BZ2_8u(&rle, &dst, &dstLen);
            deliver(dst);
            if (status == qorStatusOk) break;
            if (status != qorStatusDstFull) check(status, "run-length flush");
        }
        if (crc != blockCrc) fail("bad block CRC");
        combinedCrc = ((combinedCrc << 1) | (combinedCrc >> 31)) ^ blockCrc;
    }
};

Decompressor::Decompressor(BlockPath path) : impl_(std::make_unique<Impl>(path)) {}
Decompressor::~Decompressor() = default;
void Decompressor::acceptTrailingData() { impl_->acceptTrailing = true; }
bool Decompressor::ignoredTrailingData() const { return impl_->inTrailing; }
void Decompressor::update(const uint8_t* data, size_t size, const Sink& out) { impl_->update(data, size, out); }
void Decompressor::finish(const Sink& out) { impl_->finish(out); }

std::vector<uint8_t> compress(const uint8_t* data, size_t size, int level) {
    std::vector<uint8_t> result;
    result.reserve(size / 3 + 64);
    const Sink sink = [&](const uint8_t* p, size_t n) { result.insert(result.end(), p, p + n); };
    Compressor c(level);
    c.update(data, size, sink);
    c.finish(sink);
    return result;
}

std::vector<uint8_t> decompress(const uint8_t* data, size_t size, BlockPath path) {
    std::vector<uint8_t> result;
    // The format does not record the original size; room for eight times the
    // input covers most files without regrowing (untouched room costs nothing).
    result.reserve(std::min<size_t>(size, size_t{32} << 20) * 8);
    const Sink sink = [&](const uint8_t* p, size_t n) { result.insert(result.end(), p, p + n); };
    Decompressor d(path);
    d.update(data, size, sink);
    d.finish(sink);
    return result;
}

}  // namespace qorzp::formats::bzip2
