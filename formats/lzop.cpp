// lzop files: header and block layout around the LZO1X block coder.
#include "lzop.h"

#include <algorithm>
#include <cstring>

#include "qorzp.h"

namespace qorzp::formats::lzop {
namespace {

// Turns buffers into lzop files and back in memory, leaving the block bodies to the library's
// LZO1X encoder and decoder. On the way out, compress checks its options, appends a header with
// its checksum, then cuts the input into blocks and keeps a block's compressed form only when it
// is smaller. On the way in, decompress runs readMember over a single Reader, whose position
// carries on from one concatenated file to the next. Numbers of more than one byte are big-endian
// in both directions.
constexpr uint8_t kMagic[9] = {0x89, 'L', 'Z', 'O', 0x00, 0x0D, 0x0A, 0x1A, 0x0A};

// Header flags.
constexpr uint32_t kAdler32Data = 0x1;
// Covers a block's compressed bytes, so a block stored raw has no such field even when the flag is
// set.
constexpr uint32_t kAdler32Compressed = 0x2;
// compress sets this and kStdout together when there is no name to store, and then writes the mode
// as 0.
constexpr uint32_t kStdin = 0x4;
constexpr uint32_t kStdout = 0x8;
// The extra field comes after the header checksum and is not covered by it.
constexpr uint32_t kExtraField = 0x40;
constexpr uint32_t kCrc32Data = 0x100;
constexpr uint32_t kCrc32Compressed = 0x200;
constexpr uint32_t kFilter = 0x800;
// Selects CRC-32 over Adler-32 for the header's own checksum. compress leaves it clear, so its
// headers close with an Adler-32.
constexpr uint32_t kHeaderCrc32 = 0x1000;
constexpr uint32_t kOsUnix = 0x03000000;

// Method bytes of the three LZO1X compressors lzop knows; all write LZO1X
// streams, which is all a reader needs. We write method 1 at level 5, as lzop
// does by default.
constexpr uint8_t kMethodLzo1x1 = 1, kMethodLzo1x1_15 = 2, kMethodLzo1x999 = 3;
constexpr uint8_t kLevel = 5;

// Format version we write, the library version field, and the oldest reader
// that understands this layout (the one with level and 64-bit time fields).
constexpr uint16_t kVersion = 0x1040, kLibVersion = 0x2080, kVersionNeeded = 0x0940;

constexpr uint32_t kMaxBlockSize = 64u << 20;
// The lzop program extracts blocks of at most 256 KiB (its own block size; a
// larger block is refused as "block size too small"), so the writer stays
// within it while the reader takes anything up to the format's 64 MiB.
constexpr uint32_t kMaxWrittenBlockSize = 256u << 10;

// Starts from the checksum of empty input, 1 for Adler-32 and 0 for CRC-32, and returns that when
// n is 0. Any kind but adler32 takes the CRC-32 path, so callers must rule out Checksum::none
// first.
uint32_t checksumOf(Checksum kind, const uint8_t* p, size_t n) {
    uint32_t v = kind == Checksum::adler32 ? 1 : 0;
    // Blocks are at most 64 MiB, well inside the library's 32-bit lengths.
    if (n > 0) {
        if (kind == Checksum::adler32) qorsAdler32_8u(p, static_cast<int32_t>(n), &v);
        else qorsCRC32_8u(p, static_cast<int32_t>(n), &v);
    }
    return v;
}

void put8(std::vector<uint8_t>* out, uint32_t v) { out->push_back(static_cast<uint8_t>(v)); }
// The high byte goes first and put8 keeps only the low 8 bits it is given: 0x1040 is appended as
// 10 40.
void put16(std::vector<uint8_t>* out, uint32_t v) { put8(out, v >> 8), put8(out, v); }
void put32(std::vector<uint8_t>* out, uint32_t v) { put16(out, v >> 16), put16(out, v); }

// A bounds-checked cursor over borrowed bytes, which must outlive it. A read or skip that does not
// fit returns false and leaves pos_ alone, so pos_ never passes n_.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    // Written as a subtraction because pos_ + k could wrap for a huge k, while n_ - pos_ cannot go
    // below zero.
    bool has(size_t k) const { return n_ - pos_ >= k; }
    size_t pos() const { return pos_; }
    const uint8_t* here() const { return p_ + pos_; }
    bool skip(size_t k) {
        if (!has(k)) return false;
        pos_ += k;
        return true;
    }
    bool u8(uint32_t* v) { return read(1, v); }
    bool u16(uint32_t* v) { return read(2, v); }
    bool u32(uint32_t* v) { return read(4, v); }

private:
    // Shifts earlier bytes up as later ones arrive: 10 40 gives 0x10, then 0x1040. k must be at
    // most 4 to fit, and *v is written only on success.
    bool read(size_t k, uint32_t* v) {
        if (!has(k)) return false;
        uint32_t x = 0;
        for (size_t i = 0; i < k; ++i) x = (x << 8) | p_[pos_ + i];
        pos_ += k;
        *v = x;
        return true;
    }
    const uint8_t* p_;
    size_t n_, pos_ = 0;
};

// Returns false so that a caller can report and leave in one statement; a null error just drops
// the message.
bool fail(std::string* error, const char* what) {
    if (error) *error = what;
    return false;
}

// Reads one lzop file from r, appending its contents to *out.
bool readMember(Reader& r, std::vector<uint8_t>* out, std::string* error, FileInfo* info) {
    if (!r.has(sizeof kMagic) || std::memcmp(r.here(), kMagic, sizeof kMagic) != 0)
        return fail(error, "not an lzop file (bad magic)");
    r.skip(sizeof kMagic);
    // The header checksum runs from the version field to the end of the name, so the start is
    // marked after the magic.
    const size_t headerStart = r.pos();
    const uint8_t* headerBytes = r.here();
    // needed, level and mtimeHigh begin at 0 because headers older than version 0x0940 do not have
    // these fields.
    uint32_t version, libVersion, needed = 0, method, level = 0, flags, mode, mtimeLow, mtimeHigh = 0, nameLen;
    if (!r.u16(&version) || !r.u16(&libVersion)) return fail(error, "truncated header");
    if (version < 0x0900) return fail(error, "header version too old");
    if (version >= 0x0940) {
        if (!r.u16(&needed)) return fail(error, "truncated header");
        // What counts is the version a reader needs, not the one that wrote the file: version
        // 0x1050 needing 0x0940 is still read.
        if (needed > kVersion) return fail(error, "file needs a newer lzop format");
    }
    if (!r.u8(&method)) return fail(error, "truncated header");
    if (version >= 0x0940 && !r.u8(&level)) return fail(error, "truncated header");
    if (!r.u32(&flags)) return fail(error, "truncated header");
    if (flags & kFilter) return fail(error, "filtered lzop files are not supported");
    if (!r.u32(&mode) || !r.u32(&mtimeLow)) return fail(error, "truncated header");
    if (version >= 0x0940 && !r.u32(&mtimeHigh)) return fail(error, "truncated header");
    if (!r.u8(&nameLen) || !r.has(nameLen)) return fail(error, "truncated header");
    const std::string name(reinterpret_cast<const char*>(r.here()), nameLen);
    r.skip(nameLen);
    // Measured before the stored checksum is read, since that field does not cover itself.
    const size_t headerLen = r.pos() - headerStart;
    uint32_t stored;
    if (!r.u32(&stored)) return fail(error, "truncated header");
    const uint32_t computed =
        checksumOf(flags & kHeaderCrc32 ? Checksum::crc32 : Checksum::adler32, headerBytes, headerLen);
    if (stored != computed) return fail(error, "header checksum mismatch");
    // Tested after the checksum, so a damaged method byte is reported as a checksum mismatch.
    if (method != kMethodLzo1x1 && method != kMethodLzo1x1_15 && method != kMethodLzo1x999)
        return fail(error, "unsupported compression method");
    if (flags & kExtraField) {
        uint32_t extraLen, extraChecksum;
        if (!r.u32(&extraLen) || !r.skip(extraLen) || !r.u32(&extraChecksum))
            return fail(error, "truncated extra field");
    }
    // Filled before the first block is read, so the header details are there even when a block
    // fails later.
    if (info) {
        info->name = name;
        info->mode = mode;
        info->mtime = (static_cast<uint64_t>(mtimeHigh) << 32) | mtimeLow;
        info->method = static_cast<uint8_t>(method);
        info->level = static_cast<uint8_t>(level);
        info->flags = flags;
    }

    for (;;) {
        uint32_t usize, csize;
        if (!r.u32(&usize)) return fail(error, "truncated block header");
        // The end mark has no compressed size after it. r now stands just past it, where
        // decompress looks for another file.
        if (usize == 0) return true;
        // Checked before the output grows, so one size field cannot make the resize below add more
        // than 64 MiB.
        if (usize > kMaxBlockSize) return fail(error, "block larger than 64 MiB");
        if (!r.u32(&csize)) return fail(error, "truncated block header");
        // Equal sizes mark a raw block. With usize 1000, a csize of 1000 is raw, 999 is compressed
        // and 1001 is refused.
        if (csize == 0 || csize > usize) return fail(error, "bad compressed block size");
        const bool compressed = csize < usize;
        uint32_t dAdler = 0, dCrc = 0, cAdler = 0, cCrc = 0;
        // The field order is fixed: both checksums of the plain data, then both of the compressed
        // data. Reading the last two for a raw block would swallow the first bytes of its body.
        if ((flags & kAdler32Data) && !r.u32(&dAdler)) return fail(error, "truncated block header");
        if ((flags & kCrc32Data) && !r.u32(&dCrc)) return fail(error, "truncated block header");
        if (compressed && (flags & kAdler32Compressed) && !r.u32(&cAdler)) return fail(error, "truncated block header");
        if (compressed && (flags & kCrc32Compressed) && !r.u32(&cCrc)) return fail(error, "truncated block header");
        if (!r.has(csize)) return fail(error, "truncated block");
        const uint8_t* block = r.here();
        r.skip(csize);
        if (compressed) {
            if ((flags & kAdler32Compressed) && checksumOf(Checksum::adler32, block, csize) != cAdler)
                return fail(error, "compressed block checksum mismatch");
            if ((flags & kCrc32Compressed) && checksumOf(Checksum::crc32, block, csize) != cCrc)
                return fail(error, "compressed block checksum mismatch");
        }
        const size_t at = out->size();
        out->resize(at + usize);
        // Taken after the resize, which may move the storage.
        uint8_t* dst = out->data() + at;
        if (compressed) {
            // Goes in as the room at dst and comes back as the bytes written, so a stream that
            // decodes without error but falls short is refused too.
            uint32_t len = usize;
            if (qorsDecodeLZOSafe_8u(block, csize, dst, &len) != qorStatusOk || len != usize)
                return fail(error, "block does not decode to its size");
        } else {
            std::memcpy(dst, block, usize);
        }
        if ((flags & kAdler32Data) && checksumOf(Checksum::adler32, dst, usize) != dAdler)
            return fail(error, "block checksum mismatch");
        if ((flags & kCrc32Data) && checksumOf(Checksum::crc32, dst, usize) != dCrc)
            return fail(error, "block checksum mismatch");
    }
}

}  // namespace

// Every check that can return false comes before the first append, so a refusal leaves *out as it
// was. Empty input gives a header followed directly by the end mark.
bool compress(const uint8_t* data, size_t n, const WriteOptions& options, std::vector<uint8_t>* out,
              std::string* error) {
    if (options.blockSize == 0 || options.blockSize > kMaxWrittenBlockSize)
        return fail(error, "block size out of range (1 to 256 KiB)");
    // A compressed-block checksum is announced by a flag that readers accept
    // only beside the data checksum of the same kind.
    if (options.compressedChecksum != Checksum::none && options.compressedChecksum != options.dataChecksum)
        return fail(error, "a compressed-block checksum needs a data checksum of the same kind");
    if (options.name.size() > 255) return fail(error, "stored name longer than 255 bytes");
    uint32_t recordSize = 0;
    // The size query also validates the method, which is not checked anywhere else here.
    if (qorsEncodeLZOGetSize(options.method, 0, &recordSize) != qorStatusOk) return fail(error, "bad method");
    // Rounded up to whole 8-byte words, which also aligns the record: 20 bytes become 27 / 8 = 3
    // words.
    std::vector<uint64_t> record((recordSize + 7) / 8, 0);
    auto* state = reinterpret_cast<QorLzoState*>(record.data());
    qorsEncodeLZOInit_8u(options.method, options.blockSize, state);

    uint32_t flags = kOsUnix;
    if (options.dataChecksum == Checksum::adler32) flags |= kAdler32Data;
    if (options.dataChecksum == Checksum::crc32) flags |= kCrc32Data;
    if (options.compressedChecksum == Checksum::adler32) flags |= kAdler32Compressed;
    if (options.compressedChecksum == Checksum::crc32) flags |= kCrc32Compressed;
    if (options.name.empty()) flags |= kStdin | kStdout;

    out->insert(out->end(), kMagic, kMagic + sizeof kMagic);
    // Kept as an offset because appending may move the vector's storage.
    const size_t headerStart = out->size();
    put16(out, kVersion);
    put16(out, kLibVersion);
    put16(out, kVersionNeeded);
    put8(out, kMethodLzo1x1);
    put8(out, kLevel);
    put32(out, flags);
    put32(out, options.name.empty() ? 0 : options.mode);
    put32(out, static_cast<uint32_t>(options.mtime));
    put32(out, static_cast<uint32_t>(options.mtime >> 32));
    put8(out, static_cast<uint32_t>(options.name.size()));
    out->insert(out->end(), options.name.begin(), options.name.end());
    // The checksum is computed before put32 appends anything, so it covers the version field
    // through the name and not itself.
    put32(out, checksumOf(Checksum::adler32, out->data() + headerStart, out->size() - headerStart));

    // Room for a block's stream: anything larger than the block is stored raw,
    // so a capacity of the block size suffices (the encoder stops when full).
    std::vector<uint8_t> packed(options.blockSize);
    for (size_t done = 0; done < n;) {
        // The smaller value is picked in size_t before the cast, so inputs over 4 GiB are not cut
        // short. 600000 bytes at the default block size make blocks of 262144, 262144 and 75712.
        const uint32_t usize = static_cast<uint32_t>(n - done < options.blockSize ? n - done : options.blockSize);
        const uint8_t* block = data + done;
        // Holds the capacity going in and the stream length coming out. A 1000-byte block has to
        // fit in 999 bytes, or the call fails and the block is stored raw.
        uint32_t csize = usize - 1;  // a stream must be smaller than the block to be worth keeping
        const bool compressed = qorsEncodeLZO_8u(block, usize, packed.data(), &csize, state) == qorStatusOk;
        // Equal sizes are the only sign of a raw block that readMember has, so csize must be set
        // back to usize here.
        if (!compressed) csize = usize;
        put32(out, usize);
        put32(out, csize);
        if (options.dataChecksum != Checksum::none) put32(out, checksumOf(options.dataChecksum, block, usize));
        if (compressed && options.compressedChecksum != Checksum::none)
            put32(out, checksumOf(options.compressedChecksum, packed.data(), csize));
        const uint8_t* body = compressed ? packed.data() : block;
        out->insert(out->end(), body, body + csize);
        done += usize;
    }
    // The loop emits no block of size 0, so this zero cannot be confused with one.
    put32(out, 0);
    return true;
}

// The first file must be valid even when trailing data is accepted. Later files pass a null info,
// so *info keeps the first header.
bool decompress(const uint8_t* data, size_t n, std::vector<uint8_t>* out, std::string* error, FileInfo* info,
                const ReadOptions& options, Trailing* trailing) {
    if (trailing) *trailing = Trailing::none;
    Reader r(data, n);
    if (!readMember(r, out, error, info)) return false;
    // Concatenated files follow one another; their contents join.
    while (r.has(1)) {
        // Fewer than nine bytes cannot hold the magic, so a cut-off one counts as trailing data
        // when that is accepted; otherwise readMember refuses it.
        const bool another = r.has(sizeof kMagic) && std::memcmp(r.here(), kMagic, sizeof kMagic) == 0;
        if (!another && options.acceptTrailingData) {
            const bool zeros = std::all_of(r.here(), data + n, [](uint8_t b) { return b == 0; });
            if (trailing) *trailing = zeros ? Trailing::zeros : Trailing::garbage;
            return true;
        }
        if (!readMember(r, out, error, nullptr)) return false;
    }
    return true;
}

}  // namespace qorzp::formats::lzop
