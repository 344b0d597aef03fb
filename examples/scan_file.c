/* The smallest useful program on the library: scan one file and print the
 * report. Build: cc scan_file.c $(pkg-config --cflags --libs quarlen) */
#include <stdio.h>

#include <quarlen.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE.pdf\n", argv[0]);
        return 2;
    }
    const char *report = quarlen_scan(argv[1]);
    if (!report) {
        fprintf(stderr, "%s\n", quarlen_last_error());
        return 1;
    }
    printf("%s\n", report);
    return 0;
}
