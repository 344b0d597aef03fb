/* Runs one library call on one file, for the benchmark driver:
 *   qrun scan FILE
 *   qrun full IN OUT
 * Exit status 0 on success; the error text goes to stderr. Timing and peak
 * memory are taken by the driver from outside the process. */
#include <stdio.h>
#include <string.h>

#include "quarlen.h"

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "scan") == 0) {
        const char *r = quarlen_scan(argv[2]);
        if (!r) {
            fprintf(stderr, "%s\n", quarlen_last_error());
            return 1;
        }
        puts(r);
        return 0;
    }
    if (argc == 4 && strcmp(argv[1], "full") == 0) {
        if (!quarlen_full(argv[2], argv[3])) {
            fprintf(stderr, "%s\n", quarlen_last_error());
            return 1;
        }
        return 0;
    }
    fprintf(stderr, "usage: qrun scan FILE | qrun full IN OUT\n");
    return 2;
}
