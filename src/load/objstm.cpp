// Object streams: every stream whose dictionary names /ObjStm is decoded
// through the filters its /Filter and /DecodeParms name, as a reader
// decodes it (data whose filters cannot be decoded here are taken as they
// stand), and the objects it holds are appended to the table as entries
// whose text points into the decoded block.
#include <cstring>

#include "base/base.h"
#include "base/owner.h"
#include "base/work.h"
#include "filter/filter.h"
#include "lex/lex.h"
#include "load/head_memo.h"
#include "load/load.h"

namespace quarlen {

namespace {

const int64_t max_raw_len = 268435456;      // 2^28: larger streams are not read
const int64_t max_retry_cap = 268435455;    // no retry once the capacity passes this
const int64_t small_first_try = 1 << 20;    // streams tried at the second capacity first
const int64_t max_objects = 100000;         // most objects one stream may declare
const int64_t max_object_len = 1048576;     // 2^20: longest object text taken
// Decoded data kept for one document is bounded, so that a file of small
// streams that inflate a thousandfold cannot exhaust memory: a fixed
// allowance plus eight times the file size.
const int64_t decoded_allowance = 512LL << 20;
// The decoding one load may do, in bytes the filters write: kept data,
// retries that ran out of room and attempts that fail for good alike, every
// stage of a chain counted. An attempt is refused beforehand when it could
// cost more than is left, so a file of small streams that expand a
// millionfold costs a constant per byte: a fixed allowance plus eight
// bytes per input byte.
const int64_t decode_work_allowance = 16LL << 20;
const int64_t decode_work_per_byte = 8;

// The first integer after a /key in the stream's head whose value is at
// least min.
int64_t key_int(span head, key k, int64_t min, head_memo *memo)
{
    return first_deciding(head, k, memo, -1, [&](span h, int64_t at, int64_t *out) {
        int64_t p = skip_ws(h, past_name_at(h, at, k));
        int64_t v = parse_int_at(h, &p);
        *out = v;
        return v >= min;
    });
}

// The last stream decoded: entries whose dictionaries share one close all
// name the same data, and a reader decodes them to the same bytes, so the
// block is decoded once and lent to each of them.
struct decoded_memo {
    const char *data; // the raw data decoded, or null
    int64_t raw_len;
    filter_chain chain;
    bool decodable;
    unsigned char *buf; // null: the decoding failed, and fails again
    int64_t len;
};

struct decode_budget {
    int64_t left; // bytes of decoded data this document may still keep
    int64_t work; // bytes the decoders may still write
    head_memo n_memo, first_memo;
    decoded_memo last;
};

// Decodes the raw data into a new arena block; returns it with *out_len, or
// null. Failed attempts give their blocks back at once.
unsigned char *decode_stream(doc *d, span data, const filter_chain *chain,
                             decode_budget *budget, int64_t *out_len)
{
    const unsigned char *raw = (const unsigned char *)data.p;
    int64_t raw_len = data.n;
    if (!chain || chain->count == 0) {
        if (raw_len > budget->left || raw_len > budget->work)
            return nullptr;
        budget->work -= raw_len;
        unsigned char *buf = (unsigned char *)arena_alloc(&d->arena, raw_len);
        if (!buf)
            return nullptr;
        memcpy(buf, raw, (size_t)raw_len);
        *out_len = raw_len;
        return buf;
    }
    // The capacities tried are raw * 8 + 64, then four times the last. A
    // stream whose data decode to n bytes gets the same outcome from every
    // capacity of at least n, so skipping a try changes no result, only
    // the work: object streams compress about tenfold, which the first
    // capacity rarely holds, so a small stream starts at the second one
    // instead of decoding twice.
    int64_t cap = raw_len * 8 + 64;
    int64_t tried = 0; // the capacities of the failed attempts
    if (cap * 4 <= small_first_try)
        cap *= 4;
    for (;; cap *= 4) {
        // A capacity beyond what the document may still keep can only end
        // in a stream we would refuse; decode into what is left instead.
        bool last = cap > max_retry_cap;
        if (cap > budget->left) {
            cap = budget->left;
            last = true;
        }
        // Each stage writes at most the capacity: an attempt the work left
        // cannot pay for is cut to what it can, and is the last.
        if (cap > budget->work / chain->count) {
            cap = budget->work / chain->count;
            last = true;
        }
        if (cap <= 0)
            return nullptr;
        unsigned char *buf = (unsigned char *)arena_alloc(&d->arena, cap);
        if (!buf)
            return nullptr;
        int64_t produced = 0;
        int r = filter_chain_run(chain, raw, raw_len, buf, cap, out_len, &produced);
        budget->work -= produced;
        work_add(work_bytes_decoded, (uint64_t)produced);
        if (r == 0) {
            // Every attempt before this one made as many bytes as it had
            // room for, since the data are longer: they are charged like
            // data kept, so that the retries of one stream cannot cost
            // more than the allowance. (An attempt that fails for good
            // may have stopped at damaged data, having made little.)
            budget->left -= tried;
            return (unsigned char *)arena_shrink_last(&d->arena, *out_len);
        }
        arena_free_last(&d->arena);
        tried += cap;
        if (last)
            return nullptr;
    }
}

void append_member(doc *d, int64_t num, const unsigned char *text, int64_t len)
{
    // Some producers begin a member with white space or a comment (such as
    // "% 387 0 obj") before its dictionary, which a reader passes over: the
    // member's text then starts at the "<<", so that it is read, and
    // written, as the dictionary it is. Other members keep their bytes.
    int64_t lead = skip_ws({(const char *)text, len}, 0);
    if (lead > 0 && lead + 1 < len && text[lead] == '<' && text[lead + 1] == '<') {
        text += lead;
        len -= lead;
    }
    obj_entry e = blank_entry();
    e.num = num;
    e.in_objstm = 1;
    e.text = (const char *)text;
    e.text_len = len;
    // A member's dictionary is walked once here rather than by every step
    // that reads it.
    if (len > 1 && text[0] == '<' && text[1] == '<') {
        int64_t end = skip_pdf_value({(const char *)text, len}, 0);
        e.dict_close = end >= 0 ? end - 2 : dict_never_closes;
    }
    d->objs.push(e);
}

// Reads the header of N pairs and appends one entry per usable object.
// Every entry appended costs a table slot, which is charged to the same
// allowance as the decoded data: a file of many streams that each declare
// a hundred thousand one-byte members would otherwise make the table many
// times larger than the file and the decoded data together.
void read_members(doc *d, const unsigned char *buf, int64_t len, int64_t n, int64_t first,
                  decode_budget *budget)
{
    mem_owner<int64_t[]> nums((int64_t *)mem_malloc(sizeof(int64_t) * (size_t)n));
    mem_owner<int64_t[]> offs((int64_t *)mem_malloc(sizeof(int64_t) * (size_t)n));
    if (!nums || !offs)
        return;
    const span text = {(const char *)buf, len};
    int64_t cur = 0;
    for (int64_t k = 0; k < n; k++) {
        nums[k] = read_int_adv(text, &cur);
        offs[k] = nums[k] < 0 ? -1 : read_int_adv(text, &cur);
        if (nums[k] < 0 || offs[k] < 0)
            return; // one bad pair spoils the whole header
    }
    int64_t body = len - first; // bytes after the header
    for (int64_t k = 0; k < n; k++) {
        int64_t off = offs[k];
        int64_t mlen = k + 1 < n ? offs[k + 1] - off : body - off;
        if (nums[k] <= 0 || mlen < 1 || mlen > max_object_len)
            continue;
        // An offset table may point past the decoded data; the object's
        // text is cut at the end of the data, or dropped when it starts there.
        if (off >= body)
            continue;
        if (mlen > body - off)
            mlen = body - off;
        if (budget->left < (int64_t)sizeof(obj_entry))
            break;
        budget->left -= (int64_t)sizeof(obj_entry);
        append_member(d, nums[k], buf + first + off, mlen);
    }
}

bool same_decoding(const decoded_memo *m, span data, bool decodable, const filter_chain *chain)
{
    if (m->data != data.p || m->raw_len != data.n || m->decodable != decodable)
        return false;
    // A chain that parsed leaves the steps past its count as they were
    // cleared, so its used steps decide: comparing those alone saves
    // reading the whole array for each of many entries that share a stream.
    return !decodable ||
           (m->chain.count == chain->count &&
            memcmp(m->chain.steps, chain->steps, sizeof(filter_step) * (size_t)chain->count) == 0);
}

void expand_one(doc *d, int32_t i, decode_budget *budget)
{
    obj_entry e = d->objs.items[i]; // copy: appends may move the table
    span data = obj_stream_data(d, &e);
    if (!data.p || data.n > max_raw_len)
        return;
    span head = obj_head(d, &e);
    // The filters come from the dictionary itself; one that never closes
    // is read as far as the stream keyword.
    span dict = obj_dict(d, &e);
    if (!dict.p)
        dict = head;
    filter_chain chain;
    memset(&chain, 0, sizeof chain);
    bool decodable = filter_chain_parse(dict.p, dict.n, &chain) == 0;
    // /N and /First decide nothing about the decoding, so a stream that
    // lacks them is passed over without decoding it.
    int64_t n = key_int(head, "N", 1, &budget->n_memo);
    int64_t first = key_int(head, "First", 0, &budget->first_memo);
    if (first < 0 || n < 1 || n > max_objects)
        return;
    int64_t len = 0;
    unsigned char *buf;
    if (budget->last.data && same_decoding(&budget->last, data, decodable, &chain)) {
        if (!budget->last.buf)
            return; // the allowance only shrinks: it fails as it did
        // Lent, but its length charged again like a block of its own, so
        // that which entries yield members is as before under the allowance.
        len = budget->last.len;
        if (len > budget->left)
            return;
        buf = budget->last.buf;
    } else {
        buf = decode_stream(d, data, decodable ? &chain : nullptr, budget, &len);
        if (!buf) {
            budget->last = {data.p, data.n, chain, decodable, nullptr, 0};
            return;
        }
        if (first > len) {
            arena_free_last(&d->arena);
            return;
        }
        budget->last = {data.p, data.n, chain, decodable, buf, len};
    }
    if (first > len)
        return;
    budget->left -= len;
    read_members(d, buf, len, n, first, budget);
}

} // namespace

bool is_objstm_container(const doc *d, const obj_entry *e, head_memo *memo)
{
    if (e->in_objstm || !e->has_stream)
        return false;
    span head = obj_head(d, e);
    if (!head.p)
        return false;
    return first_deciding(head, "ObjStm", memo, 0, [](span, int64_t, int64_t *out) {
               *out = 1;
               return true;
           }) != 0;
}

bool is_objstm_container(const doc *d, const obj_entry *e)
{
    head_memo memo = {};
    return is_objstm_container(d, e, &memo);
}

void expand_object_streams(doc *d)
{
    decode_budget budget = {};
    head_memo containers = {};
    const int64_t size = d->size > INT64_MAX / 16 ? INT64_MAX / 16 : d->size;
    budget.left = decoded_allowance + size * 8;
    budget.work = decode_work_allowance + size * decode_work_per_byte;
    // Entries appended here come from object streams and are never
    // containers, so the walk may run over them harmlessly.
    for (int32_t i = 0; i < d->objs.count; i++)
        if (is_objstm_container(d, &d->objs.items[i], &containers))
            expand_one(d, i, &budget);
}

} // namespace quarlen
