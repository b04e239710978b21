#!/usr/bin/env python3
"""Generates realistic quorvex inputs, deterministic from a seed.

  generate.py list KIND SIZE_MB OUT_FILE [--seed N]
      a list file in the layout of KIND's robot (one of the twelve: fastecho,
      gecho, sqafix, hpt, sbbsecho, crashmail, mbse, fmail, mystic, bbbs,
      jnode, binkterm): headings, legends, flag columns, dot leaders,
      carried-on and continuation lines, split-reply notes, CR LF line ends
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
import itertools
import random
import struct
import sys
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


# A list's areas are drawn from a pool, each tag made unique on the way: a
# serial number in hexadecimal, in the place that the pool's areas keep for it
# at the start of the part behind the dot (a list names each area once).
SERIAL_PLACE = "\0" * 7
unique_tags = False


def tag(r):
    head = "".join(r.choices(LETTERS, k=r.randint(2, 4)))
    if unique_tags:
        return head + "." + SERIAL_PLACE + "".join(r.choices(TAG_CHARS, k=r.randint(0, 7)))
    return head + "." + "".join(r.choices(TAG_CHARS, k=r.randint(3, 14)))


def words(r, lo, hi):
    return " ".join(r.choices(WORDS, k=r.randint(lo, hi)))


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


def hpt_area(r):
    # Four flag columns, the tag, dots and the quoted description, its closing
    # quote in column 79; an area without a description has no dots.
    flags = r.choice(["*   ", "*S  ", " S  ", "    ", "*SR ", "*  M"])
    t = tag(r)
    if r.random() < 0.05:
        return "%s %s" % (flags, t)
    desc = '"%s"' % words(r, 2, 6)[:50]
    head = "%s %s " % (flags, t)
    return "%s%s %s" % (head, "." * max(1, 79 - len(head) - 1 - len(desc)), desc)


def sbbsecho_area(r):
    # The tag padded to the longest tag of the reply (19 characters here).
    return "%-19s %s" % (tag(r), words(r, 2, 8))


def crashmail_area(r):
    t = tag(r)
    return "%c%-28.28s  %-33.33s  %8.8s" % (r.choice("* %"), t, words(r, 2, 6), r.choice("?0123"))


def mbse_area(r):
    return ("%s %-25s %-45s" % (r.choice(["SR  ", "    ", "S   "]), tag(r), words(r, 2, 6))).rstrip()


def fmail_area(r):
    return "%c %-24s  %s" % (r.choice("* +"), tag(r), words(r, 2, 7)[:50])


def mystic_area(r):
    return "  %-41s%s" % (tag(r), words(r, 2, 6)[:36])


def bbbs_area(r):
    # The feed address's "(" in column 33, the description in double quotes.
    return '%c%-31s(2:5020/52) "%s"' % (r.choice("+ "), tag(r), words(r, 2, 6)[:30])


def jnode_area(r):
    mark = r.choice(["* ", "  "])
    if r.random() < 0.05:
        return mark + tag(r)
    return "%s%s - %s" % (mark, tag(r), words(r, 2, 8))


def binkterm_area(r):
    return "%-20s%s" % (tag(r), words(r, 2, 8))


ADDRESS = "2:%d/%d" % OWN
# What stands around the areas of one message of each robot's reply.
FRAMES = {
    "fastecho": (["Available areas for %s (%s)" % (SYSOP, ADDRESS), "", "'*' - area active ", ""],
                 ["[continued]", "--- FastEcho 1.46"]),
    "gecho": (["Area list for %s from 2:5020/77" % ADDRESS, "",
               " '+' linked, '-' not linked, ' ' passive", "", "-" * 61],
              ["-" * 61, "400 areas", "--- GEcho 1.20/Pro"]),
    "sqafix": (["( continued from the previous message )", "List of existing areas:", ""],
               ["", "( continued in the next message )", "--- SqaFix 1.08"]),
    "hpt": (["Available areas for %s" % ADDRESS, ""],
            ["", "'*' = area is active", "'R' = area is readonly for you",
             "'W' = area is writeonly for you", "'M' = area is mandatory for you",
             "'S' = area is rescanable", "", " 400 area(s) available, 120 area(s) linked", "",
             "--- hpt/lnx 1.9 2024-03-02 areafix"]),
    "sbbsecho": ([], ["--- SBBSecho 3.37-Linux"]),
    "crashmail": (["This is a list of all available areas at %s.0:" % ADDRESS, "",
                   " Group: <No group>", "",
                   " Tagname                       Description                         KB/week",
                   " ----------------------------  ---------------------------------   -------"],
                  ["", "Totally 400 areas, you are connected to 120 of them.",
                   "A '*' means that you are connected to the area.",
                   "A '%' means that you are the feed for the area."]),
    "mbse": (["Dear %s:" % SYSOP, "", " The following is a list of all message areas", "", "",
              "Group FIDO - FidoNet areas (%s@fidonet)" % ADDRESS,
              "Con  Message area              Description",
              "---- ------------------------- " + "-" * 45],
             ["-" * 77, "400 Available areas.", "400 Total Available areas.", "", "Con means:",
              " R  - You receive mail from my system", " S  - You may send mail to my system",
              " P  - The message area is temporary paused", " C  - You are cutoff from this area",
              "", " You are welcome: Jane Roe", "", "... Carpe diem",
              "--- MBSE BBS v1.0.8 (Linux-x86_64)"]),
    "fmail": (["Available areas for %s:" % ADDRESS, "", "Group A", ""],
              ["", "* indicates that you are connected to this area.",
               "You are connected to 120 of 400 available areas."]),
    "mystic": (["Your AREAFIX request has been processed", "", "Command: %LIST",
                " Result: List of all areas:"], [""]),
    "bbbs": ([" List of all echo areas available for node %s.0." % ADDRESS,
              " + = Area already connected", ""], ["", "", "--- BBBS/Li6 v4.10 Toy-7"]),
    "jnode": (["Legend: * - subscribed", "", "========== List of echoareas =========="],
              ["========== List of echoareas ==========", "", "", "--- jNode ver. 1.5"]),
    "binkterm": (["> %LIST", ""], ["", "--- BinktermPHP v1.10.3"]),
}
AREAS = {"fastecho": fastecho_area, "gecho": gecho_area, "sqafix": sqafix_area,
         "hpt": hpt_area, "sbbsecho": sbbsecho_area, "crashmail": crashmail_area,
         "mbse": mbse_area, "fmail": fmail_area, "mystic": mystic_area, "bbbs": bbbs_area,
         "jnode": jnode_area, "binkterm": binkterm_area}
# The word of each kind on a node= line.
KEYWORDS = {kind: kind for kind in FRAMES}
KEYWORDS["sqafix"] = "squish"
# The areas of one message of a reply.
PART_AREAS = 400


class Layout:
    """Parts of a robot's reply, drawn from a pool of areas made once; with
    serials, each tag made unique by the next of them."""

    def __init__(self, kind, r, pool=20000, serials=None):
        global unique_tags
        self.r = r
        self.head, self.tail = FRAMES[kind]
        self.serials = serials
        unique_tags = serials is not None
        try:
            self.areas = [AREAS[kind](r) for _ in range(pool)]
        finally:
            unique_tags = False

    def part(self, areas, eol):
        chosen = self.r.choices(self.areas, k=areas)
        if self.serials is not None:
            chosen = [line.replace(SERIAL_PLACE, "%07X" % next(self.serials)) for line in chosen]
        lines = self.head + chosen + self.tail
        return eol.join(lines).replace("\r\n", eol) + eol



def write_list(kind, size_mb, path, seed):
    """Writes the list, each area once; returns how many areas it names."""
    r = random.Random("%s-%d" % (kind, seed))
    layout = Layout(kind, r, serials=itertools.count())
    target = int(size_mb * 1024 * 1024)
    written = areas = 0
    with open(path, "wb", buffering=4 << 20) as out:
        while written < target:
            block = layout.part(PART_AREAS, "\r\n").encode()
            out.write(block)
            written += len(block)
            areas += PART_AREAS
    if areas > 16 ** len(SERIAL_PLACE):
        sys.exit("more areas than serial numbers")
    return areas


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
    layouts = {kind: Layout(kind, r, 2000) for kind in ("fastecho", "gecho", "sqafix")}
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


def write_road(node, areas, reply_areas, parts, seed):
    """A node whose list (list.lst, in the converted form) names AREAS areas
    and whose netmail directory holds an SBBSecho reply of REPLY_AREAS areas
    in PARTS messages, half of them in the list (at most all of it) and the
    others new; returns the new areas' lines as the merge appends them (CR
    LF), in the reply's order."""
    r = random.Random("road-%d" % seed)
    netmail = os.path.join(node, "netmail")
    os.makedirs(netmail, exist_ok=True)
    tags = []
    with open(os.path.join(node, "list.lst"), "wb", buffering=4 << 20) as out:
        for number in range(areas):
            # Hexadecimal serials: no old tag is one of the new ones below.
            t = "%s.%07X" % ("".join(r.choices(LETTERS, k=3)), number)
            tags.append(t)
            out.write(("%s %s\r\n" % (t, words(r, 3, 9))).encode())
    old = min(reply_areas // 2, areas)
    new = ["NEW.G%06X" % number for number in range(reply_areas - old)]
    lines = [(t, words(r, 2, 8)) for t in r.sample(tags, old) + new]
    r.shuffle(lines)
    per = (len(lines) + parts - 1) // parts
    for part in range(parts):
        chunk = ["%-19s %s" % line for line in lines[part * per:(part + 1) * per]]
        tail = ["Continued in next message..."] if part + 1 < parts else []
        body = "\r".join(["\x01MSGID: 2:5020/52 %08x" % (part + 1)] + chunk + tail +
                         ["--- SBBSecho 3.37-Linux"]) + "\r"
        with open(os.path.join(netmail, "%d.msg" % (part + 1)), "wb") as f:
            f.write(msg("SBBSecho", SYSOP, "List of Available Areas", (5020, 52), OWN, 0x0001,
                        body))
    with open(os.path.join(node, "quorvex.cfg"), "w") as f:
        f.write("netmail=netmail\nsysop=%s\naddress=%d/%d\nnode=5020/52 list.lst sbbsecho\n"
                % (SYSOP, *OWN))
    return "".join("%s %s\r\n" % line for line in lines if line[0].startswith("NEW.G"))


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
        print(write_list(args.kind, args.size_mb, args.out_file, args.seed))
    elif args.what == "converted":
        write_converted(args.areas, args.out_file, args.seed)
    elif args.what == "jam":
        write_jam(args.count, args.out_base, args.seed)
    else:
        write_netmail(args.count, args.out_dir, args.seed, args.replies)


if __name__ == "__main__":
    main()
