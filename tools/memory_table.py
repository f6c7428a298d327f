#!/usr/bin/env python3
"""Table of the largest heap allocations alive at the peak of a heaptrack run.

    heaptrack_print -f FILE -p 1 -a 0 -T 0 -l 0 -m 0 -n 100000 | memory_table.py SRC_ROOT [ROWS]

Reads the unmerged peak report of heaptrack_print (one block per call stack,
the bytes that stack held when the whole heap was at its peak) and groups the
blocks by the first frame in the program's own sources outside src/core (the
routine that asked for the array). Each row gives the bytes, the number of
allocations, that frame and its caller, and the source text of the frame's
line (usually the array's name).
"""
import re
import sys

UNITS = {"": 1, "K": 1e3, "M": 1e6, "G": 1e9}


def to_bytes(text):
    m = re.match(r"([0-9.]+)([KMG]?)", text)
    return float(m.group(1)) * UNITS[m.group(2)]


def source_line(root, loc):
    path, _, line = loc.rpartition(":")
    path = path.replace("../", "", 1) if path.startswith("../src/") else path
    try:
        with open(f"{root}/{path}", encoding="utf-8", errors="replace") as f:
            for k, text in enumerate(f, 1):
                if k == int(line):
                    return " ".join(text.split())
    except (OSError, ValueError):
        pass
    return ""


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "."
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    blocks, cur, total = [], None, None
    for raw in sys.stdin:
        line = raw.rstrip("\n")
        m = re.match(r"^([0-9.]+[KMG]?)B? peak memory consumed over (\d+) calls from", line)
        if m:
            cur = {"bytes": to_bytes(m.group(1)), "calls": int(m.group(2)), "frames": []}
            blocks.append(cur)
            continue
        m = re.match(r"^peak heap memory consumption: ([0-9.]+[KMG]?)", line)
        if m:
            total = to_bytes(m.group(1))
        if cur is None:
            continue
        m = re.match(r"^  (\S.*)$", line)
        if m:
            cur["frames"].append([m.group(1), ""])
            continue
        m = re.match(r"^    at (.*)$", line)
        if m and cur["frames"]:
            cur["frames"][-1][1] = m.group(1)
    groups = {}
    for b in blocks:
        own = [(fn, at) for fn, at in b["frames"] if "/src/" in at and "/src/core/" not in at]
        if own:
            key = own[0][1]
            caller = own[1][1] if len(own) > 1 else ""
            fn = own[0][0]
        else:
            lib = next((fn for fn, _ in b["frames"] if fn and not fn.startswith("0x")), "?")
            key, caller, fn = "(library) " + lib[:60], "", lib
        g = groups.setdefault(key, {"bytes": 0.0, "calls": 0, "fn": fn, "callers": {}})
        g["bytes"] += b["bytes"]
        g["calls"] += b["calls"]
        g["callers"][caller] = g["callers"].get(caller, 0.0) + b["bytes"]
    ranked = sorted(groups.items(), key=lambda kv: -kv[1]["bytes"])
    if total is not None:
        print(f"peak heap: {total / 1e6:.1f} MB")
    print(f"{'MB':>8} {'allocs':>7}  site (caller)  source")
    for key, g in ranked[:rows]:
        caller = max(g["callers"].items(), key=lambda kv: kv[1])[0]
        short = lambda p: p.replace("../src/", "")
        text = source_line(root, key) if not key.startswith("(") else ""
        print(f"{g['bytes'] / 1e6:8.2f} {g['calls']:7d}  {short(key)} ({short(caller)})  {text[:90]}")
    rest = sum(g["bytes"] for _, g in ranked[rows:])
    print(f"{rest / 1e6:8.2f}          all other sites")


if __name__ == "__main__":
    main()
