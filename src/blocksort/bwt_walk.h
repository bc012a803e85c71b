// The walk that reads a block out of its inverse-transform links, shared by the
// inverse transform and the one-pass block decode.
//
// Each row's 32-bit entry holds the byte it contributes in the low 8 bits and
// the row that follows in the upper 24. Reading the block is one dependent load
// per byte from a table of 4n bytes, so a plain walk waits for one cache miss
// after another. Larger blocks are walked as many pieces at once: the cycle is
// cut at a few hundred rows spread over the table, whose entries are swapped for
// marks that name them, and several lanes each follow one piece at a time until
// they meet a mark. The lanes' loads do not depend on each other, so their
// misses overlap. Each lane appends its output to fixed-size chunks taken in
// turn from the destination (and, for the last few, from a small stack area);
// once every piece is read, the chunks are gathered per lane into the table,
// which is dead by then, and the pieces are copied to the destination in cycle
// order, each mark telling which piece comes next.
//
// The result is that of the plain walk. A table whose links form more than one
// cycle (only damaged data does this) is noticed when the pieces do not chain
// into one cycle of n rows: the marked entries are put back and the plain walk
// runs instead.
#pragma once

#include <cstdint>
#include <cstring>

namespace qorzp::blocksort::walk {

inline uint32_t load(const uint8_t* table, uint32_t row) {
    uint32_t v;
    std::memcpy(&v, table + 4 * size_t{row}, 4);
    return v;
}
inline void store(uint8_t* table, uint32_t row, uint32_t v) { std::memcpy(table + 4 * size_t{row}, &v, 4); }

// Fills in the links: the k-th occurrence of a byte in the last column leads to
// the k-th row among those that start with that byte. `byteAt(k)` gives the
// last-column byte of row k and `link(slot, k, byte)` records that row `slot`
// leads to row k. Rows with equal bytes come in long runs, and a single running
// slot per byte would make every step wait for the previous one's store to that
// same counter; so the column is cut in four quarters, each with its own slots
// (its share of every byte's rows), and the quarters are handled side by side.
template <typename ByteAt, typename Link>
inline void buildLinks(uint32_t n, ByteAt byteAt, Link link) {
    constexpr int kParts = 4;
    uint32_t slot[kParts][256];
    std::memset(slot, 0, sizeof slot);
    const uint32_t quarter = n / kParts;
    uint32_t begin[kParts + 1];
    for (int q = 0; q <= kParts; ++q) begin[q] = q == kParts ? n : quarter * static_cast<uint32_t>(q);
    for (uint32_t i = 0; i < quarter; ++i)
        for (int q = 0; q < kParts; ++q) ++slot[q][byteAt(begin[q] + i)];
    for (uint32_t k = begin[0] + quarter * kParts; k < n; ++k) ++slot[kParts - 1][byteAt(k)];
    uint32_t sum = 0;
    for (int c = 0; c < 256; ++c)
        for (int q = 0; q < kParts; ++q) {
            const uint32_t count = slot[q][c];
            slot[q][c] = sum;
            sum += count;
        }
    for (uint32_t i = 0; i < quarter; ++i)
        for (int q = 0; q < kParts; ++q) {
            const uint32_t k = begin[q] + i;
            const uint32_t c = byteAt(k);
            link(slot[q][c]++, k, c);
        }
    for (uint32_t k = quarter * kParts; k < n; ++k) {
        const uint32_t c = byteAt(k);
        link(slot[kParts - 1][c]++, k, c);
    }
}

// Walks n steps from `first`, writing the byte of every row it visits.
inline void plainWalk(const uint8_t* table, uint32_t n, uint32_t first, uint8_t* dst) {
    uint32_t row = first;
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t entry = load(table, row);
        dst[k] = static_cast<uint8_t>(entry);
        row = entry >> 8;
    }
}

// No row number reaches 2^24 - 1, so a link field of all ones marks a cut, and
// the byte beside it names the piece that starts there.
constexpr uint32_t kMark = 0xFFFFFF00u;
constexpr int kPieces = 256;
constexpr int kLanes = 8;
// Below this the table sits in the nearer caches and the plain walk is as fast;
// above the other limit the chunk bookkeeping would outgrow its stack arrays.
constexpr uint32_t kParallelMin = 1u << 16;
constexpr uint32_t kParallelMax = 1u << 21;
constexpr uint32_t kChunkSlots = 2048;  // chunks taken from the destination, at most
constexpr uint32_t kLargestChunk = kParallelMax / kChunkSlots;

// Reads the block of n rows (n < 2^24 - 1) starting at row `first` into dst.
// The table (4n bytes) is consumed: its contents are undefined afterwards.
inline void walkBlock(uint8_t* table, uint32_t n, uint32_t first, uint8_t* dst) {
    if (n < kParallelMin || n > kParallelMax) {
        plainWalk(table, n, first, dst);
        return;
    }
    uint32_t chunk = 256;
    while (chunk * kChunkSlots < n) chunk *= 2;
    const uint32_t dstSlots = n / chunk;

    // The cuts: `first` and rows spread evenly over the table (their spacing is
    // above one, so moving a row that meets `first` one on stays clear of the rest).
    uint32_t startRow[kPieces];
    uint32_t saved[kPieces];
    startRow[0] = first;
    for (int p = 1; p < kPieces; ++p) {
        uint32_t row = static_cast<uint32_t>(uint64_t{n} * static_cast<uint32_t>(p) / kPieces);
        if (row == first) ++row;
        startRow[p] = row;
    }
    for (int p = 0; p < kPieces; ++p) {
        saved[p] = load(table, startRow[p]);
        store(table, startRow[p], kMark | static_cast<uint32_t>(p));
    }

    alignas(16) uint8_t spill[kLanes * kLargestChunk];
    uint8_t slotLane[kChunkSlots + kLanes];
    uint32_t slotsTaken = 0;
    auto slotAt = [&](uint32_t slot) {
        return slot < dstSlots ? dst + size_t{slot} * chunk : spill + size_t{slot - dstSlots} * chunk;
    };

    // Per piece: its lane, where it starts in that lane's output, its length
    // and the piece that follows it.
    uint8_t pieceLane[kPieces];
    uint32_t pieceOffset[kPieces];
    uint32_t pieceLength[kPieces];
    uint8_t nextPiece[kPieces];

    struct Lane {
        uint32_t row;     // next row to visit
        uint8_t* out;     // next byte in the current chunk
        uint8_t* end;     // end of the current chunk
        uint32_t piece;   // piece being read
        uint32_t emitted; // bytes written by this lane, before `out`'s chunk
        uint8_t* chunkStart;
    };
    Lane lanes[kLanes];
    uint32_t laneTotal[kLanes];
    int laneId[kLanes];
    int nextToStart = 0;
    auto laneOutput = [](const Lane& l) { return l.emitted + static_cast<uint32_t>(l.out - l.chunkStart); };
    // Gives lane `id` the next chunk to write into.
    auto takeChunk = [&](Lane& l, int id) {
        const uint32_t slot = slotsTaken++;
        slotLane[slot] = static_cast<uint8_t>(id);
        l.chunkStart = l.out = slotAt(slot);
        l.end = l.out + chunk;
    };
    // Starts piece p on a lane: its first row's entry is the saved one.
    auto startPiece = [&](Lane& l, int id, int p) {
        const uint32_t entry = saved[p];
        pieceLane[p] = static_cast<uint8_t>(id);
        pieceOffset[p] = laneOutput(l);
        l.piece = static_cast<uint32_t>(p);
        *l.out++ = static_cast<uint8_t>(entry);
        l.row = entry >> 8;
        if (l.out == l.end) {
            l.emitted += chunk;
            takeChunk(l, id);
        }
    };
    for (int id = 0; id < kLanes; ++id) {
        Lane& l = lanes[id];
        laneId[id] = id;
        l.emitted = 0;
        takeChunk(l, id);
        startPiece(l, id, nextToStart++);
    }
    int active = kLanes;
    // Ends lane i's piece at a mark and starts the next piece on it, or retires
    // the lane (the last active one takes its place); false when it retired.
    auto endPiece = [&](int i, uint32_t entry) {
        Lane& l = lanes[i];
        const uint32_t p = l.piece;
        pieceLength[p] = laneOutput(l) - pieceOffset[p];
        nextPiece[p] = static_cast<uint8_t>(entry);
        if (nextToStart < kPieces) {
            startPiece(l, laneId[i], nextToStart++);
            return true;
        }
        laneTotal[laneId[i]] = laneOutput(l);
        --active;
        lanes[i] = lanes[active];
        laneId[i] = laneId[active];
        return false;
    };
    // While every lane is busy, the lanes go in rounds: each takes as many steps
    // as the fullest chunk has room for, so no step tests for a full chunk, and
    // a round ends early after the step in which some lane meets a mark.
    while (active == kLanes) {
        uint32_t room = ~0u;
        uint32_t row[kLanes];
        uint8_t* out[kLanes];
        for (int i = 0; i < kLanes; ++i) {
            const uint32_t left = static_cast<uint32_t>(lanes[i].end - lanes[i].out);
            room = left < room ? left : room;
            row[i] = lanes[i].row;
            out[i] = lanes[i].out;
        }
        uint32_t met = 0;
        uint32_t metEntry[kLanes];
        uint32_t steps = 0;
        while (steps < room && met == 0) {
#pragma GCC unroll 8
            for (int i = 0; i < kLanes; ++i) {
                const uint32_t entry = load(table, row[i]);
                if (entry >= kMark) [[unlikely]] {
                    met |= 1u << i;
                    metEntry[i] = entry;
                    continue;
                }
                out[i][steps] = static_cast<uint8_t>(entry);
                row[i] = entry >> 8;
            }
            ++steps;
        }
        for (int i = 0; i < kLanes; ++i) {
            lanes[i].row = row[i];
            lanes[i].out += steps - ((met >> i) & 1);
        }
        // Marks first, from the last lane down, so that a retired lane's place is
        // taken by one already handled; then chunks that filled up.
        for (int i = kLanes - 1; i >= 0; --i)
            if ((met >> i) & 1) endPiece(i, metEntry[i]);
        for (int i = 0; i < active; ++i) {
            Lane& l = lanes[i];
            if (l.out == l.end) {
                l.emitted += chunk;
                takeChunk(l, laneId[i]);
            }
        }
    }
    while (active > 0) {
        for (int i = 0; i < active; ++i) {
            Lane& l = lanes[i];
            const uint32_t entry = load(table, l.row);
            if (entry >= kMark) [[unlikely]] {
                if (!endPiece(i, entry)) --i;  // the lane that took its place is visited next
                continue;
            }
            *l.out++ = static_cast<uint8_t>(entry);
            l.row = entry >> 8;
            if (l.out == l.end) [[unlikely]] {
                l.emitted += chunk;
                takeChunk(l, laneId[i]);
            }
        }
    }

    // One cycle through every piece and every row, or the plain walk.
    uint32_t total = 0;
    int seen = 0;
    int p = 0;
    do {
        total += pieceLength[p];
        p = nextPiece[p];
        ++seen;
    } while (p != 0 && seen < kPieces);
    if (p != 0 || seen != kPieces || total != n) {
        for (int q = 0; q < kPieces; ++q) store(table, startRow[q], saved[q]);
        plainWalk(table, n, first, dst);
        return;
    }

    // Gather each lane's output, chunk by chunk in the order taken, into the table.
    uint8_t* const gathered = table;
    uint32_t laneBase[kLanes];
    uint32_t laneFill[kLanes];
    uint32_t sum = 0;
    for (int id = 0; id < kLanes; ++id) {
        laneBase[id] = sum;
        laneFill[id] = 0;
        sum += laneTotal[id];
    }
    for (uint32_t slot = 0; slot < slotsTaken; ++slot) {
        const int id = slotLane[slot];
        const uint32_t left = laneTotal[id] - laneFill[id];
        const uint32_t len = left < chunk ? left : chunk;
        std::memcpy(gathered + laneBase[id] + laneFill[id], slotAt(slot), len);
        laneFill[id] += len;
    }
    uint8_t* out = dst;
    p = 0;
    do {
        std::memcpy(out, gathered + laneBase[pieceLane[p]] + pieceOffset[p], pieceLength[p]);
        out += pieceLength[p];
        p = nextPiece[p];
    } while (p != 0);
}

}  // namespace qorzp::blocksort::walk
