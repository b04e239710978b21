#!/usr/bin/env python3
"""Times the real quorvex binary against the cost of moving the same bytes.

  run.py [--binary build/quorvex] [--list-sizes 1,100,1000] [--kinds fastecho,...] [--messages 1000,20000,100000]
         [--scan-messages 20000,100000] [--steady-areas 10000] [--steady-messages 20000]
         [--jam-messages 20000]
         [--runs 5] [--work DIR] [--keep]

Steady state, the usual run after a toss: a node with 16 uplinks whose lists
(--steady-areas lines each) are already in the converted form, and a netmail
directory of --steady-messages ordinary messages and no reply, against its
floor, bench/floor.c: reading every list once, in blocks, as `cat` does, then
one open, read of the 190-byte header and close of every *.msg, nothing else.
Beside the ratio: what quorvex wrote (wchar and write_bytes of /proc/PID/io), its sync
and rename calls (counted under strace, left out where strace is missing),
and how many lists it replaced (a new inode or modification time).
Scan: a node whose netmail directory holds --scan-messages ordinary messages
and no reply, and no list file, against the floor program alone.
JAM base: a node whose only netmail is a JAM base (jam=) of --jam-messages
ordinary messages and no reply: the run less a run over a one-message base
(the cost of any run's start) against `cat` of its header file once.
Conversion: for each of the twelve robots (--kinds), a node with one uplink
whose list file is a generated list in its robot's layout, against
`cp LIST OUT && sync --data OUT`, against the safe-replace floor (a copy of
the list synced and renamed over the list, an old file of the same size, and
the directory synced: what the conversion's replace cannot do without), and
its user time against bench/cpu_floor.c's (the list read in large blocks, the
line ends found with memchr, the lines copied out), with the user and system
seconds of every side; the list is generated anew for each size and removed
after its row. Harvest: a generated
netmail directory with 5 list replies and no list files yet (the run also
converts the lists it creates), against `cat` of every *.msg file once. The
two sides alternate, each run gets the same bytes, and medians are printed
with their ratio and quorvex's peak resident memory. Generated files go to a
temporary directory that is removed at the end.
"""
import argparse
import hashlib
import os
import platform
import resource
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
# Every robot's layout, for the conversion rows.
CONVERSION_KINDS = list(generate.FRAMES)
STEADY_UPLINKS = 16
# The journal that a run keeps beside each list.
JOURNAL_SUFFIX = ".jnl"


def journal_holds_reply(path):
    """More than the journal's first line, which names the list's tosser word."""
    with open(path, "rb") as f:
        text = f.read()
    if text.startswith(b"\x01QUORVEX LIST ") and text.count(b"\n") == 1 and text.endswith(b"\n"):
        return False
    return len(text) > 0
SYNC_CALLS = ("fsync", "fdatasync", "sync_file_range", "sync_file_range2", "sync", "syncfs",
              "msync")
RENAME_CALLS = ("rename", "renameat", "renameat2")
STAT_CALLS = ("stat", "lstat", "fstat", "newfstatat", "fstatat64", "stat64", "lstat64",
              "fstat64", "statx")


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


def io_counts(argv):
    """Runs argv; returns wchar and write_bytes of its /proc/PID/io, read when
    it has exited but is not yet reaped, so that they are its final values
    ("-" where the kernel keeps no such counts)."""
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOWAIT)
    try:
        with open("/proc/%d/io" % child.pid) as f:
            counts = dict(line.split(": ") for line in f.read().splitlines())
    except OSError:
        counts = {}
    if child.wait() != 0:
        sys.exit("failed (%d): %s" % (child.returncode, " ".join(argv)))
    return counts.get("wchar", "-"), counts.get("write_bytes", "-")


def syscall_counts(argv):
    """Runs argv under `strace -f -c`; returns its system calls by name, or
    None where strace is not installed."""
    if not shutil.which("strace"):
        return None
    with tempfile.NamedTemporaryFile("r") as report:
        result = subprocess.run(["strace", "-f", "-c", "-o", report.name] + argv,
                                stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        if result.returncode != 0:
            # Tracing may be refused (a container without ptrace).
            return None
        counts = {}
        for line in report.read().splitlines():
            fields = line.split()
            if len(fields) >= 5 and fields[0][0].isdigit() and fields[-1] != "total":
                counts[fields[-1]] = int(fields[3])
        return counts


def calls_of(counts, names):
    return "-" if counts is None else "%d" % sum(counts.get(name, 0) for name in names)


def build_floor(work, name="floor"):
    floor = os.path.join(work, name)
    compiler = os.environ.get("CC", "cc")
    subprocess.run([compiler, "-O2", "-Wall", "-Wextra", "-Werror", "-o", floor,
                    os.path.join(HERE, name + ".c")], check=True)
    return floor


def ordinary_netmail(work, count):
    """A netmail directory of COUNT ordinary messages and no list reply, made
    once per count and only read by the runs that use it."""
    path = os.path.join(work, "ordinary-%d" % count)
    if not os.path.exists(path):
        generate.write_netmail(count, path, 1, replies=0)
    return path


def check_floor(floor, netmail, count):
    result = subprocess.run([floor, netmail], stdout=subprocess.PIPE, check=True, text=True)
    if int(result.stdout) != count:
        sys.exit("the floor program read %s of %d messages" % (result.stdout.strip(), count))


def file_digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def drop_written():
    # Dirty pages of the previous run must not be written back inside the next one.
    os.sync()


def timed_usage(argv):
    """Runs argv; returns its wall-clock, user and system seconds (those of
    the processes it waited for included)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    wall = timed(argv)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, after.ru_utime - before.ru_utime, after.ru_stime - before.ru_stime


def medians(samples):
    return tuple(statistics.median(column) for column in zip(*samples))


def line_count(path):
    with open(path, "rb") as f:
        return sum(block.count(b"\n") for block in iter(lambda: f.read(1 << 20), b""))


def bench_conversion(binary, cpu_floor, work, kind, size_mb, runs):
    """The conversion of a list in KIND's layout beside what the same bytes
    cost without a rule: cp + sync; the safe-replace floor, a copy of the
    list synced and renamed over the list (an old file of its size, whose
    blocks the rename frees, as the conversion's own rename does) and the
    directory synced; and the CPU floor program's user time on the list."""
    source = os.path.join(work, "%s-%gmb.lst" % (kind, size_mb))
    generated = generate.write_list(kind, size_mb, source, 1)
    node = os.path.join(work, "node-" + kind)
    os.makedirs(node, exist_ok=True)
    config = os.path.join(node, "quorvex.cfg")
    with open(config, "w") as f:
        f.write("sysop=%s\naddress=%d/%d\nnode=1/1 list.lst %s\n"
                % (generate.SYSOP, *generate.OWN, generate.KEYWORDS[kind]))
    lst = os.path.join(node, "list.lst")
    # The copy goes beside the list, as the safe-replace floor's does.
    out = os.path.join(node, "copy.out")
    copy_and_sync = ["sh", "-c", 'cp "$0" "$1" && sync --data "$1"', lst, out]
    safe_replace = ["sh", "-c", 'cp "$0" "$0.new" && sync --data "$0.new" && mv "$0.new" "$0" '
                    '&& sync "$1"', lst, node]
    samples = {"ours": [], "copied": [], "replaced": [], "cpu": []}
    written = None

    def fresh_list():
        shutil.copyfile(source, lst)
        drop_written()
        # The blocks that the last side freed (the list it replaced, the
        # copy removed) are given back to the disk before the next side.
        time.sleep(0.2)

    def run_ours():
        nonlocal written
        samples["ours"].append(timed_usage([binary, "-c", config]))
        if written is None:
            written = line_count(lst)

    def run_copy():
        samples["copied"].append(timed_usage(copy_and_sync))
        os.remove(out)

    def run_replace():
        samples["replaced"].append(timed_usage(safe_replace))

    def run_cpu():
        samples["cpu"].append(timed_usage([cpu_floor, lst, os.devnull]))

    sides = [run_ours, run_copy, run_replace, run_cpu]
    for number in range(runs):
        # The sides take turns at going first, so that none always follows
        # the same one.
        for side in sides[number % len(sides):] + sides[:number % len(sides)]:
            fresh_list()
            side()
    ours, copied, replaced, cpu = (samples[name] for name in ("ours", "copied", "replaced", "cpu"))
    fresh_list()
    memory = peak_memory([binary, "-c", config])
    # The same run on an empty list: what the process costs whatever the size.
    open(lst, "w").close()
    fixed = statistics.median(timed([binary, "-c", config]) for _ in range(runs))
    size = os.path.getsize(source) / (1024 * 1024)
    os.remove(source)
    os.remove(lst)
    return (medians(ours), medians(copied), medians(replaced), medians(cpu), memory, size,
            fixed, generated, written)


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
            for path in (os.path.join(node, keyword + ".lst"),
                         os.path.join(node, keyword + ".lst" + JOURNAL_SUFFIX)):
                if os.path.exists(path):
                    os.remove(path)
        drop_written()

    ours, base = [], []
    for _ in range(runs):
        # Put back what the last run harvested, and remove the lists it made.
        restore()
        ours.append(timed([binary, "-c", os.path.join(node, "quorvex.cfg")]))
        if message_count(netmail) != count - 5:
            sys.exit("harvest did not take the 5 replies")
        drop_written()
        base.append(timed(["sh", "-c",
                           'find "$0" -name "*.msg" -print0 | xargs -0 cat > /dev/null', netmail]))
    restore()
    memory = peak_memory([binary, "-c", os.path.join(node, "quorvex.cfg")])
    return statistics.median(ours), statistics.median(base), memory


def message_count(netmail):
    # The run's lock file stays in the netmail directory: only messages count.
    return sum(name.lower().endswith(".msg") for name in os.listdir(netmail))


def bench_scan(binary, floor, work, count, runs):
    netmail = ordinary_netmail(work, count)
    node = os.path.join(work, "scan-node")
    shutil.rmtree(node, ignore_errors=True)
    os.makedirs(node)
    config = os.path.join(node, "quorvex.cfg")
    with open(config, "w") as f:
        f.write("netmail=%s\nsysop=%s\naddress=%d/%d\n" % (netmail, generate.SYSOP, *generate.OWN))
        for (net, nd), _, keyword in generate.UPLINKS:
            f.write("node=%d/%d %s.lst %s\n" % (net, nd, keyword, keyword))
    check_floor(floor, netmail, count)

    def check():
        if message_count(netmail) != count or os.listdir(node) != ["quorvex.cfg"]:
            sys.exit("the scan changed the node")

    ours, base = [], []
    for _ in range(runs):
        drop_written()
        ours.append(timed([binary, "-c", config]))
        check()
        drop_written()
        base.append(timed([floor, netmail]))
    memory = peak_memory([binary, "-c", config])
    calls = syscall_counts([binary, "-c", config])
    check()
    return statistics.median(ours), statistics.median(base), memory, calls


def bench_jam(binary, work, count, runs):
    node = os.path.join(work, "jam-node")
    shutil.rmtree(node, ignore_errors=True)
    os.makedirs(node)
    configs, digests = {}, {}
    for size in (count, 1):
        base = os.path.join(node, "netmail-%d" % size)
        generate.write_jam(size, base, 1)
        configs[size] = os.path.join(node, "quorvex-%d.cfg" % size)
        with open(configs[size], "w") as f:
            f.write("jam=%s\nsysop=%s\naddress=2:%d/%d\n" % (base, generate.SYSOP, *generate.OWN))
            for (net, nd), _, keyword in generate.UPLINKS:
                f.write("node=2:%d/%d %s.lst %s\n" % (net, nd, keyword, keyword))
        for ext in (".jhr", ".jdt", ".jdx"):
            digests[base + ext] = file_digest(base + ext)
    header_file = os.path.join(node, "netmail-%d.jhr" % count)

    def check():
        if any(file_digest(path) != digest for path, digest in digests.items()):
            sys.exit("the scan changed the JAM base")

    ours, start, theirs = [], [], []
    for _ in range(runs):
        drop_written()
        ours.append(timed([binary, "-c", configs[count]]))
        drop_written()
        start.append(timed([binary, "-c", configs[1]]))
        check()
        drop_written()
        theirs.append(timed(["cat", header_file]))
    memory = peak_memory([binary, "-c", configs[count]])
    calls = syscall_counts([binary, "-c", configs[count]])
    size = os.path.getsize(header_file) / (1024 * 1024)
    return (statistics.median(ours), statistics.median(start), statistics.median(theirs), memory,
            calls, size)


def bench_steady(binary, floor, work, areas, count, runs):
    netmail = ordinary_netmail(work, count)
    node = os.path.join(work, "steady-node")
    shutil.rmtree(node, ignore_errors=True)
    os.makedirs(node)
    config = os.path.join(node, "quorvex.cfg")
    lists = []
    with open(config, "w") as f:
        f.write("netmail=%s\nsysop=%s\naddress=%d/%d\n" % (netmail, generate.SYSOP, *generate.OWN))
        for number in range(STEADY_UPLINKS):
            path = os.path.join(node, "uplink%02d.lst" % number)
            generate.write_converted(areas, path, number)
            f.write("node=5020/%d %s %s\n" % (100 + number, os.path.basename(path),
                                              KINDS[number % len(KINDS)][1]))
            lists.append(path)
    # Lists of the steady state were written long before the run.
    old = time.time() - 3600
    for path in lists:
        os.utime(path, (old, old))
    # Setting the times changed the lists' change time, which cannot be set
    # back: a run trusts its mark of a list only two seconds after that.
    time.sleep(2.1)
    digests = [file_digest(path) for path in lists]
    check_floor(floor, netmail, count)

    def check():
        for path, digest in zip(lists, digests):
            if file_digest(path) != digest:
                sys.exit("%s is not in the form that quorvex writes: the run changed it" % path)
        # Beside each list its journal, which the first run made and which
        # holds no reply.
        allowed = {"quorvex.cfg"} | {os.path.basename(path) for path in lists} | \
            {os.path.basename(path) + JOURNAL_SUFFIX for path in lists}
        if message_count(netmail) != count or not set(os.listdir(node)) <= allowed or any(
                journal_holds_reply(path + JOURNAL_SUFFIX) for path in lists
                if os.path.exists(path + JOURNAL_SUFFIX)):
            sys.exit("the steady-state run changed the node")

    def identity(path):
        st = os.stat(path)
        return st.st_ino, st.st_mtime_ns

    # The untimed runs first: the first of them also proves that the lists are
    # already in the converted form.
    before = [identity(path) for path in lists]
    # The first run over lists that it did not convert itself reads them all
    # and writes its marks of them into the lock file; the steady state is
    # every run after it.
    subprocess.run([binary, "-c", config], check=True)
    written, to_disk = io_counts([binary, "-c", config])
    replaced = sum(identity(path) != old for path, old in zip(lists, before))
    check()
    calls = syscall_counts([binary, "-c", config])
    memory = peak_memory([binary, "-c", config])
    floor_argv = [floor, netmail] + lists
    ours, base = [], []
    for _ in range(runs):
        drop_written()
        ours.append(timed([binary, "-c", config]))
        check()
        drop_written()
        base.append(timed(floor_argv))
    size = sum(os.path.getsize(path) for path in lists) / (1024 * 1024)
    return (statistics.median(ours), statistics.median(base), memory, size, written, to_disk,
            calls, replaced)


def bench_road(binary, road_floor, work, areas, reply_areas, parts, runs, known):
    """One run with a reply, harvest to replace: a list of AREAS areas in the
    converted form and an SBBSecho reply of REPLY_AREAS areas (half of them
    new) in PARTS messages, against bench/road_floor.c (the replies' text
    appended to the journal and synced, the list and the new areas copied to
    a temporary file, synced and renamed over the list, the directory synced,
    the journal emptied and synced, the messages removed). With KNOWN the
    list is one that a run left converted and nobody changed since (its mark
    in the lock file, two seconds old), as a node's list is between replies."""
    template = os.path.join(work, "road-template")
    shutil.rmtree(template, ignore_errors=True)
    new_text = generate.write_road(template, areas, reply_areas, parts, 1)
    new_file = os.path.join(work, "road-new-areas")
    with open(new_file, "wb") as f:
        f.write(new_text.encode())
    messages = sorted(os.listdir(os.path.join(template, "netmail")))
    node = os.path.join(work, "road-node")
    config = os.path.join(node, "quorvex.cfg")
    lst = os.path.join(node, "list.lst")
    netmail = os.path.join(node, "netmail")
    expected = areas + len(new_text.splitlines())

    def fresh(settle):
        shutil.rmtree(node, ignore_errors=True)
        shutil.copytree(template, node, ignore=shutil.ignore_patterns("*.msg"))
        if settle:
            subprocess.run([binary, "-c", config], check=True, stdout=subprocess.DEVNULL)
            time.sleep(2.1)
            subprocess.run([binary, "-c", config], check=True, stdout=subprocess.DEVNULL)
        for name in messages:
            shutil.copyfile(os.path.join(template, "netmail", name), os.path.join(netmail, name))
        drop_written()
        time.sleep(0.2)

    ours, base = [], []
    for number in range(runs):
        for side in ("ours", "floor") if number % 2 == 0 else ("floor", "ours"):
            fresh(known and side == "ours")
            if side == "ours":
                ours.append(timed_usage([binary, "-c", config]))
                if message_count(netmail) != 0 or line_count(lst) != expected:
                    sys.exit("the run did not take the reply into the list")
            else:
                base.append(timed_usage([road_floor, lst + JOURNAL_SUFFIX, lst, new_file] +
                                        [os.path.join(netmail, name) for name in messages]))
    fresh(known)
    memory = peak_memory([binary, "-c", config])
    shutil.rmtree(node, ignore_errors=True)
    shutil.rmtree(template, ignore_errors=True)
    os.remove(new_file)
    return medians(ours), medians(base), memory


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
    parser.add_argument("--messages", default="1000,20000,100000",
                        help="netmail sizes of the harvest rows")
    # The new rows' sizes follow --messages unless given, so that a quick run
    # with few messages is quick in every row.
    parser.add_argument("--scan-messages",
                        help="netmail sizes of the scan rows (default: the two largest of "
                        "--messages; empty: no scan rows)")
    parser.add_argument("--steady-areas", type=int, default=10000,
                        help="areas in each of the 16 lists of the steady state (0: no steady state)")
    parser.add_argument("--steady-messages", type=int,
                        help="ordinary messages in the steady state's netmail (default: the "
                        "smallest of the scan sizes, or of --messages)")
    parser.add_argument("--kinds", default=",".join(CONVERSION_KINDS),
                        help="the robots' layouts of the conversion rows")
    parser.add_argument("--jam-messages", default="20000",
                        help="message counts of the JAM base rows (empty: none)")
    parser.add_argument("--road-areas", type=int, default=1000000,
                        help="areas in the list of the whole-road rows (0: no such rows)")
    parser.add_argument("--road-reply", default="20000/119",
                        help="areas/messages of the whole-road rows' SBBSecho reply")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--work", help="where to generate (default: a new temporary directory)")
    parser.add_argument("--keep", action="store_true", help="keep the generated files")
    args = parser.parse_args()
    harvest_counts = sorted(int(c) for c in args.messages.split(",") if c) or [20000]
    if args.scan_messages is None:
        args.scan_messages = ",".join(str(c) for c in harvest_counts[-2:])
    scan_counts = [int(c) for c in args.scan_messages.split(",") if c]
    if args.steady_messages is None:
        args.steady_messages = min(scan_counts or harvest_counts[-2:])
    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        sys.exit("no quorvex binary at %s: build it first (cmake --build --preset default)" % binary)
    work = args.work or tempfile.mkdtemp(prefix="quorvex-bench-", dir=os.getcwd())
    os.makedirs(work, exist_ok=True)
    try:
        print("Machine: %s; median of %d runs each" % (machine(), args.runs))
        print()
        floor = build_floor(work)
        if args.steady_areas > 0:
            print("| Steady state | lists | list MB | messages | quorvex s | floor s | ratio | target "
                  "| bytes written (wchar), target 0 | write_bytes, target 0 | sync calls, target 0 "
                  "| renames | lists replaced | peak memory MiB |")
            print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
            (ours, base, rss, size, written, to_disk, calls,
             replaced) = bench_steady(binary, floor, work, args.steady_areas, args.steady_messages,
                                      args.runs)
            print("| %d areas a list, no reply | %d | %.1f | %d | %.3f | %.3f | %.2f | ≤ 1.2 "
                  "| %s | %s | %s | %s | %d | %.1f |" % (
                      args.steady_areas, STEADY_UPLINKS, size, args.steady_messages, ours, base,
                      ours / base, written, to_disk, calls_of(calls, SYNC_CALLS),
                      calls_of(calls, RENAME_CALLS), replaced, rss / 1024), flush=True)
            print()
        if scan_counts:
            print("| Scan | messages | quorvex s | floor s | ratio | target | system calls per message "
                  "| stat calls | peak memory MiB |")
            print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
            for count in scan_counts:
                ours, base, rss, calls = bench_scan(binary, floor, work, count, args.runs)
                per_message = "-" if calls is None else "%.2f" % (sum(calls.values()) / count)
                print("| no reply, no list | %d | %.3f | %.3f | %.2f | ≤ 1.1 | %s | %s | %.1f |" % (
                    count, ours, base, ours / base, per_message, calls_of(calls, STAT_CALLS),
                    rss / 1024), flush=True)
            print()
        jam_counts = [int(c) for c in args.jam_messages.split(",") if c]
        if jam_counts:
            # The scan's own cost is the run less a run over a base of one
            # message, which costs what any run costs to start.
            print("| JAM base | messages | .jhr MB | quorvex s | quorvex, 1 message s | cat .jhr s "
                  "| scan / cat | target | system calls per message | peak memory MiB |")
            print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
            for count in jam_counts:
                ours, start, base, rss, calls, size = bench_jam(binary, work, count, args.runs)
                per_message = "-" if calls is None else "%.3f" % (sum(calls.values()) / count)
                print("| no reply | %d | %.1f | %.3f | %.3f | %.3f | %.2f | ≤ 2 | %s | %.1f |" % (
                    count, size, ours, start, base, (ours - start) / base, per_message,
                    rss / 1024), flush=True)
            print()
        if args.road_areas > 0:
            reply_areas, parts = (int(n) for n in args.road_reply.split("/"))
            road_floor = build_floor(work, "road_floor")
            print("| Whole road | list areas | reply areas / messages | list | quorvex s "
                  "(wall / user / sys) | floor s | ratio | target | peak memory MiB | target |")
            print("|---|---:|---:|---|---:|---:|---:|---:|---:|---:|")
            for known in (True, False):
                ours, base, rss = bench_road(binary, road_floor, work, args.road_areas,
                                             reply_areas, parts, args.runs, known)
                print("| harvest, journal, merge, replace | %d | %d / %d | %s | %.3f / %.2f / %.2f "
                      "| %.3f | %.2f | ≤ 1.1 | %.1f | ≤ 8 |" % (
                          args.road_areas, reply_areas, parts,
                          "written by a run" if known else "not known", *ours, base[0],
                          ours[0] / base[0], rss / 1024), flush=True)
            print()
        for name in os.listdir(work):
            if name.startswith("ordinary-"):
                shutil.rmtree(os.path.join(work, name))
        # "ms per added MB" is the cost of the MB beyond the size before
        # (beyond an empty list for the smallest): constant when the cost
        # grows linearly, whatever the fixed cost of a run.
        sizes = [float(s) for s in args.list_sizes.split(",") if s]
        kinds = [k for k in args.kinds.split(",") if k] if sizes else []
        cpu_floor = build_floor(work, "cpu_floor")
        if kinds:
            print("Conversion: wall, user and system seconds (wall / user / sys) of quorvex, of cp + "
                  "sync, of the safe-replace floor (cp, sync, rename over the old list of the same "
                  "size, sync of the directory) and the CPU floor program's user seconds")
            print()
            print("| Conversion | list MB | areas in the list / written | quorvex s | cp + sync s "
                  "| safe-replace floor s | x floor (wall) | target | x cp + sync | CPU floor user s "
                  "| x CPU floor (user) | target | ms per MB | ms per added MB | peak memory MiB |")
            print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
        for kind in kinds:
            if kind not in generate.FRAMES:
                sys.exit("no layout of a robot named %s" % kind)
            before = None
            for size_mb in sizes:
                (ours, copied, replaced, cpu, rss, size, fixed, generated,
                 written) = bench_conversion(binary, cpu_floor, work, kind, size_mb, args.runs)
                t0, s0 = before or (fixed, 0.0)
                print("| %s | %.0f | %d / %d | %.3f / %.2f / %.2f | %.3f / %.2f / %.2f "
                      "| %.3f / %.2f / %.2f | %.2f | ≤ 1.1 | %.2f | %.3f | %s | ≤ 3 "
                      "| %.2f | %.2f | %.1f |" % (
                          kind, size, generated, written, *ours, *copied, *replaced,
                          ours[0] / replaced[0], ours[0] / copied[0], cpu[1],
                          # A user time under a millisecond is no base for a ratio.
                          "%.2f" % (ours[1] / cpu[1]) if cpu[1] >= 0.001 else "-",
                          1000 * ours[0] / size,
                          1000 * (ours[0] - t0) / (size - s0), rss / 1024), flush=True)
                before = (ours[0], size)
        if kinds:
            print()
        if not args.messages.strip(","):
            return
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
        print()
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
