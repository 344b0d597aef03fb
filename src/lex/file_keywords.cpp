// One pass over the file for the keyword and name lists of the loader.
// Each wanted word is recognised by a pair of its bytes that is rare in
// text and in binary data alike: "bj" ends obj and endobj, "ds" stands
// inside endstream, and "/E" opens /Encrypt. The three pairs start with
// different bytes, so an offset matches at most one of them; sixteen
// offsets (thirty-two where the processor can) are tested at a time and
// only the matches are looked at closely.
#include <cstring>
#include <immintrin.h>

#include "base/base.h"
#include "lex/lex.h"
#include "lex/kwlist.h"
#include "lex/lex_testing.h"

namespace quarlen {

namespace {

// A list that cannot grow is dropped whole: its users search instead.
void add(keyword_census *c, int which, int64_t value)
{
    if (c->ok[which] && !c->found[which].push(value)) {
        c->ok[which] = false;
        c->found[which].release();
    }
}

bool bounded_before(const unsigned char *u, int64_t i) { return i == 0 || !is_alnum(u[i - 1]); }

// Looks at the pair that matched at i.
void examine(keyword_census *c, int64_t i)
{
    const unsigned char *u = (const unsigned char *)c->data;
    int64_t size = c->size;
    if (u[i] == 'b') {
        // "obj" or "endobj" ending at i + 1, with the boundary after it.
        int64_t o = i - 1;
        if (o < 0 || u[o] != 'o' || (i + 2 < size && is_alnum(u[i + 2])))
            return;
        if (bounded_before(u, o))
            add(c, 0, o);
        else if (o >= 3 && memcmp(u + o - 3, "end", 3) == 0 && bounded_before(u, o - 3))
            add(c, 1, o - 3);
    } else if (u[i] == 'd') {
        constexpr key endstream = "endstream";
        int64_t e = i - 2; // "en" comes first
        int64_t after = past_kw(e, endstream);
        if (e >= 0 && size - e >= endstream.n && memcmp(u + e, endstream.p, endstream.n) == 0 &&
            bounded_before(u, e) && (after == size || !is_alnum(u[after])))
            add(c, 2, e);
    } else {
        // The name ends at the end of the file or before a byte that
        // cannot continue it.
        constexpr key encrypt = "Encrypt";
        int64_t after = past_name(i, encrypt);
        if (size >= after && memcmp(u + i + 1, encrypt.p, encrypt.n) == 0 &&
            (after == size || !is_name_char(u[after])))
            add(c, 3, i);
    }
}

// The first byte of every pair in x and the second in y, as a mask of the
// offsets that start one of the three pairs.
__attribute__((target("avx2"))) unsigned pairs_at32(__m256i x, __m256i y)
{
    const __m256i b = _mm256_set1_epi8('b'), j = _mm256_set1_epi8('j');
    const __m256i d = _mm256_set1_epi8('d'), s = _mm256_set1_epi8('s');
    const __m256i sl = _mm256_set1_epi8('/'), E = _mm256_set1_epi8('E');
    __m256i hit = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(_mm256_cmpeq_epi8(x, b), _mm256_cmpeq_epi8(y, j)),
                        _mm256_and_si256(_mm256_cmpeq_epi8(x, d), _mm256_cmpeq_epi8(y, s))),
        _mm256_and_si256(_mm256_cmpeq_epi8(x, sl), _mm256_cmpeq_epi8(y, E)));
    return (unsigned)_mm256_movemask_epi8(hit);
}

// Thirty-two offsets at a time where the processor has the instructions
// for it; returns where it stopped, with fewer than 32 offsets left.
__attribute__((target("avx2"))) int64_t walk32(keyword_census *c, int64_t i, int64_t last)
{
    const char *data = c->data;
    for (; i + 32 <= last + 1; i += 32) {
        __m256i x = _mm256_loadu_si256((const __m256i *)(data + i));
        __m256i y = _mm256_loadu_si256((const __m256i *)(data + i + 1));
        for (unsigned m = pairs_at32(x, y); m; m &= m - 1)
            examine(c, i + __builtin_ctz(m));
    }
    return i;
}

// Whether the wide walk may run here: asked once.
bool wide_walk()
{
    static const bool wide = [] {
        __builtin_cpu_init(); // harmless when the loader already ran it
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return wide && census_wide;
}

// Looks at every pair that starts in [from, last]; the bytes up to
// last + 1 are there.
void walk(keyword_census *c, int64_t from, int64_t last)
{
    const char *data = c->data;
    const __m128i b = _mm_set1_epi8('b'), j = _mm_set1_epi8('j');
    const __m128i d = _mm_set1_epi8('d'), s = _mm_set1_epi8('s');
    const __m128i sl = _mm_set1_epi8('/'), E = _mm_set1_epi8('E');
    int64_t i = wide_walk() ? walk32(c, from, last) : from;
    for (; i + 16 <= last + 1; i += 16) {
        __m128i x = _mm_loadu_si128((const __m128i *)(data + i));
        __m128i y = _mm_loadu_si128((const __m128i *)(data + i + 1));
        __m128i hit = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi8(x, b), _mm_cmpeq_epi8(y, j)),
                         _mm_and_si128(_mm_cmpeq_epi8(x, d), _mm_cmpeq_epi8(y, s))),
            _mm_and_si128(_mm_cmpeq_epi8(x, sl), _mm_cmpeq_epi8(y, E)));
        for (unsigned m = (unsigned)_mm_movemask_epi8(hit); m; m &= m - 1)
            examine(c, i + __builtin_ctz(m));
    }
    for (; i <= last; i++) {
        char p = data[i], q = data[i + 1];
        if ((p == 'b' && q == 'j') || (p == 'd' && q == 's') || (p == '/' && q == 'E'))
            examine(c, i);
    }
}

// Hands a gathered list over. A list that could not be built has no
// positions; an empty one that was built still gets storage, as its own
// build gives it.
void finish(positions *found, bool ok, int64_t **pos, int64_t *count)
{
    *pos = ok ? found->items : nullptr;
    *count = ok ? found->count : 0;
    if (ok && !*pos)
        *pos = (int64_t *)mem_malloc_spare(sizeof(int64_t));
    *found = positions{};
}

} // namespace

bool census_wide = true;

void census_start(keyword_census *c, file_keywords *kw, span data)
{
    *kw = file_keywords{};
    kw->obj.keyword = "obj";
    kw->endobj.keyword = "endobj";
    kw->endstream.keyword = "endstream";
    memset(c, 0, sizeof *c);
    c->data = data.p;
    c->size = data.n;
    c->kw = kw;
    for (bool &ok : c->ok)
        ok = true;
}

void census_feed(keyword_census *c, int64_t avail)
{
    // A match is judged by up to nine bytes after the pair's first; until
    // the file is all there, pairs that close to its end wait.
    const int64_t reach = 10;
    int64_t last = avail >= c->size ? c->size - 2 : avail - reach;
    if (last >= c->next) {
        walk(c, c->next, last);
        c->next = last + 1;
    }
}

void census_finish(keyword_census *c)
{
    census_feed(c, c->size);
    file_keywords *kw = c->kw;
    finish(&c->found[0], c->ok[0], &kw->obj.pos, &kw->obj.count);
    finish(&c->found[1], c->ok[1], &kw->endobj.pos, &kw->endobj.count);
    finish(&c->found[2], c->ok[2], &kw->endstream.pos, &kw->endstream.count);
    finish(&c->found[3], c->ok[3], &kw->encrypt.pos, &kw->encrypt.count);
    kw->encrypt_ok = kw->encrypt.pos != nullptr;
}

void file_keywords_build(file_keywords *kw, span data)
{
    keyword_census c;
    census_start(&c, kw, data);
    census_finish(&c);
}

void file_keywords_free(file_keywords *kw)
{
    kwlist_free(&kw->obj);
    kwlist_free(&kw->endobj);
    kwlist_free(&kw->endstream);
    name_list_free(&kw->encrypt);
    kw->encrypt_ok = false;
}

} // namespace quarlen
