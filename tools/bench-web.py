#!/usr/bin/env python3
"""The web page's cost: the console on the simulator with the page on, WATCHERS event streams
open (20 by default, each as a watching browser holds it, each from an address of its own), for
TICKS ticks (default 500). Prints the console's threads and private memory (Private_Clean and
Private_Dirty of /proc/PID/smaps_rollup) idle with the page off and on, the poll gaps on the
wire, the console's CPU per tick with the watchers against with none, the time from each tick's
poll on the wire to its event at every watcher (median and worst) and the worst gap between two
events at one watcher, the page's size and load time on loopback; then the browser test's table
of abusive clients (tests/web/web_e2e.py), with the page's STOP and a rotctld S timed on the wire
and the console's peak memory during each.

Usage: /usr/bin/python3 tools/bench-web.py BUILD_DIR [WATCHERS] [TICKS]
"""
import http.client
import os
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
sys.dont_write_bytecode = True  # no compiled Python beside the test
import web_e2e  # noqa: E402  (the browser test's console, simulator and line follower)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    build = sys.argv[1]
    watchers = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    ticks = int(sys.argv[3]) if len(sys.argv) > 3 else 500

    class Args:
        kelvra = os.path.join(build, "console", "kelvra")
        wine = False

    import shutil
    import subprocess
    import tempfile
    folder = tempfile.mkdtemp(prefix="kelvra-bench-web.")
    program = os.path.join(folder, "program")
    os.makedirs(program)
    record = os.path.join(folder, "record")
    sim = subprocess.Popen([os.path.join(build, "tools", "simulator", "kelvra-sim"), "--folder", program, "--port", "1",
                            "--quiet", "--record", record, "--speed", "5"])
    while not os.path.islink(os.path.join(program, "com1")):
        time.sleep(0.05)
    line = web_e2e.Line(record)
    off, on = web_e2e.idle_cost(Args, folder, record)
    print("idle: page off %d threads, %d kB private; page on %d threads, %d kB private (%+d threads, %+d kB)"
          % (off + on + (on[0] - off[0], on[1] - off[1])))
    port, net_port = web_e2e.free_port(), web_e2e.free_port()
    console = web_e2e.start_console(Args, folder, port, net_port, record)
    try:
        origin = {"Origin": "http://127.0.0.1:%d" % port, "Content-Type": "application/x-www-form-urlencoded"}
        _, headers, _ = web_e2e.request(port, "POST", "/login", origin, ("password=" + web_e2e.PASSWORD).encode())
        cookie = {"Cookie": headers["Set-Cookie"].split(";")[0]}

        loads = []
        for _ in range(20):
            begun = time.monotonic()
            size = sum(len(web_e2e.request(port, "GET", p, cookie)[2]) for p in ("/", "/app.js", "/style.css", "/presets"))
            loads.append(time.monotonic() - begun)

        time.sleep(1)
        idle_from, idle_cpu = time.monotonic(), cpu_seconds(console.pid)
        time.sleep(ticks / 5 / 5)
        idle = (cpu_seconds(console.pid) - idle_cpu) / ((time.monotonic() - idle_from) * 5)

        arrivals = [[] for _ in range(watchers)]
        stop = threading.Event()

        def watch(i):
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30,
                                                    source_address=("127.0.9.%d" % (1 + i), 0))
            connection.request("GET", "/events", headers=cookie)
            response = connection.getresponse()
            while not stop.is_set():
                text = response.fp.readline()
                if text.startswith(b"data:"):
                    arrivals[i].append(time.monotonic())
            connection.close()

        threads = [threading.Thread(target=watch, args=(i,), daemon=True) for i in range(watchers)]
        for t in threads:
            t.start()
        time.sleep(1)
        web_e2e.request(port, "POST", "/start?target=359", dict(cookie, **origin), b"")
        begun, cpu = time.monotonic(), cpu_seconds(console.pid)
        time.sleep(ticks / 5)
        ended = time.monotonic()
        busy = (cpu_seconds(console.pid) - cpu) / ((ended - begun) * 5)
        stop.set()
        polls = line.poll_times(begun, ended)
        gaps = [b - a for a, b in zip(polls, polls[1:])]
        # Each event against the poll nearest to it: the event of a tick leaves right after its
        # poll, and the record shows the poll byte a little late (the line's 1 ms a byte and the
        # follower's 2 ms look), so a difference may come out below zero.
        latencies = []
        for times in arrivals:
            for arrival in times:
                if polls and polls[0] - 0.1 <= arrival <= polls[-1] + 0.1:
                    latencies.append(min((arrival - poll for poll in polls), key=abs))
        print("page: %d bytes (page, script, style, presets); load on loopback median %.1f ms, worst %.1f ms"
              % (size, statistics.median(loads) * 1000, max(loads) * 1000))
        print("polls with %d watchers: %d in %.1f s; gaps median %.1f ms, worst %.1f ms"
              % (watchers, len(polls), ended - begun, statistics.median(gaps) * 1000, max(gaps) * 1000))
        print("CPU per tick: %.2f ms with %d watchers, %.2f ms with none (ratio %.2f)"
              % (busy * 1000, watchers, idle * 1000, busy / idle if idle else float("inf")))
        print("tick (poll seen on the wire) to event at the watcher: median %.2f ms, worst %.2f ms over %d events"
              % (statistics.median(latencies) * 1000, max(latencies) * 1000, len(latencies)))
        event_gaps = [b - a for times in arrivals for a, b in zip(times, times[1:])]
        print("events at each of %d watchers: worst gap %.1f ms" % (watchers, max(event_gaps) * 1000))

        session = {"Cookie": cookie["Cookie"]}
        figures = web_e2e.abuse(port, net_port, line, session, origin["Origin"], web_e2e.Watch(console.pid))
        print("attack | page STOP answered | on the line | rotctld S | worst poll gap | peak RSS growth | peak fds")
        for name, answered, page, rotctld, worst, rss, fds in figures:
            print("%s | %.0f ms | %.0f ms | %.0f ms | %.0f ms | %d kB | %d"
                  % (name, answered * 1000, page * 1000, rotctld * 1000, worst * 1000, rss, fds))
    finally:
        console.terminate()
        sim.terminate()
        console.wait(10)
        sim.wait(10)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
