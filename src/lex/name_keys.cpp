// Which of a few names (a slash, a key, the name boundary) a text holds,
// with the keys worked out once for many texts.
#include <cstring>

#include "lex/lex.h"

namespace quarlen {

name_keys name_keys_of(const char *const *keys, int count)
{
    name_keys k;
    memset(&k, 0, sizeof k);
    k.keys = keys;
    k.count = count > 32 ? 32 : count;
    k.few = true;
    for (int i = 0; i < k.count; i++) {
        k.key_len[i] = strlen(keys[i]);
        unsigned char f = (unsigned char)keys[i][0];
        if (k.key_len[i] == 0)
            k.few = false; // an empty key: every slash counts
        if (!k.first[f] && k.nfirsts < 8)
            k.firsts[k.nfirsts++] = (char)f;
        else if (!k.first[f])
            k.few = false;
        k.first[f] |= 1u << i;
    }
    if (k.nfirsts == 0)
        k.few = false;
    return k;
}

uint32_t names_in(const name_keys *k, span t)
{
    const char *text = t.p;
    int64_t len = t.n;
    uint32_t all = k->count >= 32 ? 0xffffffffu : (1u << k->count) - 1;
    uint32_t found = 0;
    int64_t p = 0;
    while (found != all && p < len) {
        int64_t slash;
        if (k->few) {
            slash = find_pair_of(t, p, '/', k->firsts, k->nfirsts);
        } else {
            const void *hit = memchr(text + p, '/', (size_t)(len - p));
            slash = hit ? (const char *)hit - text : -1;
        }
        if (slash < 0)
            break;
        const char *name = text + slash + 1;
        size_t room = (size_t)(len - slash - 1);
        p = slash + 1;
        if (room == 0)
            break;
        for (uint32_t m = k->first[(unsigned char)name[0]] & ~found; m; m &= m - 1) {
            int i = __builtin_ctz(m);
            size_t n = k->key_len[i];
            if (n > room || memcmp(name, k->keys[i], n) != 0)
                continue;
            // The name boundary: the key ends the range or is followed by a
            // byte that cannot continue a name.
            if (n == room || !is_name_char((unsigned char)name[n]))
                found |= 1u << i;
        }
    }
    return found;
}

uint32_t names_in_range(span t, const char *const *keys, int count)
{
    name_keys k = name_keys_of(keys, count);
    return names_in(&k, t);
}

} // namespace quarlen
