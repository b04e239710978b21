#!/usr/bin/env python3
"""Generates realistic quorvex inputs, deterministic from a seed.

  generate.py list KIND SIZE_MB OUT_FILE [--seed N]
      a list file in the layout of KIND's robot (fastecho, gecho, sqafix):
      headings, legends, dot leaders, carried-on and continuation lines,
      split-reply notes, CR LF line ends
  generate.py converted AREAS OUT_FILE [--seed N]
      a list file as quorvex writes it: AREAS lines "TAG description", CR LF
  generate.py netmail COUNT OUT_DIR [--replies N] [--seed N]
      COUNT stored messages: ordinary netmail of 1 to 4 KB with kludge lines,
      among them N (default 5) area-list replies of about 200 KB each
  generate.py jam COUNT OUT_BASE [--seed N]
      a JAM netmail base OUT_BASE.jhr/.jdt/.jdx/.jlr of COUNT ordinary
      messages as a tosser writes them, no reply among them
"""
import argparse
import os
import random
import struct
import zlib

LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
TAG_CHARS = LETTERS + "0123456789"
WORDS = ("general talk sysops region users programming news chat humour files hardware "
         "software linux os2 dos amiga modems fidonet policy nodelist routing games books "
         "films music radio science politics cooking travel support announcements local "
         "echomail netmail technical questions answers discussion international").split()

SYSOP = "John Doe"
OWN = (5020, 1042)
# The uplinks of the benchmark node: address, robot, tosser keyword.
UPLINKS = [((5020, 52), "AreaFix", "fastecho"), ((5020, 77), "GEcho", "gecho"),
           ((463, 1), "SqaFix", "squish")]


def tag(r):
    return "".join(r.choice(LETTERS) for _ in range(r.randint(2, 4))) + "." + \
        "".join(r.choice(TAG_CHARS) for _ in range(r.randint(3, 14)))


def words(r, lo, hi):
    return " ".join(r.choice(WORDS) for _ in range(r.randint(lo, hi)))


def fastecho_area(r):
    t = tag(r)
    mark = "* " if r.random() < 0.3 else "  "
    line = "%s%s %s %s" % (mark, t, "." * max(2, 24 - len(t)), words(r, 2, 7))
    if r.random() < 0.1:
        line += "\r\n" + " " * 40 + words(r, 2, 6)
    return line


def gecho_area(r):
    t = tag(r)
    sep = "\t" if r.random() < 0.1 else " " * max(1, 22 - len(t))
    return "%s%s%s%s" % (r.choice("+- "), t, sep, words(r, 2, 8))


def sqafix_area(r):
    t = tag(r)
    dots = "." * max(2, 22 - len(t))
    if r.random() < 0.15:
        return '%s %s  "%s\r\n%s%s"' % (t, dots, words(r, 3, 8), " " * 24, words(r, 2, 6))
    return '%s %s  "%s"' % (t, dots, words(r, 2, 8))


# What stands around the areas of one message of each robot's reply.
FRAMES = {
    "fastecho": (["Available areas for %s (2:%d/%d)" % (SYSOP, *OWN), "", "'*' - area active ", ""],
                 ["[continued]", "--- FastEcho 1.46"]),
    "gecho": (["Area list for 2:%d/%d from 2:5020/77" % OWN, "",
               " '+' linked, '-' not linked, ' ' passive", "", "-" * 61],
              ["-" * 61, "400 areas", "--- GEcho 1.20/Pro"]),
    "sqafix": (["( continued from the previous message )", "List of existing areas:", ""],
               ["", "( continued in the next message )", "--- SqaFix 1.08"]),
}
AREAS = {"fastecho": fastecho_area, "gecho": gecho_area, "sqafix": sqafix_area}


class Layout:
    """Parts of a robot's reply, drawn from a pool of areas made once."""

    def __init__(self, kind, r, pool=20000):
        self.r = r
        self.head, self.tail = FRAMES[kind]
        self.areas = [AREAS[kind](r) for _ in range(pool)]

    def part(self, areas, eol):
        lines = self.head + self.r.choices(self.areas, k=areas) + self.tail
        return eol.join(lines).replace("\r\n", eol) + eol



def write_list(kind, size_mb, path, seed):
    r = random.Random("%s-%d" % (kind, seed))
    layout = Layout(kind, r)
    target = int(size_mb * 1024 * 1024)
    written = 0
    with open(path, "wb", buffering=4 << 20) as out:
        while written < target:
            block = layout.part(400, "\r\n").encode()
            out.write(block)
            written += len(block)


def write_converted(areas, path, seed):
    r = random.Random("converted-%d" % seed)
    with open(path, "wb", buffering=4 << 20) as out:
        for _ in range(areas):
            out.write(("%s %s\r\n" % (tag(r), words(r, 3, 9))).encode())


def msg(from_name, to_name, subject, orig, dest, attr, body):
    header = bytearray(190)
    for offset, width, text in ((0, 36, from_name), (36, 36, to_name), (72, 72, subject),
                                (144, 20, "22 Dec 26  14:00:00")):
        data = text.encode("latin-1")[:width - 1]
        header[offset:offset + len(data)] = data
    struct.pack_into("<H", header, 166, dest[1])
    struct.pack_into("<H", header, 168, orig[1])
    struct.pack_into("<H", header, 172, orig[0])
    struct.pack_into("<H", header, 174, dest[0])
    struct.pack_into("<H", header, 186, attr)
    return bytes(header) + body.encode("latin-1") + b"\0"


def kludges(r, orig, dest):
    return ["\x01INTL %d:%d/%d %d:%d/%d" % (2, *dest, 2, *orig),
            "\x01MSGID: 2:%d/%d %08x" % (*orig, r.getrandbits(32)),
            "\x01PID: GoldED+ 1.1.5"]


def write_netmail(count, out_dir, seed, replies=5):
    r = random.Random("netmail-%d" % seed)
    os.makedirs(out_dir, exist_ok=True)
    replies = set(r.sample(range(1, count + 1), min(replies, count)))
    layouts = {kind: Layout(kind, r, 2000) for kind in FRAMES}
    names = ["Jane Roe", "Ivan Petrov", "Max Mustermann", SYSOP, "Sysop"]
    for number in range(1, count + 1):
        if number in replies:
            orig, robot, kind = UPLINKS[len([n for n in replies if n < number]) % 3]
            layout = layouts["sqafix" if kind == "squish" else kind]
            body = "\r".join(kludges(r, orig, OWN)) + "\r"
            while len(body) < 200 * 1024:
                body += layout.part(200, "\r")
            data = msg(robot, SYSOP, "List of areas available (1/1)", orig, OWN, 0x0001, body)
        else:
            orig = (r.choice([5020, 5030, 463, 450]), r.randint(1, 999))
            lines = kludges(r, orig, OWN)
            size = r.randint(1024, 4096)
            while sum(len(line) + 1 for line in lines) < size:
                lines.append(words(r, 4, 12))
            lines += ["", "--- GoldED+", "\x01Via 2:5020/52 @20261222.140000"]
            data = msg(r.choice(names), r.choice(names), "Re: " + words(r, 1, 4), orig, OWN,
                       r.choice([0x0001, 0x0081, 0x0101, 0x0004]), "\r".join(lines) + "\r")
        with open(os.path.join(out_dir, "%d.msg" % number), "wb") as f:
            f.write(data)


def jam_crc(text):
    # JAM-001's CRC-32 of the lower-cased text: the Zmodem CRC without its
    # final inversion.
    return ~zlib.crc32(text.lower().encode("latin-1")) & 0xFFFFFFFF


def write_jam(count, base, seed):
    r = random.Random("jam-%d" % seed)
    names = ["Jane Roe", "Ivan Petrov", "Max Mustermann", SYSOP, "Sysop"]
    jhr = bytearray(b"JAM\0" + struct.pack("<5I", 1766000000, count, count, 0xFFFFFFFF, 1))
    jhr += bytes(1024 - len(jhr))
    jdt = bytearray()
    jdx = bytearray()
    for number in range(1, count + 1):
        orig = (r.choice([5020, 5030, 463, 450]), r.randint(1, 999))
        to_name = r.choice(names)
        fields = [(0, "2:%d/%d" % orig), (1, "2:%d/%d" % OWN), (2, r.choice(names)),
                  (3, to_name), (6, "Re: " + words(r, 1, 4)),
                  (4, "2:%d/%d %08x" % (*orig, r.getrandbits(32))), (7, "GoldED+ 1.1.5")]
        sub = b"".join(struct.pack("<HHI", fid, 0, len(text)) + text.encode("latin-1")
                       for fid, text in fields)
        lines = []
        size = r.randint(1024, 4096)
        while sum(len(line) + 1 for line in lines) < size:
            lines.append(words(r, 4, 12))
        text = ("\r".join(lines + ["", "--- GoldED+"]) + "\r").encode("latin-1")
        jdx += struct.pack("<II", jam_crc(to_name), len(jhr))
        jhr += b"JAM\0" + struct.pack("<HHIIIIIIIIIIIIIIIII", 1, 0, len(sub), 0, 0xFFFFFFFF,
                                        0xFFFFFFFF, 0, 0, 0, 1766000000 + number, 0,
                                        1766000000 + number, number, 0x02000004, 0, len(jdt),
                                        len(text), 0xFFFFFFFF, 0) + sub
        jdt += text
    for ext, data in ((".jhr", jhr), (".jdt", jdt), (".jdx", jdx), (".jlr", b"")):
        with open(base + ext, "wb") as f:
            f.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="what", required=True)
    lst = sub.add_parser("list")
    lst.add_argument("kind", choices=sorted(FRAMES))
    lst.add_argument("size_mb", type=float)
    lst.add_argument("out_file")
    conv = sub.add_parser("converted")
    conv.add_argument("areas", type=int)
    conv.add_argument("out_file")
    net = sub.add_parser("netmail")
    net.add_argument("count", type=int)
    net.add_argument("out_dir")
    net.add_argument("--replies", type=int, default=5)
    jam = sub.add_parser("jam")
    jam.add_argument("count", type=int)
    jam.add_argument("out_base")
    for p in (lst, conv, net, jam):
        p.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    if args.what == "list":
        write_list(args.kind, args.size_mb, args.out_file, args.seed)
    elif args.what == "converted":
        write_converted(args.areas, args.out_file, args.seed)
    elif args.what == "jam":
        write_jam(args.count, args.out_base, args.seed)
    else:
        write_netmail(args.count, args.out_dir, args.seed, args.replies)


if __name__ == "__main__":
    main()
