// Internal interface of the LZ4 block decoder, shared by the exports and the
// white-box tests that hold the fast decoder against the rule-by-rule one.
#pragma once

#include <cstdint>

#include "qorzp.h"

namespace qorzp::lz4 {

// Where the matches of a block may reach besides the bytes decoded so far.
enum class History {
    None,      // nothing before the output start
    InPlace,   // the dictSize bytes right before the output start, in the same buffer
    Separate,  // a dictionary in its own buffer standing for the dictSize bytes before the output start
};

struct DecodeResult {
    QorStatus status;
    int32_t consumed;  // input bytes read (meaningful for Ok and the warnings)
    int32_t produced;  // output bytes decoded from the output start
};

// Decodes one block from src[0..srcLen) to out[0..capacity). With fast set it
// runs the wide-copy decoder, otherwise the plain loop that applies every rule
// one byte at a time; both give the same statuses, counts and decoded bytes.
DecodeResult decodeBlock(History history, bool fast, const uint8_t* src, int32_t srcLen, uint8_t* out,
                         int32_t capacity, const uint8_t* dict, int32_t dictSize);

}  // namespace qorzp::lz4
