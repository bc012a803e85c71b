// LZ4 frame writer and reader over the public qorZP interface; see lz4_frame.h
// for the layout. The checksums are xxHash32 with seed 0 from the xxhash
// library: the descriptor's check byte is bits 8 to 15 of the hash of the
// descriptor bytes from the flags on.
#include "lz4_frame.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>

#include "qorzp.h"

namespace qorzp::formats::lz4frame {

namespace {

// A byte buffer that is not cleared when it grows: the block buffers are up to
// 4 MiB, and writing zeros there for every frame would cost more than coding a
// small file.
class ScratchBuffer {
public:
    void resize(size_t n) {
        if (n > capacity_) {
            bytes_.reset(new uint8_t[n]);
            capacity_ = n;
        }
        size_ = n;
    }
    uint8_t* data() { return bytes_.get(); }
    size_t size() const { return size_; }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    size_t capacity_ = 0, size_ = 0;
};

}  // namespace
namespace {

constexpr uint32_t kMagic = 0x184D2204;
constexpr uint32_t kSkippableMagic = 0x184D2A50;  // low 4 bits free
constexpr uint32_t kLegacyMagic = 0x184C2102;
constexpr uint32_t kStoredBit = 0x80000000u;
constexpr size_t kHistory = 65536;  // how far linked blocks may reach back
// The older frame layout: after its magic, blocks of up to 8 MiB of content,
// each a 32-bit little-endian compressed size and the block, with no end mark;
// it ends with the input or where the next frame's magic stands in place of a
// size.
constexpr size_t kLegacyBlockMax = 8u << 20;
constexpr size_t kLegacyCompressedMax = kLegacyBlockMax + kLegacyBlockMax / 255 + 16;

// Descriptor flags.
constexpr uint8_t kVersion = 0x40;  // bits 7-6: 01
constexpr uint8_t kBlockIndependence = 0x20;
constexpr uint8_t kBlockChecksum = 0x10;
constexpr uint8_t kContentSize = 0x08;
constexpr uint8_t kContentChecksum = 0x04;
constexpr uint8_t kDictId = 0x01;

uint32_t load32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint8_t headerCheck(const uint8_t* descriptor, size_t n) {
    return static_cast<uint8_t>(XXH32(descriptor, n, 0) >> 8);
}

struct HashState {
    HashState() : state(XXH32_createState()) { XXH32_reset(state, 0); }
    ~HashState() { XXH32_freeState(state); }
    HashState(const HashState&) = delete;
    HashState& operator=(const HashState&) = delete;
    void reset() { XXH32_reset(state, 0); }
    void update(const uint8_t* p, size_t n) { XXH32_update(state, p, n); }
    uint32_t digest() const { return XXH32_digest(state); }
    XXH32_state_t* state;
};

}  // namespace

size_t blockMaxSize(int blockSizeId) {
    return blockSizeId >= 4 && blockSizeId <= 7 ? size_t{1} << (8 + 2 * blockSizeId) : 0;
}

// ---------------------------------------------------------------------------
// Writer

struct FrameWriter::Impl {
    WriteOptions options;
    std::optional<uint64_t> contentSize;
    size_t blockMax = 0;
    bool started = false;
    bool failed = false;
    uint64_t total = 0;
    std::vector<uint8_t> pending;  // input not yet making a full block
    ScratchBuffer block;           // compressed block
    std::vector<uint8_t> table;    // hash-table encoders
    std::vector<uint8_t> hcHash, hcChain;
    uint8_t* hcTables[2] = {nullptr, nullptr};
    // Linked blocks: the stream position of the next block (the encoders'
    // virtual position) and the 64 KiB before it, passed as a separate
    // dictionary that ends where the block begins.
    int64_t position = 0;
    std::vector<uint8_t> history;
    HashState content;
};

namespace {

// Virtual positions are signed 32-bit: a long linked stream starts afresh
// (with no history for one block) before it gets near that.
constexpr int64_t kPositionLimit = int64_t{1} << 30;

}  // namespace

FrameWriter::FrameWriter(const WriteOptions& options, std::optional<uint64_t> contentSize)
    : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
    impl_->contentSize = contentSize;
}

FrameWriter::~FrameWriter() = default;

bool FrameWriter::start(std::vector<uint8_t>& out) {
    Impl& w = *impl_;
    w.started = true;
    const WriteOptions& o = w.options;
    w.blockMax = blockMaxSize(o.blockSizeId);
    if (w.blockMax == 0) error_ = "block size id must be 4 to 7";
    else if (o.acceleration < 1) error_ = "acceleration must be 1 or more";
    else if (o.storeContentSize && !w.contentSize) error_ = "the content size to store is not known";
    else if (o.hcLevel < 0 || o.hcLevel > 12) error_ = "high-compression level must be 0 to 12";
    if (!error_.empty()) {
        w.failed = true;
        return false;
    }
    int32_t tableSize = 0;
    qorsEncodeLZ4HashTableGetSize_8u(&tableSize);
    w.table.resize(tableSize);
    w.block.resize(w.blockMax + w.blockMax / 255 + 16);
    if (o.hcLevel > 0) {
        int32_t hashSize = 0, chainSize = 0;
        qorsEncodeLZ4HCHashTableGetSize_8u(&hashSize, &chainSize);
        w.hcHash.resize(hashSize);
        w.hcChain.resize(chainSize);
        w.hcTables[0] = w.hcHash.data();
        w.hcTables[1] = w.hcChain.data();
        qorsEncodeLZ4HCHashTableInit_8u(w.hcTables);
    }
    if (o.linkedBlocks) qorsEncodeLZ4DictHashTableInit_8u(w.table.data(), 1);
    w.pending.reserve(w.blockMax);

    put32(out, kMagic);
    const size_t descriptor = out.size();
    out.push_back(static_cast<uint8_t>(kVersion | (o.linkedBlocks ? 0 : kBlockIndependence) |
                                       (o.blockChecksums ? kBlockChecksum : 0) |
                                       (o.storeContentSize ? kContentSize : 0) |
                                       (o.contentChecksum ? kContentChecksum : 0)));
    out.push_back(static_cast<uint8_t>(o.blockSizeId << 4));
    if (o.storeContentSize)
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(*w.contentSize >> (8 * i)));
    out.push_back(headerCheck(out.data() + descriptor, out.size() - descriptor));
    return true;
}

void FrameWriter::emitBlock(const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
    Impl& w = *impl_;
    w.content.update(data, n);
    w.total += n;
    const WriteOptions& o = w.options;
    const int32_t length32 = static_cast<int32_t>(n);
    if (!o.linkedBlocks || w.position + static_cast<int64_t>(n) > kPositionLimit) {
        // A fresh start: independent blocks always, linked ones at the limit.
        w.position = 0;
        w.history.clear();
        if (o.hcLevel > 0) qorsEncodeLZ4HCHashTableInit_8u(w.hcTables);
        if (o.linkedBlocks) qorsEncodeLZ4DictHashTableInit_8u(w.table.data(), 1);
    }
    const int32_t srcIdx = static_cast<int32_t>(w.position);
    const uint8_t* dict = w.history.empty() ? nullptr : w.history.data();
    const int32_t dictSize = static_cast<int32_t>(w.history.size());
    int32_t size = 0;
    if (o.hcLevel > 0) {
        // Room for any block, so the encoder never has to cut it.
        int32_t srcLen = length32;
        size = static_cast<int32_t>(w.block.size());
        qorsEncodeLZ4HC_8u(data, srcIdx, &srcLen, w.block.data(), &size, w.hcTables, dict, dictSize, o.hcLevel);
    } else if (o.linkedBlocks) {
        qorsEncodeLZ4Dict_8u(data, srcIdx, length32, w.block.data(), &size, w.table.data(), dict, dictSize);
    } else {
        qorsEncodeLZ4Fast_8u(data, length32, w.block.data(), &size, w.table.data(), o.acceleration);
    }
    if (o.linkedBlocks) {
        w.position += static_cast<int64_t>(n);
        const size_t keep = std::min(kHistory, w.history.size() + n);
        if (n >= keep) {
            w.history.assign(data + (n - keep), data + n);
        } else {
            w.history.erase(w.history.begin(), w.history.end() - (keep - n));
            w.history.insert(w.history.end(), data, data + n);
        }
    }
    // A block that does not shrink is stored as it is.
    const bool stored = static_cast<size_t>(size) >= n;
    const uint8_t* bytes = stored ? data : w.block.data();
    const size_t length = stored ? n : static_cast<size_t>(size);
    put32(out, static_cast<uint32_t>(length) | (stored ? kStoredBit : 0));
    out.insert(out.end(), bytes, bytes + length);
    if (w.options.blockChecksums) put32(out, XXH32(bytes, length, 0));
}

bool FrameWriter::write(const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
    Impl& w = *impl_;
    if (w.failed || (!w.started && !start(out))) return false;
    while (n > 0) {
        if (w.pending.empty() && n >= w.blockMax) {
            emitBlock(data, w.blockMax, out);
            data += w.blockMax;
            n -= w.blockMax;
            continue;
        }
        const size_t take = std::min(n, w.blockMax - w.pending.size());
        w.pending.insert(w.pending.end(), data, data + take);
        data += take;
        n -= take;
        if (w.pending.size() == w.blockMax) {
            emitBlock(w.pending.data(), w.pending.size(), out);
            w.pending.clear();
        }
    }
    return true;
}

bool FrameWriter::finish(std::vector<uint8_t>& out) {
    Impl& w = *impl_;
    if (w.failed || (!w.started && !start(out))) return false;
    if (!w.pending.empty()) emitBlock(w.pending.data(), w.pending.size(), out);
    w.pending.clear();
    if (w.options.storeContentSize && w.total != *w.contentSize) {
        error_ = "content size differs from the size stored in the header";
        w.failed = true;
        return false;
    }
    put32(out, 0);  // end mark
    if (w.options.contentChecksum) put32(out, w.content.digest());
    w.failed = true;  // a finished writer takes no more input
    return true;
}

// ---------------------------------------------------------------------------
// Reader

struct FrameReader::Impl {
    enum class Phase {
        Magic, Descriptor, SkipSize, Skip, BlockSize, BlockData, ContentChecksum, LegacyBlockSize, LegacyBlockData, Failed
    };
    Phase phase = Phase::Magic;
    std::vector<uint8_t> buf;  // bytes of the current element
    size_t need = 4;
    uint64_t skip = 0;
    bool anyFrame = false;

    // The current frame.
    uint8_t flags = 0;
    size_t blockMax = 0;
    std::optional<uint64_t> contentSize;
    uint64_t produced = 0;
    bool storedBlock = false;
    HashState content;
    ScratchBuffer window;  // linked blocks: history, then the block being decoded
    size_t history = 0;

    bool linked() const { return !(flags & kBlockIndependence); }
    // Between frames, or between blocks of a legacy frame, which has no end mark.
    bool atFrameBoundary() const {
        return buf.empty() && ((phase == Phase::Magic && anyFrame) || phase == Phase::LegacyBlockSize);
    }
};

FrameReader::FrameReader() : impl_(std::make_unique<Impl>()) {}
FrameReader::~FrameReader() = default;

ReadStatus FrameReader::fail(std::string message) {
    error_ = std::move(message);
    impl_->phase = Impl::Phase::Failed;
    return ReadStatus::Error;
}

// Handles the element collected in buf; false after fail().
bool FrameReader::frameStep(const uint8_t* b, std::vector<uint8_t>& out) {
    Impl& r = *impl_;
    using Phase = Impl::Phase;
    switch (r.phase) {
        case Phase::Magic: {
            const uint32_t magic = load32(b);
            if (magic == kMagic) {
                r.phase = Phase::Descriptor;
                r.need = 2;
            } else if ((magic & 0xFFFFFFF0u) == kSkippableMagic) {
                r.phase = Phase::SkipSize;
                r.need = 4;
            } else if (magic == kLegacyMagic) {
                r.phase = Phase::LegacyBlockSize;
                r.need = 4;
                r.anyFrame = true;
                r.window.resize(kLegacyBlockMax);
            } else {
                fail("not an LZ4 frame (bad magic number)");
                return false;
            }
            r.buf.clear();
            return true;
        }
        case Phase::Descriptor: {
            const uint8_t flags = b[0];
            const size_t length = 2 + ((flags & kContentSize) ? 8 : 0) + ((flags & kDictId) ? 4 : 0) + 1;
            if (r.buf.size() < length) {  // flags read: now the whole descriptor
                r.need = length;
                return true;
            }
            if ((flags & 0xC0) != kVersion) return fail("unsupported frame version"), false;
            if ((flags & 0x02) || (b[1] & 0x8F)) return fail("reserved descriptor bits are set"), false;
            if (headerCheck(b, length - 1) != b[length - 1]) return fail("frame header checksum mismatch"), false;
            if (flags & kDictId) return fail("frame needs a dictionary"), false;
            r.blockMax = blockMaxSize(b[1] >> 4);
            if (r.blockMax == 0) return fail("bad block maximum size"), false;
            r.flags = flags;
            r.contentSize.reset();
            if (flags & kContentSize) {
                uint64_t size = 0;
                for (int i = 7; i >= 0; --i) size = size << 8 | b[2 + i];
                r.contentSize = size;
            }
            r.produced = 0;
            r.content.reset();
            r.history = 0;
            r.window.resize(r.linked() ? kHistory + r.blockMax + 8 : r.blockMax);
            r.phase = Phase::BlockSize;
            r.need = 4;
            r.buf.clear();
            return true;
        }
        case Phase::SkipSize:
            r.skip = load32(b);
            r.phase = r.skip ? Phase::Skip : Phase::Magic;
            r.need = 4;
            r.anyFrame = true;
            r.buf.clear();
            return true;
        case Phase::BlockSize: {
            const uint32_t word = load32(b);
            r.buf.clear();
            if (word == 0) {
                if (r.flags & kContentChecksum) {
                    r.phase = Phase::ContentChecksum;
                    r.need = 4;
                    return true;
                }
                break;  // end of the frame
            }
            const size_t size = word & ~kStoredBit;
            if (size > r.blockMax) return fail("block larger than the frame's block size"), false;
            r.storedBlock = (word & kStoredBit) != 0;
            r.phase = Phase::BlockData;
            r.need = size + ((r.flags & kBlockChecksum) ? 4 : 0);
            return true;
        }
        case Phase::BlockData: {
            const size_t size = r.need - ((r.flags & kBlockChecksum) ? 4 : 0);
            if ((r.flags & kBlockChecksum) && XXH32(b, size, 0) != load32(b + size))
                return fail("block checksum mismatch"), false;
            // Decode into the window after the history (linked blocks) or on
            // its own; the block must be used exactly and fit the block size.
            uint8_t* const dst = r.window.data() + r.history;
            size_t n = size;
            if (r.storedBlock) {
                std::memcpy(dst, b, size);
            } else if (!(size == 1 && b[0] == 0)) {  // a lone zero token is an empty block
                int32_t srcLen = static_cast<int32_t>(size);
                const bool history = r.linked() && r.history > 0;
                // In place the history needs 8 bytes of slack after the block.
                int32_t dstLen = static_cast<int32_t>(r.linked() ? r.blockMax + 8 : r.blockMax);
                const QorStatus s = qorsDecodeLZ4Dict_8u(b, &srcLen, dst, 0, &dstLen, history ? r.window.data() : nullptr,
                                                         history ? static_cast<int32_t>(r.history) : 0);
                if (s != qorStatusOk || srcLen != static_cast<int32_t>(size) || static_cast<size_t>(dstLen) > r.blockMax)
                    return fail("corrupt LZ4 block"), false;
                n = static_cast<size_t>(dstLen);
            } else {
                n = 0;
            }
            r.content.update(dst, n);
            r.produced += n;
            out.insert(out.end(), dst, dst + n);
            if (r.linked()) {
                const size_t total = r.history + n;
                const size_t keep = std::min(total, kHistory);
                std::memmove(r.window.data(), r.window.data() + total - keep, keep);
                r.history = keep;
            }
            r.phase = Phase::BlockSize;
            r.need = 4;
            r.buf.clear();
            return true;
        }
        case Phase::LegacyBlockSize: {
            const uint32_t word = load32(b);
            if (word == kMagic || (word & 0xFFFFFFF0u) == kSkippableMagic || word == kLegacyMagic) {
                r.phase = Phase::Magic;  // the next frame starts here
                return frameStep(b, out);
            }
            if (word == 0 || word > kLegacyCompressedMax) return fail("corrupt LZ4 block"), false;
            r.phase = Phase::LegacyBlockData;
            r.need = word;
            r.buf.clear();
            return true;
        }
        case Phase::LegacyBlockData: {
            int32_t srcLen = static_cast<int32_t>(r.need);
            int32_t dstLen = static_cast<int32_t>(kLegacyBlockMax);
            const QorStatus s = qorsDecodeLZ4Dict_8u(b, &srcLen, r.window.data(), 0, &dstLen, nullptr, 0);
            if (s != qorStatusOk || srcLen != static_cast<int32_t>(r.need)) return fail("corrupt LZ4 block"), false;
            out.insert(out.end(), r.window.data(), r.window.data() + dstLen);
            r.phase = Phase::LegacyBlockSize;
            r.need = 4;
            r.buf.clear();
            return true;
        }
        case Phase::ContentChecksum:
            if (load32(b) != r.content.digest()) return fail("content checksum mismatch"), false;
            r.buf.clear();
            break;  // end of the frame
        case Phase::Skip:
        case Phase::Failed:
            return false;
    }
    if (r.contentSize && *r.contentSize != r.produced) return fail("content size mismatch"), false;
    r.anyFrame = true;
    r.phase = Phase::Magic;
    r.need = 4;
    return true;
}

ReadStatus FrameReader::feed(const uint8_t* in, size_t n, std::vector<uint8_t>& out) {
    Impl& r = *impl_;
    using Phase = Impl::Phase;
    if (r.phase == Phase::Failed) return ReadStatus::Error;
    while (n > 0) {
        if (r.phase == Phase::Skip) {
            const size_t take = static_cast<size_t>(std::min<uint64_t>(r.skip, n));
            in += take;
            n -= take;
            r.skip -= take;
            if (r.skip == 0) r.phase = Phase::Magic;
            continue;
        }
        if ((r.phase == Phase::BlockData || r.phase == Phase::LegacyBlockData) && r.buf.empty() && n >= r.need) {
            // A whole block in this piece: decode it where it is.
            const size_t need = r.need;
            if (!frameStep(in, out)) return ReadStatus::Error;
            in += need;
            n -= need;
            continue;
        }
        const size_t take = std::min(n, r.need - r.buf.size());
        r.buf.insert(r.buf.end(), in, in + take);
        in += take;
        n -= take;
        if (r.buf.size() == r.need && !frameStep(r.buf.data(), out)) return ReadStatus::Error;
    }
    return r.atFrameBoundary() ? ReadStatus::End : ReadStatus::NeedMore;
}

ReadStatus FrameReader::finish() {
    Impl& r = *impl_;
    if (r.phase == Impl::Phase::Failed) return ReadStatus::Error;
    if (r.atFrameBoundary()) return ReadStatus::End;
    if (r.phase == Impl::Phase::Magic && r.buf.empty()) return fail("empty input");
    return fail("truncated input");
}

bool compress(const uint8_t* data, size_t n, const WriteOptions& options, std::vector<uint8_t>* out,
              std::string* error) {
    FrameWriter w(options, options.storeContentSize ? std::optional<uint64_t>(n) : std::nullopt);
    if (w.write(data, n, *out) && w.finish(*out)) return true;
    if (error) *error = w.error();
    return false;
}

bool decompress(const uint8_t* data, size_t n, std::vector<uint8_t>* out, std::string* error) {
    FrameReader r;
    if (r.feed(data, n, *out) != ReadStatus::Error && r.finish() == ReadStatus::End) return true;
    if (error) *error = r.error();
    return false;
}

}  // namespace qorzp::formats::lz4frame
