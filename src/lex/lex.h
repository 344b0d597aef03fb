// The PDF lexical toolkit: byte classes, keyword and name searches, value
// skipping, dictionary texts, integers read and written in decimal,
// reference arrays and dictionary text edits. Every search works on a span
// (base.h), reads only inside it and needs no terminator in it; keys and
// keywords are `key`s, made from literals. Positions are signed 64-bit
// offsets into the span; -1 means "not found". Nothing here knows of
// documents or objects.
#ifndef QUARLEN_LEX_LEX_H
#define QUARLEN_LEX_LEX_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/base.h"

namespace quarlen {

// ---- byte classes -------------------------------------------------------
//
// Fixed tables over the 256 byte values, never the host's locale: a process
// that sets one must get the same answers as one that does not. Each class
// keeps the members of the rule it is named after; no byte at or above 0x80
// belongs to any.

enum : uint16_t {
    bc_pdf_ws = 1 << 0,   // NUL TAB LF FF CR SPACE
    bc_value_ws = 1 << 1, // NUL TAB LF CR SPACE (no FF)
    bc_edit_ws = 1 << 2,  // TAB LF CR SPACE (no NUL, no FF)
    bc_c_space = 1 << 3,  // TAB LF VT FF CR SPACE (no NUL)
    bc_blank = 1 << 4,    // TAB SPACE
    bc_digit = 1 << 5,    // 0-9
    bc_alpha = 1 << 6,    // A-Z a-z
    bc_name_extra = 1 << 7, // + - _
    bc_delimiter = 1 << 8,  // ( ) < > [ ] { } / %
    bc_hex = 1 << 9,        // 0-9 A-F a-f
};

struct byte_table {
    uint16_t bits[256];
};

// Adds the class b to each byte of a literal (an embedded NUL included, the
// terminating one not).
template <size_t N> constexpr void byte_table_add(byte_table &t, const char (&members)[N], uint16_t b)
{
    for (size_t i = 0; i + 1 < N; i++) {
        unsigned char c = (unsigned char)members[i];
        t.bits[c] = (uint16_t)(t.bits[c] | b);
    }
}

constexpr byte_table make_byte_table()
{
    byte_table t{};
    byte_table_add(t, "\0\t\n\f\r ", bc_pdf_ws);
    byte_table_add(t, "\0\t\n\r ", bc_value_ws);
    byte_table_add(t, "\t\n\r ", bc_edit_ws);
    byte_table_add(t, "\t\n\v\f\r ", bc_c_space);
    byte_table_add(t, "\t ", bc_blank);
    byte_table_add(t, "0123456789", bc_digit);
    byte_table_add(t, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", bc_alpha);
    byte_table_add(t, "+-_", bc_name_extra);
    byte_table_add(t, "()<>[]{}/%", bc_delimiter);
    byte_table_add(t, "0123456789ABCDEFabcdef", bc_hex);
    return t;
}

inline constexpr byte_table byte_classes = make_byte_table();

inline bool byte_is(unsigned char c, uint16_t classes) { return (byte_classes.bits[c] & classes) != 0; }

// PDF white space: NUL, TAB, LF, FF, CR, SPACE. Between tokens everywhere
// unless a rule below names another set.
inline bool is_pdf_ws(unsigned char c) { return byte_is(c, bc_pdf_ws); }
// Value white space: as PDF white space but without FF; before a value and
// between the parts of a reference when a value is skipped.
inline bool is_value_ws(unsigned char c) { return byte_is(c, bc_value_ws); }
// Editing white space: TAB, LF, CR, SPACE; between a key and its value when
// an entry is removed.
inline bool is_edit_ws(unsigned char c) { return byte_is(c, bc_edit_ws); }
// The "space" class of the C locale: TAB, LF, VT, FF, CR, SPACE, but not
// NUL; the backward read of object headers and the bytes after stream data.
inline bool is_c_space(unsigned char c) { return byte_is(c, bc_c_space); }
// SPACE or TAB: the blanks before a stream's line end, and the one byte that
// goes with a removed entry.
inline bool is_blank(unsigned char c) { return byte_is(c, bc_blank); }
inline bool is_digit(unsigned char c) { return byte_is(c, bc_digit); }
// ASCII letters only, and letters or digits: the keyword boundary, bare
// keywords.
inline bool is_alpha(unsigned char c) { return byte_is(c, bc_alpha); }
inline bool is_alnum(unsigned char c) { return byte_is(c, bc_alpha | bc_digit); }
// A byte that may continue a name: alphanumeric, '+', '-' or '_'.
inline bool is_name_char(unsigned char c) { return byte_is(c, bc_alpha | bc_digit | bc_name_extra); }
// The ten delimiters: each ends a name, a number or a keyword.
inline bool is_delimiter(unsigned char c) { return byte_is(c, bc_delimiter); }
// A byte that is neither PDF white space nor a delimiter: two of them side
// by side read as one token, so a cut between them must leave a SPACE.
inline bool is_regular(unsigned char c) { return !byte_is(c, bc_pdf_ws | bc_delimiter); }
// The value of a hex digit (a name's #xx, a hex string), or -1.
inline int hex_value(unsigned char c)
{
    if (!byte_is(c, bc_hex))
        return -1;
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// ---- keys -----------------------------------------------------------------

// A keyword or a name's key (without its slash) with its length. Made from a
// string literal, whose length is counted at compile time, so that no length
// is ever typed beside a key; keys known only at run time (tests, fuzzers)
// give theirs explicitly.
struct key {
    const char *p;
    int64_t n;
    template <size_t N> consteval key(const char (&lit)[N]) : p(lit), n((int64_t)N - 1) {}
    constexpr key(const char *bytes, int64_t len) : p(bytes), n(len) {}
    constexpr key() : p(""), n(0) {} // the empty key, which names nothing
};

// The offset just past the name /k whose slash is at slash, and just past
// the keyword kw that starts at at.
constexpr int64_t past_name(int64_t slash, key k) { return slash + 1 + k.n; }
constexpr int64_t past_kw(int64_t at, key kw) { return at + kw.n; }

// ---- keyword and name search ----------------------------------------------
//
// Each search takes its range as a span and a start offset in it (a negative
// start counts as 0); it reads only t.p[0 .. t.n). A search that must stop
// before the end of a text is given the shorter span (span_first).

// The first offset at or after pos that is neither PDF white space nor in a
// comment, or t.n. A reader takes a comment for white space wherever white
// space may stand between tokens, so every skip between tokens steps over
// them too.
int64_t skip_ws(span t, int64_t pos);
// Past the comment whose "%" is at pos: the CR or LF that ends its line
// (itself white space), or t.n when the line runs to the end.
int64_t comment_end(span t, int64_t pos);
// The first i >= from with t[i] == a and t[i + 1] == b, both inside t, or
// -1. In binary data a single byte matches every 256 bytes and a pair every
// 65536, so searching for a keyword's or a name's first two bytes at once
// leaves far fewer candidates to test.
int64_t find_pair(span t, int64_t from, char a, char b);
// The first offset in [p, t.n) holding a, b or c, or t.n (p when p >= t.n).
// The value walks step over the bytes between their tokens this way,
// sixteen at a time.
int64_t find_any3(span t, int64_t p, char a, char b, char c);
// The same with four bytes: the walks that must also stop at a comment's "%".
int64_t find_any4(span t, int64_t p, char a, char b, char c, char d);
// The first i >= from with t[i] == a and t[i + 1] one of the n (1 to 8)
// bytes of set, both inside t, or -1. A search for any of several names
// finds only the slashes that begin like one of them.
int64_t find_pair_of(span t, int64_t from, char a, const char *set, int n);
// True when the keyword stands at pos with the keyword boundary (the bytes on
// both sides are not alphanumeric; the edges of t count as boundaries).
bool kw_at(span t, int64_t pos, key keyword);
// The first such keyword at or after start, or -1.
int64_t find_kw(span t, int64_t start, key keyword);
// The slash of the first name /k at or after start with the name boundary
// (the key ends t or is followed by a byte that cannot continue a name; the
// byte before the slash is never looked at), or -1.
int64_t find_name(span t, int64_t start, key k);
// ---- names as a reader decodes them ---------------------------------------
//
// In a name, "#" and two hex digits stand for the byte they spell, so
// /Open#41ction is /OpenAction to a reader. The searches above compare
// names so decoded; the boundary rule applies to the decoded byte after the
// key, and case still counts. A text without any "#" is searched byte for
// byte as before, so that only texts that use escapes pay for them.

// 1 when the name whose slash is at slash is the key k, decoded, with the
// name boundary after it.
bool name_is(span t, int64_t slash, key k);
// Just past the bytes that spell k in the name at slash, escapes included
// (past_name when the name is written plainly), or -1 when name_is fails.
int64_t past_name_at(span t, int64_t slash, key k);
// Rewrites, in place, the escapes of a NUL-terminated dictionary text that
// stand for a name character (a letter, a digit, '+', '-' or '_') as that
// byte, outside literal strings, so that its names read plainly; any other
// escape stays. Returns the new length.
int64_t decode_name_escapes(char *text, int64_t len);

// The first /Type at or after start that lies neither in a nested
// dictionary nor in a string or a comment, or -1.
int64_t find_name_top(span t, int64_t start);
// The ">>" that balances the "<<" at or after start, or -1; a literal
// string must end with a byte to spare inside t. A comment or a hex string
// (outside strings) opens and closes nothing: a lone "<" runs to its ">".
int64_t find_dict_close(span t, int64_t start);
// The stream keyword after the dictionary at dict_start (past PDF white
// space), or -1.
int64_t dict_stream_kw(span t, int64_t dict_start);

// ---- literal strings ------------------------------------------------------
//
// The one walk over a literal string, shared by every reader that steps
// over strings: from the "(" at open, parentheses nest and a backslash takes
// the next byte with it; only those three bytes mean anything inside. The
// result is the offset just past the ")" that closes the string (t.n at
// most), or -1 when the string, or an escape in it, does not end inside t.
//
// A walker that remembers where strings end passes a memo with three calls:
// known(q), the end already found for the string opened at q (or
// literal_unknown); opened(q, nest) for each "(" the walk enters, and
// closed(after, nest) for each ")" with the nesting left after it;
// failed() when the walk runs out. The plain walk's memo does nothing.
const int64_t literal_unknown = -2;

struct literal_no_memo {
    int64_t known(int64_t) const { return literal_unknown; }
    void opened(int64_t, int64_t) {}
    void closed(int64_t, int64_t) {}
    void failed() {}
};

template <class Memo> int64_t literal_walk(span t, int64_t open, Memo &m)
{
    int64_t known = m.known(open);
    if (known != literal_unknown)
        return known;
    m.opened(open, 1);
    int64_t nest = 1;
    int64_t q = open + 1;
    while (q < t.n) {
        q = find_any3(t, q, '\\', '(', ')');
        if (q >= t.n)
            break;
        char c = t.p[q];
        if (c == '\\') {
            q += 2;
            continue;
        }
        if (c == '(') {
            int64_t inner = m.known(q);
            if (inner != literal_unknown) {
                if (inner < 0)
                    break; // that string runs out, and this one with it
                q = inner;
                continue;
            }
            m.opened(q, ++nest);
            q++;
            continue;
        }
        q++;
        m.closed(q, --nest);
        if (nest == 0)
            return q;
    }
    m.failed();
    return -1;
}

inline int64_t literal_end(span t, int64_t open)
{
    literal_no_memo none;
    return literal_walk(t, open, none);
}

// ---- values and dictionary text ---------------------------------------

// Just past the one value (name, string, dictionary, array, number,
// reference or bare keyword) that starts at pos after value white space, or
// -1 when none ends inside t. A name or a keyword ends as its token does
// (token_next), at white space or a delimiter.
int64_t skip_pdf_value(span t, int64_t pos);

// For callers that skip values at many offsets of one text: exactly the
// results of skip_pdf_value, but a string, array or dictionary that never
// closes is not scanned again for every offset. Once the plain walks of one
// kind have read more than `budget` bytes (set by skip_memo_init to twice
// the text length and a little more), that kind is answered in constant
// time from a matching table made once; without memory for it the plain
// walks go on. The text must not change while the record is in use;
// skip_memo_free releases the tables.
struct skip_memo {
    const char *text;
    int64_t len;
    int64_t budget;           // plain walk bytes per kind before its table is made
    int64_t spent[3];         // plain walk bytes so far: strings, dictionaries, arrays
    void *table[3];           // their matching tables, int32_t or int64_t entries
    unsigned char state[3];   // absent, ready, or could not be made
    int wide;                 // entries are int64_t
    int64_t ws_from, ws_to;   // a run of value white space ending at ws_to
    int64_t hex_from, hex_gt; // the first '>' at or after hex_from, -1 none
};
void skip_memo_init(skip_memo *m, span t);
int64_t skip_pdf_value_memo(skip_memo *m, int64_t pos);
void skip_memo_free(skip_memo *m);

// skip_pdf_value for a value a walk of entries steps over, charged to the
// work counter; -1 when none ends inside t.
int64_t value_end(span t, int64_t v);

// ---- a dictionary's own entries -----------------------------------------
//
// The entries at one dictionary's own level, in order, paired as a reader
// pairs them: a name, then the one value after it (white space and
// comments between); a token that stands where a key should and is no name
// is passed over. Nested dictionaries, arrays and strings are values, never
// entries. The walk ends at the dictionary's ">>", at a key without a
// value, or at a value that does not end inside the text.
struct dict_entry {
    int64_t key;   // the key's slash
    int64_t value; // the value's first byte
    int64_t end;   // just past the value
};
struct dict_entries {
    span t;
    int64_t pos;   // where the next key is looked for; -1 once the text gave out
    int64_t value; // the value of the entry last given, until the walk is past it
};
// Starts the walk at the "<<" at open; false when none is there.
bool dict_entries_begin(dict_entries *w, span t, int64_t open);
// The next entry, with its end; false once the walk ends (w->pos is then
// the offset of the dictionary's ">>" when it ended there, else -1).
bool dict_entries_next(dict_entries *w, dict_entry *e);
// The same without the end (e->end is -1), for a caller that reads the
// value itself: it then says where the value ends with dict_entries_past,
// so that no value is read twice. A walk left alone goes past the value as
// dict_entries_next does.
bool dict_entries_key(dict_entries *w, dict_entry *e);
// The walk goes on at end, just past the value last given (a value the
// caller could not end, end < 0, is skipped as dict_entries_next skips it).
void dict_entries_past(dict_entries *w, int64_t end);
// The offset just past a dictionary whose walk ended at its ">>", else -1.
inline int64_t dict_entries_close_end(const dict_entries *w)
{
    return w->pos >= 0 && w->value < 0 ? w->pos + 2 : -1;
}

// A new NUL-terminated, NUL-free copy of the dictionary whose "<<" is at
// start, or null. The caller frees it with mem_free.
char *dict_text_at(span t, int64_t start);
// The dictionary text of the bytes of a whole dictionary, "<<" to ">>".
char *dict_text_copy(span dict);
// The names at the dictionary's own level of an action dictionary text.
int count_aa_dict_entries(span t);

// ---- names an object's dictionary holds --------------------------------

// Bit k set when the name /keys[k] (with the name boundary) stands in
// text[0 .. len); at most 32 keys.
uint32_t names_in_range(span t, const char *const *keys, int count);

// The keys of such searches, worked out once for many texts: their lengths,
// the keys that begin with each byte, and those first bytes (`few` when
// they are at most eight and no key is empty, so that a search need stop
// only at slashes followed by one of them).
struct name_keys {
    const char *const *keys;
    int count;
    size_t key_len[32];
    uint32_t first[256];
    char firsts[8];
    int nfirsts;
    bool few;
};
name_keys name_keys_of(const char *const *keys, int count);
// The same result as names_in_range with k's keys.
uint32_t names_in(const name_keys *k, span t);

// ---- tokens ---------------------------------------------------------------
//
// The tokens a reader cuts PDF syntax into. White space and comments make
// one token of a run; a name runs from its slash to white space or a
// delimiter, escapes included; a literal string or a hex string that never
// closes runs to the end of the span; a run of regular bytes is a number
// when it begins with a digit, a sign or a point, else a keyword (true,
// null, R, obj ...); a ")", "{", "}" or a single ">" is a token of its own.
enum token_kind : uint8_t {
    tok_end, // pos at or past the end: from == to == t.n
    tok_space,
    tok_name,
    tok_string,
    tok_hex,
    tok_dict_open,
    tok_dict_close,
    tok_array_open,
    tok_array_close,
    tok_number,
    tok_keyword,
    tok_other,
};
struct token {
    token_kind kind;
    int64_t from, to; // from < to except for tok_end
};
token token_next(span t, int64_t pos);
// pos past one white-space-and-comment token, if one starts there.
int64_t token_skip_space(span t, int64_t pos);
// Whether the name token is k, its escapes decoded: the whole name, not a
// prefix of it.
bool name_token_is(span t, const token &name, key k);
// The bits of k's keys that the name token is.
uint32_t name_token_keys(span t, const token &name, const name_keys *k);
// The bits of k's keys that stand in t as name tokens: as keys or as values,
// at any depth, but never inside a string or a comment. Every name it
// finds, names_in finds too (names_in also takes a key followed by a byte
// such as "." that a reader reads as part of a longer name).
uint32_t names_as_tokens(span t, const name_keys *k);

// ---- integers and reference arrays ------------------------------------

// An integer at *cursor after PDF white space: digits with an optional "-"
// (parse_int_at) or "-" or "+" (read_int_adv). On success the cursor moves
// past the digits; -1 (cursor kept) when there is none.
int64_t parse_int_at(span t, int64_t *cursor);
int64_t read_int_adv(span t, int64_t *cursor);
// An array element that names an object: its number at *cursor as
// parse_int_at reads it, then a generation number and an R where they
// follow (neither needed, the generation unused); the cursor moves past
// what was read. The reference arrays and the page tree's /Kids read their
// elements so.
int64_t read_ref_adv(span t, int64_t *cursor);
// ---- dictionary text editing ------------------------------------------

// Removes the first entry /k with a complete value from a NUL-terminated
// text, in place; true when one went. Any PDF white space or comment may
// stand between the key and its value.
bool strip_dict_entry(char *text, key k);
// Cuts the entry whose "/k" name starts at `at`, as strip_dict_entry cuts
// one, or only the name where no value can go with it; false when no such
// name starts there.
bool cut_entry_at(char *text, int64_t at, key k);
// Cuts every /k name that find_name would find, each with its value where
// one can go with it, in one pass; true when anything was cut.
bool strip_dict_entries(char *text, key k);
// The same for the /k names whose slashes stand at the `count` ascending
// offsets at (one that is no /k name is passed over).
bool cut_entries_at(char *text, key k, const int64_t *at, int64_t count);
// Takes text over; returns the string to use from then on.
char *dict_append_before_close(char *text, const char *add);

// ---- decimals ------------------------------------------------------------

// Writes v in decimal at p (at most 20 bytes, no NUL); returns the end.
char *put_dec(char *p, int64_t v);
// Writes the last n decimal digits of m at p, with leading zeros (n from 0
// to 20; no NUL). Two digits per division, from a table of "00" to "99":
// the output's numbers (an object number, a count, an offset per object)
// are its most frequent bytes after the input's own.
inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
inline void put_digits(char *p, int n, uint64_t m)
{
    char *q = p + n;
    while (q - p >= 2) {
        q -= 2;
        q[0] = digit_pairs[2 * (m % 100)];
        q[1] = digit_pairs[2 * (m % 100) + 1];
        m /= 100;
    }
    if (q > p)
        *--q = (char)('0' + m % 10);
}

} // namespace quarlen

#endif
