// LZWDecode: variable-width codes, first bit highest. Codes 0 to 255 stand
// for themselves, 256 clears the table, 257 ends the data, and every code
// after the first since a clear adds the previous string plus the first
// byte of the current one. The width grows from 9 to 12 bits as the table
// fills, one code early when early_change is 1 (the default writers use).
//
// Every string in the table was written to the output already, so an entry
// is only where it lies there and how long it is: a string is one copy from
// the output's own earlier bytes, and the table needs no byte storage.
//
// A code the table does not hold yet ends the data, as does the end of the
// input without the end code: readers show what decoded before either. A
// full table without a clear is where readers part: some stop, some go on
// without new entries. Going on shows the most of the data, so this decoder
// does.
#include <cstring>

#include "filter/filter.h"

namespace quarlen {

namespace {

constexpr unsigned CLEAR = 256, END = 257, FIRST_FREE = 258, TABLE_SIZE = 4096;

struct lzw_table {
    uint32_t off[TABLE_SIZE]; // where the string of a code starts in the output
    uint16_t len[TABLE_SIZE];
    unsigned next;            // the code the next entry gets
};

struct code_in {
    const unsigned char *next;
    const unsigned char *end;
    uint32_t buf;   // the low `count` bits are unread input, first bit highest
    unsigned count;
};

// The next code of `width` bits, or -1 when the input ends inside it.
int read_code(code_in *in, unsigned width)
{
    while (in->count < width) {
        if (in->next == in->end)
            return -1;
        in->buf = (in->buf << 8 | *in->next++) & 0xfffff;
        in->count += 8;
    }
    in->count -= width;
    return (int)((in->buf >> in->count) & ((1u << width) - 1));
}

unsigned code_width(unsigned next, int early_change)
{
    unsigned top = next + (unsigned)early_change;
    return top < 512 ? 9 : top < 1024 ? 10 : top < 2048 ? 11 : 12;
}

} // namespace

int lzw_decode(const unsigned char *in, int64_t in_len, int early_change, unsigned char *out,
               int64_t out_cap, int64_t *out_len)
{
    *out_len = 0;
    if (in_len < 0 || out_cap < 0 || out_cap > FILTER_MAX_OUTPUT)
        return -1;
    early_change = early_change != 0;
    lzw_table t;
    t.next = FIRST_FREE;
    code_in cin{in, in + in_len, 0, 0};
    int64_t n = 0;
    int64_t prev_off = 0, prev_len = 0; // the last string written; 0 after a clear
    for (;;) {
        int code = read_code(&cin, code_width(t.next, early_change));
        if (code < 0 || code == (int)END)
            break;
        if (code == (int)CLEAR) {
            t.next = FIRST_FREE;
            prev_len = 0;
            continue;
        }
        int64_t len;
        if (code < 256) {
            len = 1;
            if (n == out_cap)
                return -1;
            out[n] = (unsigned char)code;
        } else if ((unsigned)code < t.next) {
            len = t.len[code];
            if (len > out_cap - n)
                return -1;
            memcpy(out + n, out + t.off[code], (size_t)len);
        } else if ((unsigned)code == t.next && prev_len > 0) {
            // The entry being defined: the previous string plus its own
            // first byte, which the copy has just written.
            len = prev_len + 1;
            if (len > out_cap - n)
                return -1;
            memcpy(out + n, out + prev_off, (size_t)prev_len);
            out[n + prev_len] = out[n];
        } else {
            break;
        }
        // The previous string plus this one's first byte lies in the output
        // just where the previous string starts.
        if (prev_len > 0 && t.next < TABLE_SIZE) {
            t.off[t.next] = (uint32_t)prev_off;
            t.len[t.next] = (uint16_t)(prev_len + 1);
            t.next++;
        }
        prev_off = n;
        prev_len = len;
        n += len;
    }
    *out_len = n;
    return 0;
}

} // namespace quarlen
