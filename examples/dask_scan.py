#!/usr/bin/env python3
"""Scan a directory tree on a Dask cluster, one task per batch of files,
and print the same JSON lines as `quarlen scan -r ROOT`.

    python3 examples/dask_scan.py ROOT                       # a local cluster
    python3 examples/dask_scan.py --workers 8 ROOT
    python3 examples/dask_scan.py --scheduler tcp://host:8786 ROOT

From a checkout the package is taken from the build tree (build/python, or
$QUARLEN_BUILD/python) when it is not installed; the local workers are
given the same path.

On a real cluster every worker needs the quarlen package (with its
library, as `pip install .` makes it) and must see ROOT under the same
path, for example on a shared file system. The tree is walked where this
script runs; the workers only scan.

The library keeps process-wide state, so run workers as processes with one
thread each (`dask worker --nthreads 1 --nworkers N`); with more threads the
binding's lock makes the scans in one worker take turns.
"""

import argparse
import heapq
import json
import os
import sys
import time
from typing import List, Optional


def _import_quarlen():
    """The installed package, or else the one the checkout's build made."""
    try:
        import quarlen
        return quarlen
    except ImportError:
        pass
    checkout = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = os.environ.get("QUARLEN_BUILD") or os.path.join(checkout, "build")
    package = os.path.join(build, "python")
    if not os.path.exists(os.path.join(package, "quarlen", "__init__.py")):
        sys.exit(f"dask_scan.py: the quarlen package is not installed and {package} has none; "
                 "build the checkout first (README, quick start) or set QUARLEN_BUILD")
    sys.path.insert(0, package)
    # Local worker processes start from this environment: they find it too.
    os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [package,
                                                             os.environ.get("PYTHONPATH")]))
    import quarlen
    return quarlen


quarlen = _import_quarlen()

# Batches per worker thread. Each task costs a few milliseconds of the
# scheduler's and the client's time, as much as scanning dozens of
# documents, so the fewer the better; the batches are of about equal bytes
# already, and a second one per worker is the slack for a batch whose
# documents cost more per byte than most.
BATCHES_PER_WORKER = 2


def scan_batch(paths: List[str]) -> List[str]:
    """The task: the program's line for each file of one batch."""
    lines = []
    for path in paths:
        try:
            result = quarlen.scan(path)
        except quarlen.QuarlenError as err:
            result = err
        lines.append(quarlen.report_line(path, result))
    return lines


def batch_count_for(files: int, workers: int, per_worker: int = BATCHES_PER_WORKER) -> int:
    """How many batches: about per_worker for each of workers, never more
    than there are files (at least one)."""
    return max(1, min(files, max(1, workers) * per_worker))


def _size(path: str) -> int:
    try:
        return os.stat(path).st_size
    except OSError:
        return 0  # the scan reports why; it costs next to nothing


def balanced_batches(paths: List[str], count: int) -> List[List[int]]:
    """The indexes of paths cut into count batches of about equal bytes,
    the heaviest batch first. A file's bytes are the cheap guess at its
    scan's cost (documents differ by ten times in the cost of a byte, in
    size by thousands of times): cut by count, a
    batch that holds one large document finishes long after the others,
    while every other worker waits. Each file, largest first, goes to the
    lightest batch so far, so no batch holds more than the mean plus one
    file; running the heaviest batches first leaves the light ones to fill
    the gaps at the end."""
    count = max(1, min(count, len(paths)))
    sizes = [_size(p) for p in paths]
    heap = [(0, b) for b in range(count)]  # (bytes so far, batch)
    batches: List[List[int]] = [[] for _ in range(count)]
    for i in sorted(range(len(paths)), key=lambda i: (-sizes[i], i)):
        load, b = heapq.heappop(heap)
        batches[b].append(i)
        heapq.heappush(heap, (load + sizes[i], b))
    loads = dict((b, load) for load, b in heap)
    order = sorted(range(count), key=lambda b: (-loads[b], b))
    return [sorted(batches[b]) for b in order if batches[b]]


def local_cluster(workers: int):
    """A cluster of worker processes on this machine, one thread each,
    whose processes keep the C library's own memory behaviour.

    Dask's nanny starts its workers with MALLOC_TRIM_THRESHOLD_ set, which
    also turns off the C library's adaptive thresholds: every document's
    buffer is then mapped and unmapped anew, and a scan of ordinary
    documents costs half as much processor time again, in page faults. A
    value set in this process's environment is still passed on."""
    import dask
    from distributed import LocalCluster
    environ = dict(dask.config.get("distributed.nanny.pre-spawn-environ", {}))
    environ.pop("MALLOC_TRIM_THRESHOLD_", None)
    with dask.config.set({"distributed.nanny.pre-spawn-environ": environ}):
        return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                            dashboard_address=None)


def worker_threads(client) -> int:
    """The tasks the cluster runs at once: its workers' threads."""
    workers = client.scheduler_info().get("workers", {})
    return sum(w.get("nthreads", 1) for w in workers.values()) or 1


def scan_tree(client, root: str, batch_size: Optional[int] = None,
              all_files: bool = False, sizing: Optional[dict] = None) -> List[str]:
    """Every line for the files under root, in the program's order (sorted
    paths). Without batch_size, about BATCHES_PER_WORKER batches per worker
    thread of about equal bytes, the heaviest run first; with it, runs of
    batch_size files in path order. sizing, when given, receives the
    threads, the most files in one batch (batch_size) and the number of
    tasks."""
    paths = quarlen.walk(root, all_files)
    threads = worker_threads(client)
    if batch_size is None:
        batches = balanced_batches(paths, batch_count_for(len(paths), threads))
    else:
        step = max(1, batch_size)
        batches = [list(range(i, min(i + step, len(paths))))
                   for i in range(0, len(paths), step)]
    if sizing is not None:
        sizing.update(threads=threads, tasks=len(batches),
                      batch_size=max((len(b) for b in batches), default=0))
    # One message for all the tasks; map ranks them in the order of its list,
    # so the heaviest batches start first.
    futures = client.map(scan_batch, [[paths[i] for i in batch] for batch in batches],
                         pure=False)
    lines: List[str] = [""] * len(paths)
    for batch, batch_lines in zip(batches, client.gather(futures)):
        for i, line in zip(batch, batch_lines):
            lines[i] = line
    return lines


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("root")
    ap.add_argument("--scheduler", help="address of a running scheduler (default: a local cluster)")
    ap.add_argument("--workers", type=int, default=2, help="local worker processes (default 2)")
    ap.add_argument("--batch-size", type=int, default=None,
                    help=f"files per task, in path order (default: about {BATCHES_PER_WORKER} tasks "
                         "per worker thread, of about equal bytes)")
    ap.add_argument("--all-files", action="store_true")
    ap.add_argument("--time", action="store_true",
                    help="say on stderr how long the scan phase took (the walk, the tasks and "
                         "their gathering; not the cluster's start), and in how many tasks")
    args = ap.parse_args()

    from distributed import Client
    sizing: dict = {}
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        client = Client(local_cluster(args.workers))
    with client:
        if args.time:
            # Workers that are still starting would count against the scan.
            client.wait_for_workers(args.workers if not args.scheduler else 1)
            client.run(lambda: None)
        began = time.perf_counter()
        lines = scan_tree(client, args.root, args.batch_size, args.all_files, sizing)
        took = time.perf_counter() - began
    if args.time:
        print(f"dask_scan.py: scan phase {took:.2f} s, {len(lines)} files in {sizing['tasks']} "
              f"tasks of up to {sizing['batch_size']} on {sizing['threads']} worker threads",
              file=sys.stderr)
    status = 0  # the program's: 1 for active content, 2 for a failure
    for line in lines:
        print(line)
        record = json.loads(line)
        if "error" in record:
            status = 2
        elif status == 0 and any(v for k, v in record.items() if k != "file"):
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
