// Stream filters: the decoders a PDF reader applies to a stream's data and
// the chain that a stream dictionary's /Filter and /DecodeParms describe.
//
// Every decoder writes into a caller's buffer and never allocates, with the
// contract of inflate_decompress: 0 decoded, *out_len holding the bytes
// produced; -1 the output would not fit (or the call itself is unusable),
// *out_len 0. Data that break a format end decoding early as a success with
// what came before the fault, as readers show such streams; so for any data
// the result is the same for every capacity that holds it, and a caller may
// grow its buffer and try again on -1.
#ifndef QUARLEN_FILTER_FILTER_H
#define QUARLEN_FILTER_FILTER_H

#include <cstdint>

namespace quarlen {

// Largest capacity a decoder accepts: 1 GiB, as the Flate decoder's.
constexpr int64_t FILTER_MAX_OUTPUT = (int64_t)1 << 30;

// Most filters one stream may chain. Each stage costs a pass over at most
// the capacity, so the bound keeps a run linear in it.
constexpr int FILTER_MAX_CHAIN = 16;

// Bounds of the predictor parameters; beyond them no reader decodes the
// rows either, and a row stays below 2^30 bytes.
constexpr int32_t FILTER_MAX_COLORS = 32;
constexpr int32_t FILTER_MAX_COLUMNS = 1 << 24;

enum filter_id : uint8_t {
    FILTER_FLATE,     // FlateDecode, Fl
    FILTER_ASCIIHEX,  // ASCIIHexDecode, AHx
    FILTER_ASCII85,   // ASCII85Decode, A85
    FILTER_LZW,       // LZWDecode, LZW
    FILTER_RUNLENGTH, // RunLengthDecode, RL
};

// A filter's parameters from /DecodeParms, defaults filled in. Only Flate
// and LZW use a predictor; only LZW uses early_change.
struct filter_parms {
    int32_t predictor;    // 1 none, 2 TIFF, 10 to 15 PNG (each row names its own)
    int32_t colors;       // 1 .. FILTER_MAX_COLORS
    int32_t bits;         // bits per component: 1, 2, 4, 8 or 16
    int32_t columns;      // 1 .. FILTER_MAX_COLUMNS
    int32_t early_change; // 0 or 1
};

struct filter_step {
    filter_id id;
    filter_parms parms;
};

// The filters in the order they are applied to the raw data.
struct filter_chain {
    int count;
    filter_step steps[FILTER_MAX_CHAIN];
};

// The defaults of a filter without parameters.
filter_parms filter_default_parms();

// ---- the chain ----------------------------------------------------------

// Reads /Filter and /DecodeParms of the dictionary text dict[0 .. len) (from
// its "<<"; keys of nested dictionaries do not count, and of a repeated key
// the last one does). 0: *chain holds the filters, none at all when the
// dictionary names no filter (the data stand as they are). -1: the chain
// cannot be decoded here (a filter other than the five, a chain longer than
// FILTER_MAX_CHAIN, a value that is not a name or an array of names, an
// indirect reference, predictor parameters out of bounds); the caller takes
// the data as they stand.
int filter_chain_parse(const char *dict, int64_t len, filter_chain *chain);

// Runs the chain over in[0 .. in_len) into out[0 .. out_cap) with the
// decoders' contract. Every stage's output must fit into out_cap bytes,
// else -1. A chain of two or more stages takes one buffer of out_cap bytes
// through the allocator seam, and -1 when it cannot have it; nothing else
// is allocated. Where produced is given it receives the bytes every stage
// wrote, a stage that ran out of room counted at the whole capacity: the
// work of the run, at most count * out_cap, which a caller keeping a budget
// can bound before the run.
int filter_chain_run(const filter_chain *chain, const unsigned char *in, int64_t in_len,
                     unsigned char *out, int64_t out_cap, int64_t *out_len,
                     int64_t *produced = nullptr);

// ---- the decoders -------------------------------------------------------

// Hex digit pairs, white space between them ignored, up to '>'. An odd last
// digit counts as followed by 0. Any other byte ends the data.
int asciihex_decode(const unsigned char *in, int64_t in_len, unsigned char *out,
                    int64_t out_cap, int64_t *out_len);

// Base-85 groups of five characters '!' to 'u' (four bytes each, modulo
// 2^32), 'z' for four zero bytes between groups, white space ignored, up to
// "~>"; a last group of two to four characters gives one to three bytes. A
// byte outside the alphabet, a 'z' inside a group or a last group of one
// character ends the data (the bad group gives nothing).
int ascii85_decode(const unsigned char *in, int64_t in_len, unsigned char *out,
                   int64_t out_cap, int64_t *out_len);

// LZW codes of 9 to 12 bits, first bit highest; 256 clears the table, 257
// ends the data. early_change 1 widens the codes one code early. Once the
// table holds 4096 entries, codes go on at 12 bits and add none until a
// clear. A code not yet in the table ends the data; so does the end of the
// input.
int lzw_decode(const unsigned char *in, int64_t in_len, int early_change, unsigned char *out,
               int64_t out_cap, int64_t *out_len);

// Length byte n then data: n < 128 copies the next n + 1 bytes, n > 128
// repeats the next byte 257 - n times, 128 ends the data. A run cut short by
// the end of the input gives the bytes there are.
int runlength_decode(const unsigned char *in, int64_t in_len, unsigned char *out,
                     int64_t out_cap, int64_t *out_len);

// Undoes the predictor of p in place on data[0 .. len): the result, never
// longer, is data[0 .. return value). PNG rows lose their filter-type byte;
// a row type above 4 is taken as none; a last row cut short is decoded as
// far as it goes.
int64_t predictor_undo(const filter_parms *p, unsigned char *data, int64_t len);

} // namespace quarlen

#endif
