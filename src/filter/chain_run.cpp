// Running a chain: each stage decodes the previous stage's output. The
// stages take turns between the caller's buffer and one buffer of the same
// capacity, arranged so that the last stage writes into the caller's; the
// predictors work in place. So a run holds at most one capacity of memory
// besides the caller's, however long the chain.
#include <cassert>
#include <cstring>

#include "base/base.h"
#include "filter/filter.h"
#include "inflate/inflate.h"

namespace quarlen {

namespace {

// The other buffer of a run, given back however the run ends.
struct stage_buffer {
    unsigned char *bytes = nullptr;
    stage_buffer() = default;
    stage_buffer(const stage_buffer &) = delete;
    stage_buffer &operator=(const stage_buffer &) = delete;
    ~stage_buffer() { mem_free(bytes); }
};

bool has_predictor(const filter_step *s)
{
    return (s->id == FILTER_FLATE || s->id == FILTER_LZW) && s->parms.predictor != 1;
}

int run_step(const filter_step *s, const unsigned char *in, int64_t in_len, unsigned char *out,
             int64_t cap, int64_t *out_len)
{
    int r = -1;
    switch (s->id) {
    case FILTER_FLATE:
        r = inflate_decompress(in, in_len, out, cap, out_len);
        break;
    case FILTER_ASCIIHEX:
        r = asciihex_decode(in, in_len, out, cap, out_len);
        break;
    case FILTER_ASCII85:
        r = ascii85_decode(in, in_len, out, cap, out_len);
        break;
    case FILTER_LZW:
        r = lzw_decode(in, in_len, s->parms.early_change, out, cap, out_len);
        break;
    case FILTER_RUNLENGTH:
        r = runlength_decode(in, in_len, out, cap, out_len);
        break;
    }
    if (r == 0 && has_predictor(s))
        *out_len = predictor_undo(&s->parms, out, *out_len);
    return r;
}

} // namespace

int filter_chain_run(const filter_chain *chain, const unsigned char *in, int64_t in_len,
                     unsigned char *out, int64_t out_cap, int64_t *out_len, int64_t *produced)
{
    *out_len = 0;
    int64_t work = 0;
    struct report { // the work done, however the run ends
        int64_t *to;
        const int64_t &work;
        ~report()
        {
            if (to)
                *to = work;
        }
    } tell{produced, work};
    assert(chain->count >= 0 && chain->count <= FILTER_MAX_CHAIN);
    if (in_len < 0 || out_cap < 0 || out_cap > FILTER_MAX_OUTPUT)
        return -1;
    if (chain->count == 0) {
        if (in_len > out_cap)
            return -1;
        if (in_len > 0)
            memcpy(out, in, (size_t)in_len);
        *out_len = in_len;
        work = in_len;
        return 0;
    }
    stage_buffer other;
    if (chain->count > 1) {
        other.bytes = (unsigned char *)mem_malloc(out_cap > 0 ? (size_t)out_cap : 1);
        if (!other.bytes)
            return -1;
    }
    const unsigned char *src = in;
    int64_t src_len = in_len;
    for (int i = 0; i < chain->count; ++i) {
        // Stage i writes where an even number of stages remain after it.
        unsigned char *dst = (chain->count - 1 - i) % 2 == 0 ? out : other.bytes;
        int64_t n;
        if (run_step(&chain->steps[i], src, src_len, dst, out_cap, &n) != 0) {
            // Out of room, it filled the buffer first; a Flate header that
            // allows no decoding wrote nothing.
            bool wrote = chain->steps[i].id != FILTER_FLATE || inflate_header_usable(src, src_len);
            work += wrote ? out_cap : 0;
            return -1;
        }
        work += n;
        src = dst;
        src_len = n;
    }
    *out_len = src_len;
    return 0;
}

} // namespace quarlen
