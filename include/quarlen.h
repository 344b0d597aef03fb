/*
 * quarlen: inspect PDF files for active content and write disarmed copies.
 *
 * Plain C interface, usable from C and C++. The library keeps its results in
 * two process-wide buffers and takes no locks: calls must not overlap, so a
 * program that uses it from several threads serialises the calls itself.
 */
#ifndef QUARLEN_H
#define QUARLEN_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QUARLEN_API __attribute__((visibility("default")))
#else
#define QUARLEN_API
#endif

/* What a sanitize run removes; the exports below pass these fixed sets. */
#define QUARLEN_MODE_JS 1          /* JavaScript actions and scripts */
#define QUARLEN_MODE_ATTACHMENTS 2 /* embedded files, file attachments */
#define QUARLEN_MODE_ACTIONS 4     /* automatic actions (OpenAction, AA) */
#define QUARLEN_MODE_FORMS 8       /* interactive forms and widgets */
#define QUARLEN_MODE_FULL 15       /* all of the above */

/* Empties the error text and the report. Always returns 1; optional. */
QUARLEN_API int quarlen_init(void);

/* Empties the error text and the report. The library stays usable. */
QUARLEN_API void quarlen_cleanup(void);

/* Write a copy of in_path to out_path with the given kind of content
 * removed. Return 1 when the whole output was written, 0 on failure (the
 * reason is in quarlen_last_error()). out_path may name in_path. */
QUARLEN_API int quarlen_full(const char *in_path, const char *out_path);
QUARLEN_API int quarlen_remove_js(const char *in_path, const char *out_path);
QUARLEN_API int quarlen_remove_attachments(const char *in_path,
                                           const char *out_path);
QUARLEN_API int quarlen_remove_actions(const char *in_path,
                                       const char *out_path);

/* Scan a file. Returns a JSON report such as
 *   {"javascript":false,"embedded_files":0,"auto_actions":0,"forms":false}
 * held in a static buffer valid until the next successful scan, or NULL on
 * failure (the reason is in quarlen_last_error()). */
QUARLEN_API const char *quarlen_scan(const char *path);

/* The most recent error text; never NULL, empty when none was reported.
 * A successful call does not clear it. */
QUARLEN_API const char *quarlen_last_error(void);

#ifdef __cplusplus
}
#endif

#endif /* QUARLEN_H */
