/*
 * qorzp.h - the public interface of libqorzp, a library of data-compression
 * primitives for x86-64 (SSE3 and later).
 *
 * The library does the heavy inner work of Deflate, zlib/gzip, bzip2, LZ4, LZO,
 * LZSS and ZFP compressors; the host program keeps containers, block framing,
 * buffering and memory. Every buffer and state record belongs to the caller; the
 * library allocates nothing, opens no files, starts no threads and keeps no
 * mutable global state, so every function is reentrant.
 *
 * Conventions shared by every function:
 *  - Each function except qorzpGetLibVersion returns a QorStatus: 0 success,
 *    negative error, positive warning (partial work, described exactly by the
 *    out-parameters, so the call can be continued).
 *  - Arguments are checked before any memory is touched, in this order: null
 *    pointers, record identifier, lengths and sizes, modes. An error found by
 *    these checks leaves every output and record unchanged.
 *  - Lengths are signed 32-bit element counts unless a function says otherwise.
 *
 * This header compiles as C99 and as C++.
 */
#ifndef QORZP_H
#define QORZP_H

#include <stddef.h>
#include <stdint.h>

#if defined(QORZP_BUILDING_LIBRARY)
#define QORZP_API __attribute__((visibility("default")))
#else
#define QORZP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Status codes                                                              */
/* ------------------------------------------------------------------------ */

/* Result of every exported function except the version query. */
typedef int32_t QorStatus;

enum {
    qorStatusOk = 0,               /* the operation completed */
    qorStatusCodeTooLong = -1,     /* no Huffman code within the length limit */
    qorStatusBadData = -2,         /* malformed input data */
    qorStatusStreamEnd = -4,       /* bound ZFP stream buffer ended */
    qorStatusBadArg = -5,          /* mode, level or selector out of range */
    qorStatusBadSize = -6,         /* length or size out of range */
    qorStatusNullPtr = -8,         /* a required pointer is null */
    qorStatusBadContext = -13,     /* state record lacks its identifier word */
    qorStatusOutOfRange = -16,     /* tuning parameter below its range */
    qorStatusBadStream = -200,     /* invalid compressed stream or code description */
    qorStatusBadLzoStream = -214,  /* malformed LZO stream or container */
    qorStatusSrcIncomplete = 32,   /* warning: source ended inside a sequence or code */
    qorStatusDstFull = 33,         /* warning: output space ran out */
    qorStatusSortLimitReached = 47,/* warning: block sort hit its work limit */
    qorStatusBlockCut = 48         /* warning: block cut back to its last sequence */
};

/* ------------------------------------------------------------------------ */
/* Version                                                                   */
/* ------------------------------------------------------------------------ */

typedef struct QorLibraryVersion {
    int32_t versionMain;
    int32_t versionUpdate;
    int32_t versionPatch;
    int32_t revision;
    char variantCode[4];
    const char* libraryName;
    const char* versionText;
    const char* dateText;
} QorLibraryVersion;

/* The constant version record: never null, the same object on every call. */
QORZP_API const QorLibraryVersion* qorzpGetLibVersion(void);

/* ------------------------------------------------------------------------ */
/* Checksums                                                                 */
/* ------------------------------------------------------------------------ */

/* Adler-32. *pAdler carries (s2 << 16) | s1 in and out; start value 1.
 * A null pSrc sets *pAdler to 1. len <= 0 folds in nothing. */
QORZP_API QorStatus qorsAdler32_8u(const uint8_t* pSrc, int32_t len, uint32_t* pAdler);

/* CRC-32 of zlib and gzip. *pCRC is a finished CRC in and out; start value 0. */
QORZP_API QorStatus qorsCRC32_8u(const uint8_t* pSrc, int32_t len, uint32_t* pCRC);

/* CRC-32C (Castagnoli) on the bare register: start with 0xFFFFFFFF and invert
 * after the last call to obtain the standard CRC-32C. */
QORZP_API QorStatus qorsCRC32C_8u(const uint8_t* pSrc, int32_t len, uint32_t* pCRC);

/* CRC-32 of bzip2 streams (most significant bit first). *pCRC is a finished
 * CRC in and out; start value 0. */
QORZP_API QorStatus qorsCRC32_BZ2_8u(const uint8_t* pSrc, int32_t len, uint32_t* pCRC);

/* ------------------------------------------------------------------------ */
/* Deflate compression                                                       */
/* ------------------------------------------------------------------------ */

/* One entry per Deflate symbol. The matchers count occurrences in countOrCode;
 * the bit writers read countOrCode as the code, already bit-reversed (first
 * bit in bit 0), and codeLength as its length in bits. A literal/length table
 * has at least 286 entries, a distance table at least 30. */
typedef struct QorDeflateTableEntry {
    uint16_t countOrCode;
    uint16_t codeLength;
} QorDeflateTableEntry;

/* Search parameters of the LZ77 matchers (one row of the level table).
 * maxChain 0 selects the single-probe greedy mode (three-byte hash, no chain);
 * otherwise the three lengths must be at least 4. */
typedef struct QorDeflateMatchParams {
    int32_t maxChain;   /* chain candidates examined per position */
    int32_t goodLength; /* a match this long cuts the chain budget to a quarter */
    int32_t niceLength; /* a match this long ends the search */
    int32_t lazyLength; /* greedy: longest match whose inner positions are hashed */
} QorDeflateMatchParams;

/* The LZ77 matchers turn source bytes into symbol pairs: pLitLenSyms[k] is the
 * literal byte or the match length - 3, pDistSyms[k] is 0 for a literal or the
 * match distance. They add each symbol's occurrence to the statistics tables.
 *
 * Positions: *pSrcPos is the stream position of *ppSrc; the hash tables hold
 * positions (pHashHeads: headCount entries, pHashChain: windowSize entries; both
 * powers of two, windowSize 256..32768, headCount 256..65536). Empty entries must
 * hold a value no greater than (first position) - windowSize, e.g. -32768 for a
 * stream starting at 0. Bytes before *ppSrc are read at pHistory + (p - *pSrcPos);
 * normally pHistory == *ppSrc in one contiguous buffer. Positions are rebased to
 * windowSize when they approach 2^31.
 *
 * flushMode below 2 keeps 261 bytes of lookahead (260 in single-probe mode) in
 * the source for the next call; 2 or more compresses to the end. Every call also
 * stops when *pSymRoom pairs have been written. The result is qorStatusOk after
 * any amount of work; *ppSrc, *pSrcLen, *pSrcPos and *pSymRoom tell how much.
 *
 * qorsDeflateLZ77_8u runs row `level` (0..29) of the built-in level table: the
 * level is checked first (qorStatusBadSize above 29 or negative). Levels whose
 * last digit is 0..4 run the greedy matcher, levels whose last digit is 5..9 the
 * lazy matcher. */
QORZP_API QorStatus qorsDeflateLZ77_8u(const uint8_t** ppSrc, int32_t* pSrcLen, int32_t* pSrcPos,
                                       const uint8_t* pHistory, int32_t windowSize, int32_t* pHashHeads,
                                       int32_t* pHashChain, int32_t headCount, QorDeflateTableEntry* pLitLenStats,
                                       QorDeflateTableEntry* pDistStats, uint8_t* pLitLenSyms, uint16_t* pDistSyms,
                                       int32_t* pSymRoom, int32_t level, int32_t flushMode);

/* The greedy matcher with explicit parameters (maxChain 0: single probe). */
QORZP_API QorStatus qorsDeflateLZ77Fast_8u(const uint8_t** ppSrc, int32_t* pSrcLen, int32_t* pSrcPos,
                                           const uint8_t* pHistory, int32_t windowSize, int32_t* pHashHeads,
                                           int32_t* pHashChain, int32_t headCount,
                                           QorDeflateTableEntry* pLitLenStats, QorDeflateTableEntry* pDistStats,
                                           uint8_t* pLitLenSyms, uint16_t* pDistSyms, int32_t* pSymRoom,
                                           const QorDeflateMatchParams* pMatchParams, int32_t flushMode);

/* The lazy matcher with explicit parameters: a match is held back one position
 * and given up for a strictly longer match at the next. maxChain must be at least
 * 1 and the three lengths at least 4 (qorStatusBadArg otherwise). */
QORZP_API QorStatus qorsDeflateLZ77Slow_8u(const uint8_t** ppSrc, int32_t* pSrcLen, int32_t* pSrcPos,
                                           const uint8_t* pHistory, int32_t windowSize, int32_t* pHashHeads,
                                           int32_t* pHashChain, int32_t headCount,
                                           QorDeflateTableEntry* pLitLenStats, QorDeflateTableEntry* pDistStats,
                                           uint8_t* pLitLenSyms, uint16_t* pDistSyms, int32_t* pSymRoom,
                                           const QorDeflateMatchParams* pMatchParams, int32_t flushMode);

/* Enters the positions srcPos, srcPos + 1, ... of srcLen bytes coded by other
 * means (stored blocks) into the hash tables: srcLen - 2 positions with the
 * three-byte hash (hashMode 0) or srcLen - 3 with the four-byte hash (others). */
QORZP_API QorStatus qorsDeflateUpdateHash_8u(const uint8_t* pSrc, int32_t srcPos, int32_t srcLen,
                                             int32_t* pHashHeads, int32_t headCount, int32_t* pHashChain,
                                             int32_t windowSize, int32_t hashMode);

/* Preset dictionary: copies its last n = min(dictLen, windowSize) bytes to
 * pWindow[0..n-1] and, when n is at least 258, enters positions 0..n-258 into
 * the hash tables. The stream then continues at position n, with the data placed
 * right after the copy in pWindow. */
QORZP_API QorStatus qorsDeflateDictionarySet_8u(const uint8_t* pDict, int32_t dictLen, int32_t* pHashHeads,
                                                int32_t headCount, int32_t* pHashChain, uint8_t* pWindow,
                                                int32_t windowSize, int32_t hashMode);

/* Writes symCount symbol pairs as a Deflate block body with the given codes.
 * *pBitBuf holds *pBitCount (0..16) pending bits on entry and 0..7 on return;
 * only complete bytes are written, at pDst + *pDstPos, and *pDstPos advances.
 * The caller provides room for 6 bytes per symbol plus 2. */
QORZP_API QorStatus qorsDeflateHuff_8u(const uint8_t* pLitLenSyms, const uint16_t* pDistSyms, uint32_t symCount,
                                       uint16_t* pBitBuf, uint32_t* pBitCount,
                                       const QorDeflateTableEntry* pLitLenCodes,
                                       const QorDeflateTableEntry* pDistCodes, uint8_t* pDst, uint32_t* pDstPos);

/* The fastest compressor: one candidate per position, matching and coding in one
 * pass into pDst (room dstLen - *pDstPos bytes; *pDstPos grows by the bytes
 * written). With pLitLenCodes/pDistCodes null it uses the fixed code; with caller
 * tables a stream starting at position 0 begins with the dynamic header pHeader
 * (headerBits bits; its first three bits are not copied: BFINAL and BTYPE are the
 * caller's, already in the pending bits). *pBitBuf and *pBitCount carry up to 16
 * pending bits in and out. Near the end of the room a symbol is coded only when
 * all its bits can be written, so no bit is ever lost; the rest of the source
 * stays for the next call. No end-of-block code is written. */
QORZP_API QorStatus qorsDeflateLZ77Fastest_8u(const uint8_t** ppSrc, int32_t* pSrcLen, int32_t* pSrcPos,
                                              const uint8_t* pHistory, int32_t windowSize, int32_t* pHashHeads,
                                              int32_t headCount, uint16_t* pBitBuf, uint32_t* pBitCount,
                                              uint8_t* pDst, int32_t dstLen, int32_t* pDstPos,
                                              const QorDeflateTableEntry* pLitLenCodes,
                                              const QorDeflateTableEntry* pDistCodes, int32_t flushMode);

/* qorsDeflateLZ77Fastest_8u with the precomputed dynamic header for the start of a stream. */
QORZP_API QorStatus qorsDeflateLZ77FastestPrecompHeader_8u(
    const uint8_t** ppSrc, int32_t* pSrcLen, int32_t* pSrcPos, const uint8_t* pHistory, int32_t windowSize,
    int32_t* pHashHeads, int32_t headCount, uint16_t* pBitBuf, uint32_t* pBitCount, uint8_t* pDst, int32_t dstLen,
    int32_t* pDstPos, const QorDeflateTableEntry* pLitLenCodes, const QorDeflateTableEntry* pDistCodes,
    const uint8_t* pHeader, int32_t headerBits, int32_t flushMode);

/* The fastest compressor's parse without output: adds the count of every
 * literal/length symbol (286) and distance symbol (30) it would code. */
QORZP_API QorStatus qorsDeflateLZ77FastestGetStat_8u(const uint8_t** ppSrc, int32_t* pSrcLen, int32_t* pSrcPos,
                                                     const uint8_t* pHistory, int32_t windowSize, int32_t* pHashHeads,
                                                     int32_t headCount, uint32_t* pLitLenFreq, uint32_t* pDistFreq,
                                                     int32_t flushMode);

/* Builds length-limited canonical codes (15 bits literal/length, 9 bits
 * distance) for all 286 + 30 symbols from 32-bit counts, bit-reversed. Returns
 * qorStatusCodeTooLong when no attempt fitted the limit (tables still written). */
QORZP_API QorStatus qorsDeflateLZ77FastestGenHuffTable_8u(const uint32_t* pLitLenFreq, const uint32_t* pDistFreq,
                                                          QorDeflateTableEntry* pLitLenCodes,
                                                          QorDeflateTableEntry* pDistCodes);

/* Builds the dynamic block header (BFINAL 1, BTYPE 2, HLIT 29, HDIST 29, ...)
 * describing the codeLength fields of the two tables. pHeader needs 600 bytes. */
QORZP_API QorStatus qorsDeflateLZ77FastestGenHeader_8u(const QorDeflateTableEntry* pLitLenCodes,
                                                       const QorDeflateTableEntry* pDistCodes, uint8_t* pHeader,
                                                       int32_t* pHeaderBytes, int32_t* pHeaderBits);


/* ------------------------------------------------------------------------ */
/* Inflate                                                                   */
/* ------------------------------------------------------------------------ */

/* The record shared by the Inflate table builder and decoder: 7216 bytes,
 * aligned to 8. The caller owns it and sets window and windowSize; the table
 * builder fills tableKind, the tables and (compact layout) the two maximum
 * lengths; the decoder keeps its resume fields between calls. */
typedef struct QorInflateState {
    uint8_t* window;           /* circular history of earlier output, or null */
    uint32_t windowSize;       /* size of window in bytes, a power of two */
    uint32_t tableKind;        /* 0 fixed codes, 1 general layout, 2 compact layout */
    uint8_t reserved[8];       /* never read or written by the library */
    uint32_t resumeState;      /* decoder step to continue with (1..6) */
    uint32_t pendingValue;     /* saved literal, base length or match length */
    uint32_t pendingExtraBits; /* saved count of extra bits still to read */
    uint32_t pendingDistance;  /* saved distance base or distance */
    uint32_t litMaxLength;     /* compact layout: longest literal/length code (1..11) */
    uint32_t distMaxLength;    /* compact layout: longest distance code (0..10) */
    uint8_t tables[7168];      /* decoding tables in the layout tableKind names */
} QorInflateState;

/* Builds the decoding tables of one dynamic block from its final code lengths:
 * litCount (<= 288) literal/length lengths followed by distCount (<= 30)
 * distance lengths, each 0 (unused) or 1..15. Codes must be complete (a single
 * code of length 1 is accepted; no distance code at all is accepted), else
 * qorStatusBadStream with the tables untouched. Never touches window,
 * windowSize or the resume fields. */
QORZP_API QorStatus qorsInflateBuildHuffTable(const uint16_t* pLengths, uint32_t litCount,
                                              uint32_t distCount, QorInflateState* pInflateState);

/* Decodes the Huffman-coded body of one Deflate block, resumably at any bit.
 * The not yet consumed stream bits are *pBitBuffer (next bit in bit 0) with
 * *pBitCount (0..32) valid bits, followed by the *pSrcLen bytes at *ppSrc.
 * Output goes to *ppDst (*pDstLen bytes of space); dstOffset bytes of this
 * stream precede *ppDst in the same buffer, and older history is in the
 * record's window, windowIndex being the position just after its newest byte.
 * *pMode: 2 on entry continues a suspended block, anything else starts one.
 * On return 0 means end of block, 1 stopped before an incomplete
 * literal/length code (append input), 2 suspended inside a symbol or match
 * (more input or output space). Returns qorStatusOk in all three cases and
 * qorStatusBadStream for an invalid code or a reference outside the history. */
QORZP_API QorStatus qorsInflate_8u(const uint8_t** ppSrc, uint32_t* pSrcLen, uint32_t* pBitBuffer,
                                   uint32_t* pBitCount, uint32_t windowIndex, uint8_t** ppDst,
                                   uint32_t* pDstLen, uint32_t dstOffset, uint32_t* pMode,
                                   QorInflateState* pInflateState);


/* ------------------------------------------------------------------------ */
/* Block sorting (bzip2 stages)                                              */
/* ------------------------------------------------------------------------ */

/* Forward Burrows-Wheeler transform of one block of n bytes: pDst receives the
 * last column of the sorted cyclic rotations, *pIndex the row of the unrotated
 * block. pSrc and pDst must not overlap. pBuffer is scratch of at least the size
 * the query reports for the same n (any alignment). n runs from 1 to 119,304,642,
 * the largest block whose buffer size fits a signed 32-bit number; anything else
 * is qorStatusBadSize, in the queries too. */
QORZP_API QorStatus qorsBWTFwdGetSize_8u(int32_t n, uint32_t* pSize);
QORZP_API QorStatus qorsBWTFwd_8u(const uint8_t* pSrc, uint8_t* pDst, int32_t n, int32_t* pIndex, uint8_t* pBuffer);

/* The same transform with a chosen strategy for blocks of 100 bytes or more:
 *   0  bucket sort with a work limit; qorStatusSortLimitReached (nothing written)
 *      when a very repetitive block uses it up, so the caller can retry with 2 or 3
 *   1  bucket sort without a limit
 *   2  prefix doubling only (cost independent of repetition)
 *   3  bucket sort with the limit, falling back to prefix doubling
 * Smaller blocks ignore the mode. A mode above 3 returns qorStatusOk without
 * output, and the size query then leaves *pSize unchanged. */
QORZP_API QorStatus qorsBWTFwdGetBufSize_SelectSort_8u(uint32_t n, uint32_t* pSize, uint32_t sortMode);
QORZP_API QorStatus qorsBWTFwd_SelectSort_8u(const uint8_t* pSrc, uint8_t* pDst, uint32_t n, int32_t* pIndex,
                                             uint8_t* pBuffer, uint32_t sortMode);

/* Inverse transform: restores n bytes from the last column and the primary index
 * (0 <= index < n). Any column is accepted; one that is no transform simply
 * restores to some other block. pBuffer holds 4n + 1024 bytes (any alignment);
 * n is at most 1,073,741,567, so that this size fits 32 bits. */
QORZP_API QorStatus qorsBWTInvGetSize_8u(int32_t n, uint32_t* pSize);
QORZP_API QorStatus qorsBWTInv_8u(const uint8_t* pSrc, uint8_t* pDst, int32_t n, int32_t index, uint8_t* pBuffer);

/* Move-to-front state: 256 bytes carrying the list from one call to the next.
 * qorsMTFInit_8u sets the identity list, valid for either direction; a state
 * that one direction has used is not valid for the other. pSrc and pDst may be
 * the same buffer. */
typedef struct QorMtfState {
    uint8_t entry[256];
} QorMtfState;

QORZP_API QorStatus qorsMTFGetSize_8u(uint32_t* pSize);
QORZP_API QorStatus qorsMTFInit_8u(QorMtfState* pMtfState);
QORZP_API QorStatus qorsMTFFwd_8u(const uint8_t* pSrc, uint8_t* pDst, int32_t len, QorMtfState* pMtfState);
QORZP_API QorStatus qorsMTFInv_8u(const uint8_t* pSrc, uint8_t* pDst, int32_t len, QorMtfState* pMtfState);

/* Symbol-set reduction: pInUse[c] is 1 when byte value c occurs in the block.
 * Reduction renumbers every byte to its rank among the values in use and
 * reports their number; expansion maps ranks back and fails with
 * qorStatusBadData (data unchanged) when the table holds another number of
 * values than dictSize. A rank at or above dictSize expands to 0. */
QORZP_API QorStatus qorsReduceDictionary_8u_I(const uint8_t* pInUse, uint8_t* pSrcDst, int32_t len,
                                              uint32_t* pDictSize);
QORZP_API QorStatus qorsExpandDictionary_8u_I(const uint8_t* pInUse, uint8_t* pSrcDst, uint32_t len,
                                              int32_t dictSize);

/* First run-length stage: runs of 4 to 259 equal bytes become four bytes and a
 * count of further copies (0 to 255). One record layout serves both directions
 * (encoder and decoder records must not be mixed); its size is 264 bytes. */
typedef struct QorRleState {
    uint8_t inUse[256];  /* encoder: byte values written so far (literals and counts) */
    uint32_t lastByte;   /* previous byte, 0xFFFFFFFF for none */
    int32_t runCount;    /* encoder: current run length; decoder: copies still owed */
} QorRleState;

QORZP_API QorStatus qorsRLEGetSize_BZ2_8u(uint32_t* pSize);
QORZP_API QorStatus qorsEncodeRLEInit_BZ2_8u(QorRleState* pRleState);
/* *ppSrc advances and *pSrcLen shrinks by the bytes consumed; *pDstLen is the
 * capacity of pDst on entry and the bytes written on return. A run still open at
 * the end of the input is finished by the next call or by the flush, which
 * writes its count byte (*pDstLen = 1) or nothing (*pDstLen = 0).
 * qorStatusDstFull: input remains because the output filled. */
QORZP_API QorStatus qorsEncodeRLE_BZ2_8u(const uint8_t** ppSrc, int32_t* pSrcLen, uint8_t* pDst, int32_t* pDstLen,
                                         QorRleState* pRleState);
QORZP_API QorStatus qorsEncodeRLEFlush_BZ2_8u(uint8_t* pDst, int32_t* pDstLen, QorRleState* pRleState);
QORZP_API QorStatus qorsRLEGetInUseTable_8u(uint8_t* pInUse, const QorRleState* pRleState);

/* Decoder: both sides advance (*ppSrc, *ppDst) and shrink (*pSrcLen, *pDstLen).
 * The output may come in any pieces; the input must come as whole blocks (or
 * pieces ending between groups). After the last input of a block the flush
 * writes whatever run is still owed. qorStatusDstFull: call again with more
 * output. Any byte sequence is accepted. */
QORZP_API QorStatus qorsDecodeRLEStateInit_BZ2_8u(QorRleState* pRleState);
QORZP_API QorStatus qorsDecodeRLEState_BZ2_8u(const uint8_t** ppSrc, int32_t* pSrcLen, uint8_t** ppDst,
                                              int32_t* pDstLen, QorRleState* pRleState);
QORZP_API QorStatus qorsDecodeRLEStateFlush_BZ2_8u(QorRleState* pRleState, uint8_t** ppDst, int32_t* pDstLen);

/* Zero-run coding. Runs of zeros in move-to-front output become digits in
 * bijective base 2 (RUNA = 0, RUNB = 1, least significant first); a non-zero
 * byte b becomes the symbol b + 1. The encoder advances *ppSrc past the bytes it
 * consumed, returns the number of symbols written in *pDstLen (capacity on entry)
 * and adds one to pFreq[symbol] for every symbol it writes (the caller zeroes the
 * 257 or more counters at the start of a block). A zero run always ends with its
 * call, so a block is coded in one call (or split only after a non-zero byte);
 * an output of as many symbols as input bytes always suffices.
 * Both return qorStatusDstFull when input remains because the output filled. */
QORZP_API QorStatus qorsEncodeZ1Z2_BZ2_8u16u(const uint8_t** ppSrc, int32_t* pSrcLen, uint16_t* pDst,
                                             int32_t* pDstLen, uint32_t* pFreq);
/* The inverse: *ppSrc advances by whole symbols, *pDstLen is the byte capacity on
 * entry and the number of bytes written on return. Any symbol sequence is
 * accepted; a run that does not fit in the output stays unconsumed. */
QORZP_API QorStatus qorsDecodeZ1Z2_BZ2_16u8u(const uint16_t** ppSrc, int32_t* pSrcLen, uint8_t* pDst,
                                             int32_t* pDstLen);

/* Multi-table Huffman coding of one block's symbols (alphabet of up to 258
 * symbols, up to 6 tables, one table selector per group of 50 symbols).
 *
 * Both directions share a bit accumulator with the caller: *pCode holds the
 * pending bits left-aligned (oldest in bit 31) and *pCodeLenBits counts them;
 * bytes are written and read most significant bit first. The caller writes and
 * reads everything around the table section and the symbols (block header,
 * symbol map, stream framing) with the same accumulator. */

/* Encoder record: size from qorsEncodeHuffGetSize_BZ2_16u8u (7780 bytes plus two
 * per group of 50 symbols); the selector bytes follow the fixed part. The
 * pointers point into the record itself: an initialised record must not be
 * moved or copied. */
typedef struct QorHuffEncodeState {
    uint32_t alphaSize;
    uint32_t selectorCount;         /* number of groups, ceil(n / 50) */
    uint32_t tableCount;            /* 2 to 6 */
    uint32_t* codes;                /* codeArray */
    uint8_t* codeLengths;           /* lengthArray */
    uint8_t* selectors;             /* the selector bytes after the record */
    uint32_t codeArray[6 * 258];    /* code of symbol s in table t at t * 258 + s, right-aligned */
    uint8_t lengthArray[6 * 258];   /* its length in bits */
    /* at byte 7780 (before the struct's tail padding): selectorCount table
     * indices, then their move-to-front values */
} QorHuffEncodeState;

QORZP_API QorStatus qorsEncodeHuffGetSize_BZ2_16u8u(int32_t n, uint32_t* pSize);
/* Builds the tables and selectors for the n symbols at pSrc (end-of-block symbol
 * included), using pFreq[0 .. alphaSize-1] for the initial tables. alphaSize is
 * 1 to 258. */
QORZP_API QorStatus qorsEncodeHuffInit_BZ2_16u8u(int32_t alphaSize, const uint32_t* pFreq, const uint16_t* pSrc,
                                                 int32_t n, QorHuffEncodeState* pHuffState);
/* Writes the table section (table count, selector count, selectors, code
 * lengths); *pDstLen is the capacity on entry and the bytes written on return. */
QORZP_API QorStatus qorsPackHuffContext_BZ2_16u8u(uint32_t* pCode, uint32_t* pCodeLenBits, uint8_t* pDst,
                                                  int32_t* pDstLen, QorHuffEncodeState* pHuffState);
/* Codes all *pSrcLen symbols of the block in one call (symbol i uses the table of
 * group i / 50). qorStatusDstFull means the output was too small and bits were
 * lost: code the block again into a larger output. */
QORZP_API QorStatus qorsEncodeHuff_BZ2_16u8u(uint32_t* pCode, uint32_t* pCodeLenBits, const uint16_t** ppSrc,
                                             int32_t* pSrcLen, uint8_t* pDst, int32_t* pDstLen,
                                             QorHuffEncodeState* pHuffState);

/* Decoder record: size from qorsDecodeHuffGetSize_BZ2_8u16u for blocks of up to
 * n symbols (9364 bytes plus one per group of 50); the selectors follow the fixed
 * part. The pointers point into the record: do not move it after the init.
 *
 * selectorCapacity is the number of selector bytes the record has room for. The
 * init sets it to 1, the room every record has; a caller that sized the record
 * for n symbols sets it to (n + 49) / 50 after the init. A table section that
 * declares more selectors is rejected with qorStatusBadStream before any is
 * stored. */
typedef struct QorHuffDecodeState {
    uint32_t stage;          /* unpacking: 0 header, 1 selectors, 2 code lengths */
    uint32_t tableCount;
    uint32_t tableIndex;     /* code lengths: table being read */
    uint32_t selectorCount;
    uint32_t selectorPos;    /* selectors read; while decoding, the current group */
    uint32_t alphaSize;      /* end-of-block symbol is alphaSize - 1 */
    uint32_t symbolIndex;    /* code lengths of the current table read so far */
    uint32_t groupFill;      /* symbols decoded in the current group */
    uint32_t currentLength;  /* running code length */
    uint32_t selectorCapacity;
    uint8_t* selectors;
    uint16_t* shortSymbols;
    uint8_t* shortLengths;
    uint32_t* limits;
    uint8_t* longOffsets;
    uint16_t* longSymbols;
    uint8_t* longLevels;
    uint32_t* currentLengths;
    uint32_t* lengthHistogram;
    uint32_t currentLengthArray[258];
    uint32_t lengthHistogramArray[21];
    uint32_t limitArray[6 * 13];        /* per table: short-code limit, limits of lengths 9 to 20 */
    uint16_t shortSymbolArray[6 * 258]; /* per table, by the next 8 bits */
    uint16_t longSymbolArray[6 * 258];  /* per table, codes of 9 to 20 bits by length, then symbol */
    uint8_t shortLengthArray[6 * 258];
    uint8_t longOffsetArray[6 * 13];
    uint8_t longLevelArray[6];
    /* at byte 9364 (before the struct's tail padding): the selector bytes */
} QorHuffDecodeState;

QORZP_API QorStatus qorsDecodeHuffGetSize_BZ2_8u16u(int32_t n, uint32_t* pSize);
/* alphaSize is 1 to 258. */
QORZP_API QorStatus qorsDecodeHuffInit_BZ2_8u16u(int32_t alphaSize, QorHuffDecodeState* pHuffState);
/* Reads a block's table section and builds the decoding tables, resumable at any
 * byte: qorStatusSrcIncomplete asks for more input (all progress is kept in the
 * record), qorStatusOk means the tables are ready, qorStatusBadStream that the
 * section is invalid (record and pointers unchanged; abandon the stream).
 * *pCodeLenBits is signed here. */
QORZP_API QorStatus qorsUnpackHuffContext_BZ2_8u16u(uint32_t* pCode, int32_t* pCodeLenBits, const uint8_t** ppSrc,
                                                    int32_t* pSrcLen, QorHuffDecodeState* pHuffState);
/* Decodes symbols up to the end-of-block symbol (stored after the returned ones,
 * not counted in *pDstLen; it needs its slot). qorStatusSrcIncomplete: more input
 * needed; qorStatusDstFull: more output needed; qorStatusBadData: the stream
 * cannot be decoded (a bit pattern no code covers, more groups than selectors, or
 * a record whose tables are not unpacked). The bits after the block stay in the
 * accumulator and the unread input. */
QORZP_API QorStatus qorsDecodeHuff_BZ2_8u16u(uint32_t* pCode, int32_t* pCodeLenBits, const uint8_t** ppSrc,
                                             int32_t* pSrcLen, uint16_t* pDst, int32_t* pDstLen,
                                             QorHuffDecodeState* pHuffState);

/* One-pass block decode: zero runs, inverse move-to-front, symbol map and the
 * inverse transform. pSrc holds the block's symbols without the end-of-block
 * symbol; *pDstLen is the capacity on entry (at most 16,777,215) and the block
 * length on return; index is the primary index; pBuffer holds 4 bytes per byte of
 * capacity (qorsDecodeBlockGetSize_BZ2_8u). qorStatusBadData: the symbols describe
 * more bytes than the capacity, or the primary index is not below the decoded
 * length (nothing written to pDst, *pDstLen then tells how many bytes the symbols
 * described). */
QORZP_API QorStatus qorsDecodeBlockGetSize_BZ2_8u(uint32_t blockSize, uint32_t* pSize);
QORZP_API QorStatus qorsDecodeBlock_BZ2_16u8u(const uint16_t* pSrc, int32_t srcLen, uint8_t* pDst, int32_t* pDstLen,
                                              int32_t index, uint32_t dictSize, const uint8_t* pInUse,
                                              uint8_t* pBuffer);


/* ------------------------------------------------------------------------ */
/* LZ4                                                                       */
/* ------------------------------------------------------------------------ */

/* Bounded decoders of one LZ4 block. They never write at or beyond the output
 * capacity and check every match against the history that is available; on a
 * block that does not fit or does not end properly they stop and return a
 * warning with the counts of what was decoded.
 *
 * qorsDecodeLZ4_8u: no history. *pDstLen: capacity in, bytes decoded out.
 * Returns qorStatusOk, qorStatusSrcIncomplete (source ended inside a sequence,
 * or srcLen is 1), qorStatusDstFull (the output filled first), qorStatusBadData
 * (a match reaching before the output start, or offset 0), qorStatusBadSize. */
QORZP_API QorStatus qorsDecodeLZ4_8u(const uint8_t* pSrc, int32_t srcLen, uint8_t* pDst, int32_t* pDstLen);

/* The same with history. Output starts at pDst + dstIdx; *pSrcLen: block
 * length in, bytes consumed out; *pDstLen: capacity from pDst + dstIdx in,
 * bytes decoded out. History, chosen in this order:
 *  - none: pDict null or dictSize 0;
 *  - in place: pDict + dictSize == pDst + dstIdx (the dictionary is the memory
 *    right before the output start); the last literal run must leave no room
 *    or at least 8 bytes of room, else qorStatusDstFull;
 *  - separate: pDict holds the dictSize bytes that precede the output start
 *    (usually dstIdx == dictSize, with pDst[0..dstIdx) never touched). */
QORZP_API QorStatus qorsDecodeLZ4Dict_8u(const uint8_t* pSrc, int32_t* pSrcLen, uint8_t* pDst, int32_t dstIdx,
                                         int32_t* pDstLen, const uint8_t* pDict, int32_t dictSize);

/* Size in bytes of the hash table of the LZ4 encoders (16384). */
QORZP_API QorStatus qorsEncodeLZ4HashTableGetSize_8u(int32_t* pSize);

/* Clears the part of the table that a source of srcLen bytes uses. The
 * encoders clear it themselves at the start of every call. */
QORZP_API QorStatus qorsEncodeLZ4HashTableInit_8u(uint8_t* pHashTable, int32_t srcLen);

/* Encodes pSrc[0..srcLen) as one LZ4 block into pDst (unbounded: provide
 * srcLen + srcLen / 255 + 16 bytes); *pDstLen receives the block size. */
QORZP_API QorStatus qorsEncodeLZ4_8u(const uint8_t* pSrc, int32_t srcLen, uint8_t* pDst, int32_t* pDstLen,
                                     uint8_t* pHashTable);

/* Bounded: *pSrcLen input length in, bytes encoded out; *pDstLen capacity in,
 * block size out. qorStatusDstFull when only a prefix of the input fitted; the
 * block is a complete block of that prefix either way. */
QORZP_API QorStatus qorsEncodeLZ4Safe_8u(const uint8_t* pSrc, int32_t* pSrcLen, uint8_t* pDst, int32_t* pDstLen,
                                         uint8_t* pHashTable);

/* Accelerated search: acceleration 1 is exactly qorsEncodeLZ4_8u, larger
 * values skip further between probes (faster, larger blocks); below 1 gives
 * qorStatusOutOfRange. Unbounded output as qorsEncodeLZ4_8u. */
QORZP_API QorStatus qorsEncodeLZ4Fast_8u(const uint8_t* pSrc, int32_t srcLen, uint8_t* pDst, int32_t* pDstLen,
                                         uint8_t* pHashTable, int32_t acceleration);

/* Encoders against history, over the same 16384-byte table, whose content now
 * carries over between calls as virtual positions (pSrc[0] is srcIdx).
 * Start a stream with qorsEncodeLZ4DictHashTableInit_8u, optionally enter a
 * dictionary with qorsEncodeLZ4LoadDict_8u (its byte j is position j), then
 * encode each block with srcIdx = the bytes before it. History is either the
 * srcIdx bytes right before pSrc in the caller's buffer (pDict null, or pDict
 * + dictSize == pSrc with srcIdx == dictSize) or a separate pDict of dictSize
 * bytes standing right before pSrc. The table is adjusted first, whatever the
 * other checks say; a negative srcIdx is qorStatusBadArg. Blocks decode with
 * qorsDecodeLZ4Dict_8u given the same history. */
QORZP_API QorStatus qorsEncodeLZ4DictHashTableInit_8u(uint8_t* pHashTable, int32_t srcLen);
QORZP_API QorStatus qorsEncodeLZ4LoadDict_8u(uint8_t* pHashTable, const uint8_t* pDict, int32_t dictSize);
/* Unbounded output (srcLen + srcLen / 255 + 16 bytes suffice); *pDstLen out. */
QORZP_API QorStatus qorsEncodeLZ4Dict_8u(const uint8_t* pSrc, int32_t srcIdx, int32_t srcLen, uint8_t* pDst,
                                         int32_t* pDstLen, uint8_t* pHashTable, const uint8_t* pDict,
                                         int32_t dictSize);
/* Bounded, as qorsEncodeLZ4Safe_8u: *pSrcLen and *pDstLen in and out,
 * qorStatusDstFull when only a prefix of the input fitted. */
QORZP_API QorStatus qorsEncodeLZ4DictSafe_8u(const uint8_t* pSrc, int32_t srcIdx, int32_t* pSrcLen, uint8_t* pDst,
                                             int32_t* pDstLen, uint8_t* pHashTable, const uint8_t* pDict,
                                             int32_t dictSize);


/* LZ4 high-compression encoders. The hash table (131072 bytes) and chain table
 * (262144 bytes) persist across the blocks of one stream; pHcTables points to a
 * pair of pointers, the hash table first, then the chain table. srcIdx is the
 * virtual position of pSrc[0] in the stream. level 1..9 (0 means 9) sets the
 * search depth, 2^(level - 1) chain entries. *pSrcLen and *pDstLen carry the
 * source length and the capacity in, and the input encoded and bytes written out.
 * Returns qorStatusOk, qorStatusDstFull (no room for the final literal run) or
 * qorStatusBlockCut (block cut back to its last complete sequence). */
QORZP_API QorStatus qorsEncodeLZ4HCHashTableGetSize_8u(int32_t* pHashSize, int32_t* pChainSize);
QORZP_API QorStatus qorsEncodeLZ4HCHashTableInit_8u(uint8_t** pHcTables);
QORZP_API QorStatus qorsEncodeLZ4HC_8u(const uint8_t* pSrc, int32_t srcIdx, int32_t* pSrcLen, uint8_t* pDst,
                                       int32_t* pDstLen, uint8_t** pHcTables, const uint8_t* pDict,
                                       int32_t dictSize, int32_t level);
QORZP_API QorStatus qorsEncodeLZ4HCDictLimit_8u(const uint8_t* pSrc, int32_t srcIdx, int32_t* pSrcLen,
                                                uint8_t* pDst, int32_t* pDstLen, uint8_t** pHcTables,
                                                const uint8_t* pDict, int32_t dictSize, int32_t level,
                                                int32_t dictLimit);

/* ------------------------------------------------------------------------ */
/* LZO                                                                       */
/* ------------------------------------------------------------------------ */

/* LZO1X streams: a sequence of literal runs and matches ending with the
 * three-byte end-of-stream instruction 0x11 0x00 0x00.
 *
 * Encoder state: an opaque caller-allocated record of the size that
 * qorsEncodeLZOGetSize reports (131104 bytes for every method), aligned to 8
 * bytes (as malloc returns). Methods 0 and 1 select the tabulation-hash finder,
 * whose table of source pointers is kept between calls and checked against each
 * call's input; method 2 selects the chunked multiplicative-hash finder, which
 * clears its table for every 49152-byte chunk. */
typedef struct QorLzoState QorLzoState;

/* Writes the record size to *pSize (0 with qorStatusBadArg for a method above
 * 2). maxSrcLen is accepted and ignored. */
QORZP_API QorStatus qorsEncodeLZOGetSize(uint32_t method, uint32_t maxSrcLen, uint32_t* pSize);

/* Stores the method in the record; nothing else of it is touched. */
QORZP_API QorStatus qorsEncodeLZOInit_8u(uint32_t method, uint32_t maxSrcLen, QorLzoState* pLzoState);

/* Compresses pSrc[0, srcLen) into one complete stream. *pDstLen is the output
 * capacity on entry and the bytes written on return. qorStatusDstFull when the
 * stream does not fit (the bytes written are then not a usable stream); a
 * capacity of at least the stream's size always succeeds. srcLen 0 writes
 * nothing and succeeds. */
QORZP_API QorStatus qorsEncodeLZO_8u(const uint8_t* pSrc, uint32_t srcLen, uint8_t* pDst, uint32_t* pDstLen,
                                     QorLzoState* pLzoState);

/* Decodes a stream (several streams back to back append to the output) or the
 * multi-part container (0x55, n, n ^ 0x55, total length, n - 1 part sizes, the
 * parts) into pDst. The safe decoder takes the capacity in *pDstLen, checks every
 * read, write and back-reference and reports qorStatusBadLzoStream for malformed
 * input or too little room. The fast decoder only writes *pDstLen: the caller
 * guarantees room for the whole result; it still never reads outside the source
 * or before pDst, and reports qorStatusBadLzoStream when the source ends early or
 * a match reaches before pDst. Container parts are checked by both. */
QORZP_API QorStatus qorsDecodeLZOSafe_8u(const uint8_t* pSrc, uint32_t srcLen, uint8_t* pDst, uint32_t* pDstLen);
QORZP_API QorStatus qorsDecodeLZO_8u(const uint8_t* pSrc, uint32_t srcLen, uint8_t* pDst, uint32_t* pDstLen);


/* ------------------------------------------------------------------------ */
/* LZSS                                                                      */
/* ------------------------------------------------------------------------ */

/* A streaming LZSS coder with a 32 KiB window in the library's own bit format:
 * tokens are written most significant bit first into consecutive bytes, with no
 * byte alignment, no header and no end marker; the flush pads the last byte with
 * 0 bits.
 *   literal: a 1 bit, then the byte (9 bits)
 *   match:   a 0 bit, the distance (15 bits, 1..32767), the length minus 3
 *            (8 bits, lengths 3..258) (24 bits)
 * The decoder turns every bit pattern into output: a distance of 0 gives zero
 * bytes, and a match reaching before the start of the stream reads zero bytes
 * there (the window starts cleared), so no input reads anything outside the
 * caller's buffers and the record.
 *
 * Both records are opaque, caller-allocated, of the size qorsLZSSGetSize_8u
 * reports (QOR_LZSS_STATE_SIZE), aligned to 8 bytes (as malloc returns), and
 * filled by their Init function. Streaming arguments advance: *ppSrc and *ppDst
 * move on by what was consumed and produced, *pSrcLen and *pDstLen shrink by the
 * same. A negative *pSrcLen or *pDstLen is qorStatusBadSize. */
#define QOR_LZSS_STATE_SIZE 327744
typedef struct QorLzssEncodeState QorLzssEncodeState;
typedef struct QorLzssDecodeState QorLzssDecodeState;

/* Writes QOR_LZSS_STATE_SIZE, the size of either record. */
QORZP_API QorStatus qorsLZSSGetSize_8u(int32_t* pSize);

/* Starts a stream: empty history and hash chains, no pending bits. */
QORZP_API QorStatus qorsEncodeLZSSInit_8u(QorLzssEncodeState* pLzssState);

/* Encodes the source, continuing the record's stream (matches may reach into
 * earlier calls' input). Each call codes the last two bytes of its input as
 * literals. qorStatusDstFull at once for 0 output space; qorStatusOk at once for
 * an empty source. Otherwise qorStatusOk when the whole source was consumed, or
 * qorStatusDstFull when the output space reached zero: the source is consumed up
 * to the last token coded, whose unwritten bits stay pending; call again with
 * more space and the rest of the source. */
QORZP_API QorStatus qorsEncodeLZSS_8u(const uint8_t** ppSrc, int32_t* pSrcLen, uint8_t** ppDst, int32_t* pDstLen,
                                      QorLzssEncodeState* pLzssState);

/* Writes the pending bits as whole bytes, the last padded with 0 bits.
 * qorStatusBadSize for less than 1 byte of space; qorStatusOk when nothing is
 * pending; qorStatusDstFull when the space reached zero (call again with more
 * for any bits still pending). */
QORZP_API QorStatus qorsEncodeLZSSFlush_8u(uint8_t** ppDst, int32_t* pDstLen, QorLzssEncodeState* pLzssState);

/* Starts a stream: cleared window, no pending bits or match. */
QORZP_API QorStatus qorsDecodeLZSSInit_8u(QorLzssDecodeState* pLzssState);

/* Decodes tokens until the source holds no complete token (qorStatusOk; the
 * bits of a partial token stay in the record) or the output is full
 * (qorStatusDstFull; a match cut short stays pending). qorStatusBadSize for less
 * than 1 byte of output space. */
QORZP_API QorStatus qorsDecodeLZSS_8u(const uint8_t** ppSrc, int32_t* pSrcLen, uint8_t** ppDst, int32_t* pDstLen,
                                      QorLzssDecodeState* pLzssState);


/* ------------------------------------------------------------------------ */
/* ZFP                                                                       */
/* ------------------------------------------------------------------------ */

/* ZFP coding of 4x4x4 blocks of 32-bit floats into one bit stream held in a
 * caller buffer. A QorZfpState binds the buffer at initialisation, keeps the four
 * coding parameters and carries the bit position from block to block. The
 * stream is a sequence of little-endian 64-bit words filled from bit 0; blocks
 * follow one another with no alignment. The decode-side setup functions are the
 * same operations as the encode side under their own names. */

/* The identifier word an initialised ZFP state carries. */
#define QOR_ZFP_STATE_IDENTIFIER 0x4B617398u
/* Size in bytes of QorZfpState, as the state-size queries report it. */
#define QOR_ZFP_STATE_SIZE 576

typedef struct QorZfpState {
    uint32_t identifier;   /* QOR_ZFP_STATE_IDENTIFIER once initialised */
    int32_t minBits;       /* least bits per block (zero padding); default 0 */
    int32_t maxBits;       /* most bits per block; default 4171 */
    int32_t maxPrec;       /* most bit planes coded; default 64 */
    int32_t minExp;        /* lowest bit-plane exponent coded; default -10740 (none) */
    int32_t bitCount;      /* bits held in bitBuffer */
    uint64_t bitBuffer;    /* the current partial stream word */
    uint8_t* cursor;       /* next stream word to store (encoder) or load (decoder) */
    uint8_t* streamBegin;  /* start of the bound stream buffer */
    uint8_t* streamEnd;    /* one past its end */
    float blockValues[64]; /* work copy of the block being coded */
    int32_t blockInts[64]; /* work area for the block's integer coefficients */
    uint8_t reserved[8];
} QorZfpState;

/* Write QOR_ZFP_STATE_SIZE (576) to *pSize. */
QORZP_API QorStatus qorsEncodeZfpGetStateSize_32f(uint32_t* pSize);
QORZP_API QorStatus qorsDecodeZfpGetStateSize_32f(uint32_t* pSize);

/* Bind pStream[0, streamLen) to the state and restore the defaults
 * (0, 4171, 64, -10740). streamLen < 1 (or 0 for the Long forms): qorStatusBadSize. */
QORZP_API QorStatus qorsEncodeZfpInit_32f(uint8_t* pStream, int32_t streamLen, QorZfpState* pZfpState);
QORZP_API QorStatus qorsEncodeZfpInitLong_32f(uint8_t* pStream, uint64_t streamLen, QorZfpState* pZfpState);
QORZP_API QorStatus qorsDecodeZfpInit_32f(const uint8_t* pStream, int32_t streamLen, QorZfpState* pZfpState);
QORZP_API QorStatus qorsDecodeZfpInitLong_32f(const uint8_t* pStream, uint64_t streamLen, QorZfpState* pZfpState);

/* Store the four coding parameters unchanged; keeping them in a range the
 * coders support (minBits <= maxBits, maxPrec <= 64) is the caller's part. The
 * three counts are unsigned: 0xFFFFFFFF in maxBits or maxPrec sets no limit. */
QORZP_API QorStatus qorsEncodeZfpSet_32f(uint32_t minBits, uint32_t maxBits, uint32_t maxPrec, int32_t minExp,
                                         QorZfpState* pZfpState);
QORZP_API QorStatus qorsDecodeZfpSet_32f(uint32_t minBits, uint32_t maxBits, uint32_t maxPrec, int32_t minExp,
                                         QorZfpState* pZfpState);

/* Fixed accuracy: minExp = floor(log2(tolerance)) (the unbiased exponent of the
 * double) for tolerance > 0, else -10740. The other parameters are kept. */
QORZP_API QorStatus qorsEncodeZfpSetAccuracy_32f(double tolerance, QorZfpState* pZfpState);
QORZP_API QorStatus qorsDecodeZfpSetAccuracy_32f(double tolerance, QorZfpState* pZfpState);

/* Code one 4x4x4 block: element (x, y, z) is the float at byte address
 * p + 4x + y*step + z*planeStep (steps may be negative). qorStatusStreamEnd when
 * the bound buffer runs out; the stream is then unusable after its last whole word.
 * Non-finite inputs are coded as finite values: NaN as 0, +-infinity as +-FLT_MAX. */
QORZP_API QorStatus qorsEncodeZfp444_32f(const float* pSrc, int32_t srcStep, int32_t srcPlaneStep,
                                         QorZfpState* pZfpState);
QORZP_API QorStatus qorsDecodeZfp444_32f(QorZfpState* pZfpState, float* pDst, int32_t dstStep,
                                         int32_t dstPlaneStep);

/* Store the partial stream word (a whole word when 8 bytes remain, else one byte
 * per started group of 8 bits). */
QORZP_API QorStatus qorsEncodeZfpFlush_32f(QorZfpState* pZfpState);

/* Bits written so far, the partial word included. */
QORZP_API QorStatus qorsEncodeZfpGetCompressedBitSize_32f(const QorZfpState* pZfpState, uint64_t* pBits);
/* Bytes stored (encoder) or loaded (decoder) so far; the 32-bit forms truncate. */
QORZP_API QorStatus qorsEncodeZfpGetCompressedSizeLong_32f(const QorZfpState* pZfpState, uint64_t* pSize);
QORZP_API QorStatus qorsEncodeZfpGetCompressedSize_32f(const QorZfpState* pZfpState, uint32_t* pSize);
QORZP_API QorStatus qorsDecodeZfpGetDecompressedSizeLong_32f(const QorZfpState* pZfpState, uint64_t* pSize);
QORZP_API QorStatus qorsDecodeZfpGetDecompressedSize_32f(const QorZfpState* pZfpState, uint32_t* pSize);


#ifdef __cplusplus
}
#endif

#endif /* QORZP_H */
