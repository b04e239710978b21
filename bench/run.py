#!/usr/bin/env python3
"""Times the real quorvex binary against the cost of moving the same bytes.

  run.py [--binary build/quorvex] [--list-sizes 1,100,1000] [--messages 1000,20000,100000]
         [--runs 5] [--work DIR] [--keep]

Conversion: a node with one uplink whose list file is a generated list in its
robot's layout, against `cp LIST OUT && sync --data OUT`. Harvest: a generated
netmail directory with 5 list replies and no list files yet (the run also
converts the lists it creates), against `cat` of every *.msg file once. The
two sides alternate, each run gets the same bytes, and medians are printed
with their ratio and quorvex's peak resident memory. Generated files go to a
temporary directory that is removed at the end.
"""
import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import generate  # noqa: E402

KINDS = [("fastecho", "fastecho"), ("gecho", "gecho"), ("sqafix", "squish")]


def timed(argv):
    """Runs argv; returns its wall-clock seconds."""
    start = time.perf_counter()
    result = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        sys.exit("failed (%d): %s" % (result.returncode, " ".join(argv)))
    return elapsed


def peak_memory(argv):
    """Runs argv under /usr/bin/time; returns its peak resident set in KiB.

    (The resource usage that Python sees for a child counts the interpreter
    that the child was forked from.)"""
    with tempfile.NamedTemporaryFile("r") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv,
                       stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT, check=True)
        return int(report.read().split()[-1])


def drop_written():
    # Dirty pages of the previous run must not be written back inside the next one.
    os.sync()


def bench_conversion(binary, work, kind, keyword, size_mb, runs):
    source = os.path.join(work, "%s-%gmb.lst" % (kind, size_mb))
    if not os.path.exists(source):
        generate.write_list(kind, size_mb, source, 1)
    node = os.path.join(work, "node-" + kind)
    os.makedirs(node, exist_ok=True)
    with open(os.path.join(node, "quorvex.cfg"), "w") as f:
        f.write("sysop=%s\naddress=%d/%d\nnode=1/1 list.lst %s\n"
                % (generate.SYSOP, *generate.OWN, keyword))
    lst = os.path.join(node, "list.lst")
    out = os.path.join(work, "copy.out")
    ours, base, memory = [], [], 0
    for _ in range(runs):
        shutil.copyfile(source, lst)
        drop_written()
        ours.append(timed([binary, "-c", os.path.join(node, "quorvex.cfg")]))
        shutil.copyfile(source, lst)
        drop_written()
        base.append(timed(["sh", "-c", 'cp "$0" "$1" && sync --data "$1"', lst, out]))
        os.remove(out)
    shutil.copyfile(source, lst)
    memory = peak_memory([binary, "-c", os.path.join(node, "quorvex.cfg")])
    # The same run on an empty list: what the process costs whatever the size.
    open(lst, "w").close()
    fixed = statistics.median(timed([binary, "-c", os.path.join(node, "quorvex.cfg")])
                              for _ in range(runs))
    size = os.path.getsize(source) / (1024 * 1024)
    return statistics.median(ours), statistics.median(base), memory, size, fixed


def bench_harvest(binary, work, count, runs):
    template = os.path.join(work, "netmail-%d" % count)
    if not os.path.exists(template):
        generate.write_netmail(count, template, 1)
    node = os.path.join(work, "harvest-node")
    shutil.rmtree(node, ignore_errors=True)
    os.makedirs(node)
    netmail = os.path.join(node, "netmail")
    shutil.copytree(template, netmail)
    with open(os.path.join(node, "quorvex.cfg"), "w") as f:
        f.write("netmail=netmail\nsysop=%s\naddress=%d/%d\n" % (generate.SYSOP, *generate.OWN))
        for (net, nd), _, keyword in generate.UPLINKS:
            f.write("node=%d/%d %s.lst %s\n" % (net, nd, keyword, keyword))
    names = set(os.listdir(template))
    def restore():
        for name in names - set(os.listdir(netmail)):
            shutil.copyfile(os.path.join(template, name), os.path.join(netmail, name))
        for _, _, keyword in generate.UPLINKS:
            path = os.path.join(node, keyword + ".lst")
            if os.path.exists(path):
                os.remove(path)
        drop_written()

    ours, base = [], []
    for _ in range(runs):
        # Put back what the last run harvested, and remove the lists it made.
        restore()
        ours.append(timed([binary, "-c", os.path.join(node, "quorvex.cfg")]))
        if len(os.listdir(netmail)) != count - 5:
            sys.exit("harvest did not take the 5 replies")
        drop_written()
        base.append(timed(["sh", "-c",
                           'find "$0" -name "*.msg" -print0 | xargs -0 cat > /dev/null', netmail]))
    restore()
    memory = peak_memory([binary, "-c", os.path.join(node, "quorvex.cfg")])
    return statistics.median(ours), statistics.median(base), memory


def machine():
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%s, %d cores, %s %s" % (cpu, os.cpu_count(), platform.system(), platform.release())


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(HERE, "..", "build", "quorvex"))
    parser.add_argument("--list-sizes", default="1,100,1000")
    parser.add_argument("--messages", default="1000,20000,100000")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--work", help="where to generate (default: a new temporary directory)")
    parser.add_argument("--keep", action="store_true", help="keep the generated files")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        sys.exit("no quorvex binary at %s: build it first (cmake --build --preset default)" % binary)
    work = args.work or tempfile.mkdtemp(prefix="quorvex-bench-", dir=os.getcwd())
    os.makedirs(work, exist_ok=True)
    try:
        print("Machine: %s; median of %d runs each" % (machine(), args.runs))
        print()
        # "ms per added MB" is the cost of the MB beyond the size before
        # (beyond an empty list for the smallest): constant when the cost
        # grows linearly, whatever the fixed cost of a run.
        print("| Conversion | list MB | quorvex s | cp + sync s | ratio | ms per MB | ms per added MB | peak memory MiB |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|")
        for kind, keyword in KINDS:
            before = None
            for size_mb in [float(s) for s in args.list_sizes.split(",") if s]:
                ours, base, rss, size, fixed = bench_conversion(binary, work, kind, keyword,
                                                                size_mb, args.runs)
                t0, s0 = before or (fixed, 0.0)
                print("| %s | %.0f | %.3f | %.3f | %.2f | %.2f | %.2f | %.1f |" % (
                    kind, size, ours, base, ours / base, 1000 * ours / size,
                    1000 * (ours - t0) / (size - s0), rss / 1024), flush=True)
                before = (ours, size)
                os.remove(os.path.join(work, "%s-%gmb.lst" % (kind, size_mb)))
        print()
        print("| Harvest and conversion | messages | quorvex s | cat s | ratio | µs per message | µs per added message | peak memory MiB |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|")
        before = None
        for count in [int(c) for c in args.messages.split(",") if c]:
            ours, base, rss = bench_harvest(binary, work, count, args.runs)
            added = "%.1f" % (1e6 * (ours - before[0]) / (count - before[1])) if before else "-"
            print("| 5 replies of 200 KB | %d | %.3f | %.3f | %.2f | %.1f | %s | %.1f |" % (
                count, ours, base, ours / base, 1e6 * ours / count, added, rss / 1024), flush=True)
            before = (ours, count)
            shutil.rmtree(os.path.join(work, "netmail-%d" % count))
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
