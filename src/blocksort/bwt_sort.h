// Internal pieces of the forward Burrows-Wheeler transform: the range sorter
// (multikey quicksort with a Shell-sort finish and a shared work limit) and the
// prefix-doubling sorter that takes over when the limit runs out.
//
// Both sort rotation starts of an n-byte block against the "doubled block", the
// block copied twice back to back, so that any rotation p can be read as the
// plain run doubled[p .. p + n - 1].
#pragma once

#include <cstdint>

namespace qorzp::blocksort {

// Byte comparisons the Shell-sort finish may still spend. Shared by every range
// sort of one transform; a value below zero means "no accounting" (either the
// caller asked for no limit, or the limit has run out).
struct WorkLimit {
    int64_t remaining;
};

// Free 32-bit entries a sort may use for the while, in the same array as the
// rotation index (or none: entries 0), and free 64-bit words elsewhere (or
// none: wordCount 0) where large ranges may keep a copy of their entries.
struct SpillArea {
    uint32_t* entry;
    int64_t entries;
    uint64_t* words = nullptr;
    int64_t wordCount = 0;
};

// Sorts rotation starts index[lo..hi] (inclusive) whose rotations agree in their
// first `depth` bytes. Returns false when the work limit ran out part-way; the
// range is then still a permutation of its entries but not sorted. Ranges that
// fit in the spill area are partitioned through it.
bool rangeSort(const uint8_t* doubled, uint32_t n, uint32_t* index, int64_t lo, int64_t hi, uint32_t depth,
               const SpillArea& spill, WorkLimit& limit);

// Three-way partition of the range sorter over part[0..count): each entry
// carries its key as (entry >> shift) & mask, the pivot is the median of the
// first, middle and last key. Less entries keep their order at the front, then
// the equal ones in order, then the greater ones in reverse order; the area
// spill[0..count), apart from the part, is overwritten. The plain form runs
// anywhere, the other needs AVX2 and gives the same result.
void partitionCachedPlain(uint64_t* part, int64_t count, uint64_t* spill, uint32_t shift, uint32_t mask,
                          int64_t* lessCount, int64_t* greaterCount);
void partitionCachedAvx2(uint64_t* part, int64_t count, uint64_t* spill, uint32_t shift, uint32_t mask,
                         int64_t* lessCount, int64_t* greaterCount);

// Scratch of the prefix-doubling sorter: four arrays of n 32-bit entries, the
// first on an 8-byte boundary (rank and key together serve as n 64-bit words).
struct DoublingArrays {
    uint32_t* index;       // rotation starts, sorted on return
    int32_t* groupLength;  // star positions and the piece-number sequence
    uint32_t* rank;        // doubling over the piece-number sequence
    uint32_t* key;
};

// Sorts all n rotations of the doubled block by prefix doubling. Returns false
// without sorting when fewer than two byte values occur (every rotation is then
// the same string). Overwrites the second copy of the block.
bool doublingSort(uint8_t* doubled, uint32_t n, const DoublingArrays& arrays);

// Last column and primary index from a sorted rotation index array.
void emitLastColumn(const uint8_t* block, uint32_t n, const uint32_t* index, uint8_t* lastColumn,
                    int32_t* primaryIndex);

}  // namespace qorzp::blocksort
