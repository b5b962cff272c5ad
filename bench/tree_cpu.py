#!/usr/bin/env python3
"""CPU time of process trees, in nanoseconds.

Usage: tree_cpu.py ROOT_PID...
Prints one line per root: "TREE UI WEB NETWORK", the CPU time of the root's whole tree, of
the root itself, of its WebKit web processes and of its network processes.

Each process's time is its thread group's run time from the kernel's task statistics
(netlink, TASKSTATS_CMD_GET by thread group): exact to the nanosecond and inclusive of the
threads that have ended. /proc/PID/stat counts in clock ticks (10 ms), too coarse for an
idle process over a minute; it is the fallback where the task statistics cannot be asked.
"""
import os
import socket
import struct
import sys

NETLINK_GENERIC = 16
GENL_ID_CTRL = 0x10
CTRL_CMD_GETFAMILY = 3
CTRL_ATTR_FAMILY_ID = 1
CTRL_ATTR_FAMILY_NAME = 2
TASKSTATS_CMD_GET = 1
TASKSTATS_CMD_ATTR_TGID = 2
TASKSTATS_TYPE_STATS = 3
TASKSTATS_TYPE_AGGR_TGID = 5
# struct taskstats: cpu_run_virtual_total (the summed run time of the scheduler, ns).
RUN_VIRTUAL_OFFSET = 72
NLMSG_ERROR = 2

TICK_NS = 1_000_000_000 // os.sysconf("SC_CLK_TCK")


def attribute(kind, data):
    length = 4 + len(data)
    return struct.pack("HH", length, kind) + data + b"\0" * (-length % 4)


def attributes(data, start, end):
    found = {}
    while start + 4 <= end:
        length, kind = struct.unpack_from("HH", data, start)
        if length < 4:
            break
        found.setdefault(kind & 0x7FFF, (start + 4, start + length))
        start += (length + 3) & ~3
    return found


class TaskStats:
    def __init__(self):
        self.sock = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, NETLINK_GENERIC)
        self.sock.bind((0, 0))
        self.seq = 0
        reply = self.ask(GENL_ID_CTRL, CTRL_CMD_GETFAMILY, attribute(CTRL_ATTR_FAMILY_NAME, b"TASKSTATS\0"))
        if reply is None:
            raise OSError("no task statistics")
        at = attributes(reply, 20, len(reply))[CTRL_ATTR_FAMILY_ID][0]
        self.family = struct.unpack_from("H", reply, at)[0]

    def ask(self, family, command, payload):
        self.seq += 1
        body = struct.pack("BBH", command, 1, 0) + payload
        self.sock.send(struct.pack("IHHII", 16 + len(body), family, 1, self.seq, 0) + body)
        reply = self.sock.recv(65536)
        if struct.unpack_from("H", reply, 4)[0] == NLMSG_ERROR:
            return None
        return reply

    def run_ns(self, tgid):
        reply = self.ask(self.family, TASKSTATS_CMD_GET, attribute(TASKSTATS_CMD_ATTR_TGID, struct.pack("I", tgid)))
        if reply is None:
            return None
        outer = attributes(reply, 20, len(reply)).get(TASKSTATS_TYPE_AGGR_TGID)
        if outer is None:
            return None
        stats = attributes(reply, *outer).get(TASKSTATS_TYPE_STATS)
        if stats is None or stats[1] - stats[0] < RUN_VIRTUAL_OFFSET + 8:
            return None
        return struct.unpack_from("Q", reply, stats[0] + RUN_VIRTUAL_OFFSET)[0]


def stat_fields(pid):
    with open(f"/proc/{pid}/stat") as f:
        text = f.read()
    name = text[text.index("(") + 1 : text.rindex(")")]
    return name, text[text.rindex(")") + 2 :].split()


def main():
    roots = [int(arg) for arg in sys.argv[1:]]
    children, names, ticks = {}, {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            name, fields = stat_fields(entry)
        except (OSError, ValueError):
            continue
        pid = int(entry)
        names[pid] = name
        ticks[pid] = int(fields[11]) + int(fields[12])  # utime, stime
        children.setdefault(int(fields[1]), []).append(pid)
    try:
        stats = TaskStats()
    except OSError:
        stats = None

    def cpu_ns(pid):
        ns = stats.run_ns(pid) if stats is not None else None
        return ns if ns is not None else ticks.get(pid, 0) * TICK_NS

    for root in roots:
        tree, ui, web, net = 0, 0, 0, 0
        todo = [root] if root in names else []
        while todo:
            pid = todo.pop()
            todo.extend(children.get(pid, []))
            ns = cpu_ns(pid)
            tree += ns
            if pid == root:
                ui += ns
            elif names[pid] == "WebKitWebProces":
                web += ns
            elif names[pid] == "WebKitNetworkPr":
                net += ns
        print(tree, ui, web, net)


if __name__ == "__main__":
    main()
