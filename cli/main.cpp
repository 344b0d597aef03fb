// quarlen: the command-line front end of the library. It only parses the
// command line, calls the public C interface and reports what it says.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "args.h"
#include "commands.h"
#include "interrupt.h"
#include "messages.h"
#include "out.h"

namespace {

// Results that could not be written (a full disk, a closed pipe) must not
// pass for success.
int finish(int status)
{
    int err = 0;
    if (!cli::out_flush())
        err = cli::out_errno();
    else if (fflush(stdout) != 0 || ferror(stdout))
        err = errno ? errno : EIO;
    if (err) {
        fprintf(stderr, "quarlen: write error on standard output: %s\n", std::strerror(err));
        return cli::exit_failed;
    }
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    cli::options opts;
    if (std::string problem = cli::parse_args(argc, argv, opts); !problem.empty()) {
        cli::print_usage_error(problem);
        return cli::exit_failed;
    }
    cli::interrupt_install();
    switch (opts.cmd) {
    case cli::command::help:
        cli::print_help();
        return finish(cli::exit_ok);
    case cli::command::version:
        cli::print_version();
        return finish(cli::exit_ok);
    case cli::command::scan:
        return finish(cli::run_scan(opts));
    case cli::command::sanitize:
        return finish(cli::run_sanitize(opts));
    }
    return cli::exit_failed;
}
