// RunLengthDecode: a length byte, then a literal run or one repeated byte;
// 128 ends the data. A literal run cut short by the end of the input gives
// the bytes there are, which is what readers show of such a stream.
#include <cstring>

#include "filter/filter.h"

namespace quarlen {

int runlength_decode(const unsigned char *in, int64_t in_len, unsigned char *out,
                     int64_t out_cap, int64_t *out_len)
{
    *out_len = 0;
    if (in_len < 0 || out_cap < 0 || out_cap > FILTER_MAX_OUTPUT)
        return -1;
    int64_t n = 0;
    int64_t i = 0;
    while (i < in_len) {
        unsigned len = in[i++];
        if (len == 128)
            break;
        if (len < 128) {
            int64_t run = len + 1;
            if (run > in_len - i)
                run = in_len - i;
            if (run > out_cap - n)
                return -1;
            memcpy(out + n, in + i, (size_t)run);
            n += run;
            i += run;
        } else {
            if (i == in_len)
                break; // the byte to repeat is missing
            int64_t run = 257 - len;
            if (run > out_cap - n)
                return -1;
            memset(out + n, in[i++], (size_t)run);
            n += run;
        }
    }
    *out_len = n;
    return 0;
}

} // namespace quarlen
