#!/usr/bin/env python3
"""The console's web page in Debian's headless Chromium, with the console on the simulator.

Usage: web_e2e.py KELVRA KELVRA_SIM [--wine] [--screenshots DIR] [--idle-cost]

Checks, in this order: the HTTP-level refusals (no session, wrong Host, foreign Origin, wrong
passwords slowed down), each with nothing on the line; the page in the browser without Locator
and with Auto START off (what to set, degrees still turn, a preset asks for START); the page in
the browser (log in, the azimuth follows the turning antenna, STOP, a preset, a typed target with
START, the target box's refusals, the station box with both paths, a call with an override, bad
inputs, a tap on the map, park) at 1280 px, then at 360 px (the controls' sizes, both themes'
contrast, screenshots, the page's weight, first draw throttled 4x and a tick's script time), the
port lost, log-out, and the page in Polish; then a table of abusive clients (a 300 MB chunked body, a 300 MB head, slowloris, held
and never-read event streams, plain connections held, from one and from many addresses), during
each of which the page's STOP and a rotctld S must reach the line within 1 s while the polls are
timed on the wire and the console's memory and descriptors are watched; then a second console on
the same Web_Port, refused with 9100, and SIGTERM with 48 slowloris connections held.
With --wine, KELVRA is kelvra.exe and runs under Wine with the simulator's line as COM3
(tests/windows/console_e2e.sh's way); the browser reaches it on loopback.
"""
import argparse
import gzip
import http.client
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

PASSWORD = "kelvra-test-secret"
PARK = 200
failures = []


def check(condition, what):
    print(("ok: " if condition else "FAIL: ") + what, flush=True)
    if not condition:
        failures.append(what)
    return condition


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Line:
    """What the console sent the simulator, with the time each byte was seen in the record."""

    def __init__(self, path):
        self.path = path
        self.bytes = []  # (time, byte)
        self.offset = 0
        self.lock = threading.Lock()
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.follow, daemon=True)
        self.thread.start()

    def follow(self):
        while not self.stopped.is_set():
            try:
                with open(self.path, "rb") as f:
                    f.seek(self.offset)
                    data = f.read()
            except FileNotFoundError:
                data = b""
            now = time.monotonic()
            with self.lock:
                self.offset += len(data)
                self.bytes.extend((now, b) for b in data)
            time.sleep(0.002)

    def text(self, since=0.0):
        with self.lock:
            return bytes(b for t, b in self.bytes if t >= since).decode("latin-1")

    def commands(self, since=0.0):
        """The text without the polls."""
        return self.text(since).replace("C", "")

    def wait_for(self, text, since, timeout=5.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                sent = [(t, b) for t, b in self.bytes if t >= since]
            joined = bytes(b for _, b in sent).decode("latin-1").replace("C", "")
            if text in joined:
                return True
            time.sleep(0.01)
        return False

    def first(self, text, since, timeout):
        """When the byte first showed on the line after since; since + 99 when it did not."""
        if not self.wait_for(text, since, timeout):
            return since + 99
        with self.lock:
            return min(t for t, b in self.bytes if t >= since and b == ord(text))

    def poll_times(self, since, until):
        with self.lock:
            return [t for t, b in self.bytes if since <= t <= until and b == ord("C")]


def request(port, method, path, headers=None, body=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    connection.request(method, path, body=body, headers=headers or {})
    response = connection.getresponse()
    data = response.read()
    connection.close()
    return response.status, dict(response.getheaders()), data


def start_console(args, folder, port, net_port, sim_record, web=True, station=True, auto_start=True):
    """The console on the simulator's line; with web=False the page is off (no Web_Port); with
    station=False it has no Locator and no Park_Azimuth."""
    ini = ("[Default]\r\nCOM_PORT={com}\r\nAuto_Start={auto}\r\nMem_1=Europe\r\nMem_1_a=45\r\n"
           "Mem_3=Japan\r\nMem_3_a=35\r\nMem_4=\u0141\u00f3d\u017a\r\nMem_4_a=160\r\n"
           "Net_Port={net}\r\n{page}Reopen_Port=1\r\n{station}").format(
        com=3 if args.wine else 1, net=net_port, auto=int(auto_start),
        page="Web_Port=%d\r\nWeb_Password=%s\r\n" % (port, PASSWORD) if web else "",
        station="Locator=JO91qs\r\nPark_Azimuth=%d\r\n" % PARK if station else "")
    environment = dict(os.environ)
    if args.wine:
        exe_folder = os.path.dirname(os.path.abspath(args.kelvra))
        with open(os.path.join(exe_folder, "kelvra.ini"), "wb") as f:
            f.write(ini.encode("cp1250"))
        command = [os.environ.get("KELVRA_WINE", "wine"), args.kelvra]
        # A Polish Windows, whose ANSI code page (1250) the cp1250 file is read in.
        environment["LC_ALL"] = "pl_PL.UTF-8"
    else:
        program = os.path.join(folder, "program")
        os.makedirs(program, exist_ok=True)
        shutil.copy(args.kelvra, os.path.join(program, "kelvra"))
        with open(os.path.join(program, "kelvra.ini"), "wb") as f:
            f.write(ini.encode("utf-8"))
        command = [os.path.join(program, "kelvra")]
        environment["QT_QPA_PLATFORM"] = "offscreen"
    log = open(os.path.join(folder, "console.log"), "wb")
    console = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, env=environment,
                               cwd=os.path.dirname(os.path.abspath(command[-1])))
    deadline = time.monotonic() + (60 if args.wine else 15)
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port if web else net_port), timeout=1):
                return console
        except OSError:
            if console.poll() is not None:
                break
            time.sleep(0.1)
    console.kill()
    sys.exit("FAIL: the console serves no page: " + open(os.path.join(folder, "console.log"), errors="replace").read())


def end_console(console, args):
    """Ends a console of the test's and waits until its line is free for the next one."""
    console.terminate()
    try:
        console.wait(20)
    except subprocess.TimeoutExpired:
        console.kill()
        console.wait()
    time.sleep(1 if args.wine else 0.2)


def console_process(console):
    """The process that runs the console: the one started, or under Wine the kelvra.exe process."""
    def cmdline(pid):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""
    if "kelvra.exe" in cmdline(console.pid) or "kelvra.exe" not in " ".join(console.args):
        return console.pid
    found = [int(p) for p in os.listdir("/proc") if p.isdigit() and "kelvra.exe" in cmdline(p)
             and "wine" not in cmdline(p).split("\0")[0].rsplit("/", 1)[-1]]
    return max(found) if found else console.pid


def process_cost(pid):
    """The process's threads and private memory (Private_Clean + Private_Dirty, kB)."""
    with open("/proc/%d/smaps_rollup" % pid) as f:
        private = sum(int(l.split()[1]) for l in f if l.startswith(("Private_Clean:", "Private_Dirty:")))
    return len(os.listdir("/proc/%d/task" % pid)), private


def idle_cost(args, folder, record, rounds=3):
    """Threads and private memory of the console idle for 3 s, the page off and on in turn;
    the medians of the rounds, (off, on)."""
    import statistics
    costs = {False: [], True: []}
    for _ in range(rounds):
        for web in (False, True):
            console = start_console(args, folder, free_port(), free_port(), record, web=web)
            try:
                time.sleep(3)
                costs[web].append(process_cost(console_process(console)))
            finally:
                end_console(console, args)
    return [tuple(statistics.median(c[i] for c in costs[web]) for i in (0, 1)) for web in (False, True)]


def http_level(port, line, origin):
    since = time.monotonic()
    status, _, _ = request(port, "GET", "/presets")
    check(status == 401, "no session: the presets are refused (%d)" % status)
    status, _, _ = request(port, "GET", "/events")
    check(status == 401, "no session: the event stream is refused (%d)" % status)
    for path in ("/stop", "/start?target=90", "/preset?n=3", "/point?degrees=90"):
        status, _, _ = request(port, "POST", path, {"Origin": origin}, b"")
        check(status == 401, "no session: POST %s refused (%d)" % (path, status))
    status, _, _ = request(port, "GET", "/", {"Host": "rebind.example.com:%d" % port})
    check(status == 421, "a foreign name in Host is refused (%d)" % status)

    # Three wrong passwords, then one try a second.
    statuses = [request(port, "POST", "/login", {"Origin": origin, "Content-Type": "application/x-www-form-urlencoded"},
                        b"password=wrong")[0] for _ in range(4)]
    check(statuses == [401, 401, 401, 429], "wrong passwords: the fourth at once is slowed down (%s)" % statuses)
    time.sleep(1.1)
    status, headers, _ = request(port, "POST", "/login",
                                 {"Origin": origin, "Content-Type": "application/x-www-form-urlencoded"},
                                 ("password=" + PASSWORD).encode())
    cookie = headers.get("Set-Cookie", "")
    check(status == 303 and "HttpOnly" in cookie and "SameSite=Strict" in cookie,
          "the right password gives an HttpOnly, SameSite=Strict session cookie")
    session = {"Cookie": cookie.split(";")[0]}
    status, _, _ = request(port, "POST", "/stop", dict(session, Origin="http://evil.example.com"), b"")
    check(status == 403, "a foreign Origin is refused, with a valid session (%d)" % status)
    status, _, _ = request(port, "POST", "/stop", session, b"")
    check(status == 403, "a POST without Origin is refused (%d)" % status)
    status, _, _ = request(port, "POST", "/start?target=90x", dict(session, Origin=origin), b"")
    check(status == 400, "a target the window's box would not take is refused (%d)" % status)
    # START with no digit would be a move to north: refused, as the page refuses it.
    statuses = [request(port, "POST", "/start" + query, dict(session, Origin=origin), b"")[0]
                for query in ("?target=", "?target=.", "?target=...", "?target=..5", "")]
    check(statuses == [400] * 5, "START with no digit in its target is refused (%s)" % statuses)
    # The password counts in the form body alone, never in the query string.
    status, _, _ = request(port, "POST", "/login?password=" + PASSWORD, {"Origin": origin}, b"")
    check(status == 401, "a password in the query string is not taken (%d)" % status)
    # Log out ends the session and clears its cookie; a new login gives another.
    status, headers, _ = request(port, "POST", "/logout", dict(session, Origin=origin), b"")
    check(status == 303 and "Max-Age=0" in headers.get("Set-Cookie", ""), "log-out clears the cookie (%d)" % status)
    status, _, _ = request(port, "GET", "/presets", session)
    check(status == 401, "after the log-out the old session is refused (%d)" % status)
    status, headers, _ = request(port, "POST", "/login",
                                 {"Origin": origin, "Content-Type": "application/x-www-form-urlencoded"},
                                 ("password=" + PASSWORD).encode())
    session = {"Cookie": headers.get("Set-Cookie", "").split(";")[0]}
    check(status == 303 and request(port, "GET", "/presets", session)[0] == 200, "a new login gives a new session")
    wire_level(port)
    time.sleep(0.5)
    check(line.commands(since) == "", "nothing but polls reached the line: %r" % line.commands(since))
    return session


def login(port, origin):
    status, headers, _ = request(port, "POST", "/login",
                                 {"Origin": origin, "Content-Type": "application/x-www-form-urlencoded"},
                                 ("password=" + PASSWORD).encode())
    check(status == 303, "logged in (%d)" % status)
    return {"Cookie": headers.get("Set-Cookie", "").split(";")[0]}


def private_dirty(pid):
    """The process's Private_Dirty (kB): its heap and written pages, which other programs that
    map the same libraries do not change as they change Private_Clean."""
    with open("/proc/%d/smaps_rollup" % pid) as f:
        return sum(int(l.split()[1]) for l in f if l.startswith("Private_Dirty:"))


def get_json(port, path, headers):
    status, answer_headers, body = request(port, "GET", path, headers)
    if answer_headers.get("Content-Encoding") == "gzip":
        body = gzip.decompress(body)
    try:
        return status, json.loads(body)
    except ValueError:
        return status, None


def station_level(port, line, origin, session, pid):
    """The station box's and the map's answers, the page's size over the wire, and the figures:
    the time a call takes to resolve, the console's private memory. Nothing moves the antenna."""
    since = time.monotonic()
    for path in ("/config", "/station?q=JA", "/map"):
        check(request(port, "GET", path)[0] == 401, "no session: %s is refused" % path)
    check(request(port, "POST", "/park", {"Origin": origin}, b"")[0] == 401, "no session: POST /park is refused")
    languages = [("", "en"), ("pl-PL,pl;q=0.9,en-US;q=0.8,en;q=0.7", "pl"), ("en-GB,en;q=0.9,pl;q=0.8", "en"),
                 ("de-DE,pl;q=0.5,en;q=0.4", "pl"), ("pl;q=0.3,en;q=0.6", "en"), ("fr", "en")]
    for header, lang in languages:
        status, config = get_json(port, "/config", dict(session, **({"Accept-Language": header} if header else {})))
        check(status == 200 and config == {"locator": "JO91qs", "park": True, "lang": lang},
              "/config with Accept-Language %r: %s" % (header, config))
    private_before_map = process_cost(pid)[1], private_dirty(pid)

    def station(text):
        return get_json(port, "/station?q=" + urllib.parse.quote(text), session)[1] or {}

    def paths_agree(answer):
        sp, lp = answer.get("sp", {}), answer.get("lp", {})
        return (abs((sp.get("bearing", -1) + 180) % 360 - lp.get("bearing", -999)) < 0.11
                and abs(sp.get("distance", -1) + lp.get("distance", -1) - 40030) < 0.11)
    ja = station("JA")
    check(ja.get("ok") and ja.get("kind") == "call" and ja.get("label") == "Japan" and ja.get("continent") == "AS"
          and ja.get("cq") == 25 and ja.get("itu") == 45 and paths_agree(ja)
          and 30 < ja["sp"]["bearing"] < 60 and 8000 < ja["sp"]["distance"] < 9500,
          "/station JA: Japan with both paths: %s" % ja)
    ko85 = station(" ko85 ")
    check(ko85.get("ok") and ko85.get("kind") == "locator" and ko85.get("label") == "KO85"
          and ko85.get("lat") == 55.5 and ko85.get("lon") == 37.0 and paths_agree(ko85)
          and ko85["sp"]["bearing"] == 63.4 and ko85["sp"]["distance"] == 1229.7,
          "/station KO85: the square's centre, 63.4 degrees and 1229.7 km: %s" % ko85)
    call = station("DL/SP5ABC")
    check(call.get("ok") and call.get("kind") == "call" and call.get("label") == "Fed. Rep. of Germany"
          and paths_agree(call), "/station DL/SP5ABC: Germany: %s" % call)
    degrees = station("135")
    check(degrees == {"ok": True, "kind": "degrees", "sp": {"bearing": 135.0}}, "/station 135: degrees: %s" % degrees)
    for text, word in (("abc!", "Not a station"), ("400", "0 to 360"), ("QQ9ZZZ/X", "knows no prefix"), ("", "Type")):
        answer = station(text)
        check(answer.get("ok") is False and word in answer.get("error", ""), "/station %r: %s" % (text, answer))
    # Each call's time to resolve, over one fresh connection as the page's fetch may make it.
    times = []
    for _ in range(20):
        started = time.perf_counter()
        station("SP5ABC")
        times.append(time.perf_counter() - started)
    times.sort()

    # The map: a disc of radius 1000, its land in whole units, north up; gzipped when asked.
    status, headers, body = request(port, "GET", "/map", dict(session, **{"Accept-Encoding": "gzip, deflate"}))
    map_gzip = len(body)
    plain = gzip.decompress(body) if headers.get("Content-Encoding") == "gzip" else b""
    check(status == 200 and headers.get("Content-Encoding") == "gzip" and plain == request(port, "GET", "/map", session)[2],
          "/map goes gzipped when asked, plain otherwise (%d bytes gzipped, %d plain)" % (map_gzip, len(plain)))
    land = json.loads(plain or b"{}")
    numbers, worst, pieces = re.findall(r"[Mlz]|-?\d+", land.get("land", "")), 0, 0
    x = y = 0
    command, pending = "", []
    for token in numbers:
        if token in "Mlz":
            command = token
            pieces += token == "M"
            continue
        pending.append(int(token))
        if len(pending) == 2:
            x, y = (pending[0], pending[1]) if command == "M" else (x + pending[0], y + pending[1])
            worst = max(worst, (x * x + y * y) ** 0.5)
            pending = []
    check(land.get("ok") is True and land.get("radius") == 20015.1 and land.get("land", "").startswith("M")
          and isinstance(land.get("coast"), str)
          and pieces > 50 and 800 <= worst <= 1000 and map_gzip < 60000,
          "/map: %d outlines, the farthest point %.0f units out (the edge is 1000), %d bytes gzipped"
          % (pieces, worst, map_gzip))

    # The whole page over the wire, gzipped.
    sizes = {}
    for path in ("/", "/app.js", "/style.css"):
        _, headers, body = request(port, "GET", path, dict(session, **{"Accept-Encoding": "gzip"}))
        sizes[path] = (len(body), headers.get("Content-Encoding"))
    _, headers, _ = request(port, "GET", "/app.js", dict(session, **{"Accept-Encoding": "br, gzip;q=0"}))
    check("Content-Encoding" not in headers, "gzip;q=0 gets the script plain")
    total = sum(size for size, _ in sizes.values()) + map_gzip
    check(all(encoding == "gzip" for _, encoding in sizes.values()) and total <= 150 * 1024,
          "the page with its map is %d bytes over the wire gzipped (at most 150 KB): %s" % (total, sizes))
    check(line.commands(since) == "", "looking stations up moves nothing: %r" % line.commands(since))

    print("station box: a call resolves over HTTP in %.2f ms (median of 20; fastest %.2f ms); private memory %d kB "
          "(%d kB dirty) with Locator, the country file read; %d kB (%d kB dirty) once the map is made; the page "
          "%d bytes gzipped" % ((times[10] * 1000, times[0] * 1000) + private_before_map
                                + (process_cost(pid)[1], private_dirty(pid), total)))


def park_level(port, line, origin, session):
    """Park from the page: a stop, then the move to Park_Azimuth. After the browser's part, whose
    target box the park's target would be written into."""
    since = time.monotonic()
    status, _, body = request(port, "POST", "/park", dict(session, Origin=origin), b"")
    check(status == 200 and json.loads(body) == {"ok": True}, "POST /park is taken (%d %r)" % (status, body))
    check(line.wait_for("S", since) and line.wait_for("M200", since) and line.commands(since).index("S")
          < line.commands(since).index("M200"), "park sends S, then M200: %r" % line.commands(since))
    status, _, _ = request(port, "GET", "/park", session)
    check(status == 405, "GET /park is refused (%d)" % status)
    # Only the commands that carry a name are posted by it: the controller's own commands are not.
    for path in ("/send", "/Park", "/park/", "//park"):
        status, _, _ = request(port, "POST", path, dict(session, Origin=origin), b"")
        check(status == 404, "POST %s is no command (%d)" % (path, status))


def without_station(args, folder, record):
    """A console with no Locator and no Park_Azimuth: the page says what to set, degrees still
    answer; and its private memory, for the figure beside the one with Locator."""
    port = free_port()
    origin = "http://127.0.0.1:%d" % port
    console = start_console(args, folder, port, free_port(), record, station=False)
    try:
        session = login(port, origin)
        status, config = get_json(port, "/config", session)
        check(config == {"locator": "", "park": False, "lang": "en"}, "no Locator: /config %s" % config)
        pid = console_process(console)
        private = process_cost(pid)[1], private_dirty(pid)
        _, answer = get_json(port, "/station?q=JA", session)
        check(answer == {"ok": False, "error": "Set Locator=JO91qs (your station's locator) under [Default] in "
                         "kelvra.ini to turn to a station."}, "no Locator: /station JA says what to set: %s" % answer)
        _, answer = get_json(port, "/station?q=22.5", session)
        check(answer == {"ok": True, "kind": "degrees", "sp": {"bearing": 22.5}}, "no Locator: degrees answer")
        _, answer = get_json(port, "/map", session)
        check(answer.get("ok") is False and "Locator" in answer.get("error", ""), "no Locator: /map %s" % answer)
        status, _, body = request(port, "POST", "/park", dict(session, Origin=origin), b"")
        check(status == 409 and json.loads(body) == {
            "ok": False, "error": "No park position: set Park_Azimuth under [Default] in kelvra.ini."},
            "no Park_Azimuth: /park is refused with what to set (%d %r)" % (status, body))
        print("station box: private memory %d kB (%d kB dirty) without Locator" % private)
    finally:
        end_console(console, args)


def exchange(port, data):
    """Sends the bytes in one segment; what comes back until the console closes, and how long
    after the last byte of it the close came."""
    with connect(port) as s:
        s.sendall(data)
        got, last = b"", time.monotonic()
        while True:
            chunk = s.recv(65536)
            if not chunk:
                return got, time.monotonic() - last
            got, last = got + chunk, time.monotonic()


def wire_level(port):
    get = b"GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
    got, idle = exchange(port, get % b"/style.css" + get % b"/app.js")
    statuses = re.findall(rb"HTTP/1\.1 (\d{3}) [A-Za-z ]*\r\n", got)
    check(statuses == [b"200", b"200"] and got.find(b"text/css") < got.find(b"text/javascript"),
          "two pipelined requests are answered in order (%s)" % statuses)
    check(1.5 <= idle <= 4, "an idle connection is closed after 2 s (%.1f s)" % idle)
    got, idle = exchange(port, b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.example\r\n\r\n" + get % b"/")
    check(got.startswith(b"HTTP/1.1 400") and got.count(b"HTTP/1.1") == 1 and idle < 1,
          "two Hosts are refused with 400, and the connection closed at once")


def browser(port, line, shots, wrong_first, sim=None):
    driver = chromium()
    wait = WebDriverWait(driver, 10)
    try:
        base = "http://127.0.0.1:%d/" % port
        since = time.monotonic()
        driver.get(base)
        if wrong_first:
            driver.find_element(By.ID, "password").send_keys("not-the-password\n")
            wait.until(lambda d: d.find_elements(By.ID, "wrong"))
            time.sleep(0.5)
            check(line.commands(since) == "" and not driver.find_elements(By.ID, "stop"),
                  "browser: a wrong password gets no page and no command onto the line")
            time.sleep(1.1)
        driver.find_element(By.ID, "password").send_keys(PASSWORD + "\n")
        wait.until(lambda d: d.find_elements(By.ID, "preset-4"))
        shown = [b.get_attribute("id") for b in driver.find_elements(By.CSS_SELECTOR, "#presets button")]
        check(shown == ["preset-1", "preset-3", "preset-4"], "browser: only the named presets are shown: %s" % shown)
        check(driver.find_element(By.ID, "preset-3").text.split() == ["35", "Japan"], "browser: preset 3 shows 35 Japan")
        polish = driver.find_element(By.ID, "preset-4").text.split()
        check(polish == ["160", "\u0141\u00f3d\u017a"], "browser: preset 4's Polish letters shown as written: %s" % polish)

        since = time.monotonic()
        target = driver.find_element(By.ID, "target")
        target.clear()
        target.send_keys("1x2-3")  # the letters are dropped, as the window's box drops them
        check(target.get_attribute("value") == "123", "browser: the target box takes digits only")
        message = driver.find_element(By.ID, "message").text
        check("digits" in message, "browser: a refused letter is named: %r" % message)
        driver.find_element(By.ID, "start").click()
        check(line.wait_for("M123", since), "browser: a typed target and START send M123")

        # A take that finds nothing yet reads 0, on the page as in the window (a loaded machine
        # delays an answer past a tick now and then): the readings between those rise. The first
        # readings may still show the antenna on its way elsewhere (the answer to a poll from
        # before the move, or an earlier target's turn): from the lowest on, they rise.
        def rising(seen):
            seen_numbers = [t.replace(",", ".") for t in seen]  # a Polish decimal comma under Wine
            numbers = [float(t) for t in seen_numbers if t.replace(".", "").isdigit() and float(t) != 0]
            return numbers[numbers.index(min(numbers)):] if numbers else []

        seen = []
        deadline = time.monotonic() + 8
        while time.monotonic() < deadline and len(set(rising(seen))) < 4:
            text = driver.find_element(By.ID, "azimuth").text
            if not seen or seen[-1] != text:
                seen.append(text)
            time.sleep(0.05)
        numbers = rising(seen)
        check(len(set(numbers)) >= 3 and numbers == sorted(numbers),
              "browser: the azimuth follows the turning antenna: %s" % seen)
        check(driver.find_element(By.ID, "state").get_attribute("data-state") == "answering",
              "browser: the state says the controller answers")
        check(driver.find_element(By.ID, "setpoint").get_attribute("visibility") == "visible",
              "browser: the red set-point line shows the target")
        if shots:
            driver.save_screenshot(os.path.join(shots, "web-1280.png"))

        since = time.monotonic()
        driver.find_element(By.ID, "stop").click()
        check(line.wait_for("S", since), "browser: STOP sends S")
        since = time.monotonic()
        driver.find_element(By.ID, "preset-3").click()
        check(line.wait_for("M35", since), "browser: preset 3 with Auto START sends its move, M35")
        since = time.monotonic()
        driver.find_element(By.ID, "point-E").click()
        check(line.wait_for("M90", since), "browser: the compass point E sends M90")
        target_box(driver, line)
        stations(driver, wait, line, port)
        park(driver, line)

        driver.set_window_size(360, 780)
        width = driver.execute_script("return document.documentElement.clientWidth")
        overflow = driver.execute_script("return document.documentElement.scrollWidth > document.documentElement.clientWidth")
        check(width <= 360 and not overflow, "browser: at %d px the page needs no sideways scrolling" % width)
        stop = driver.find_element(By.ID, "stop").rect
        check(stop["width"] >= 300 and stop["height"] >= 60, "browser: STOP is large at 360 px (%s)" % stop)
        if shots:
            driver.save_screenshot(os.path.join(shots, "web-360.png"))
        size = sum(len(request(port, "GET", p)[2]) for p in ("/", "/app.js", "/style.css"))
        check(size < 100 * 1024, "the page with its script and style is %d bytes" % size)
        touch_sizes(driver)
        themes(driver, shots)
        speed(driver, port)

        # START with no digit in the box: a message, and nothing on the line (never M0, north).
        # STOP first, which empties the console's target, so that the page's mirror of it stays
        # empty too.
        since = time.monotonic()
        driver.find_element(By.ID, "stop").click()
        check(line.wait_for("S", since), "browser: STOP sends S before the empty STARTs")
        target = driver.find_element(By.ID, "target")
        try:
            wait.until(lambda d: target.get_attribute("value") == "")
        except TimeoutException:
            check(False, "browser: STOP empties the target box: %r" % target.get_attribute("value"))
        since = time.monotonic()
        for text in ("", ".", "...", "..5"):
            target.clear()
            if text:
                target.send_keys(text)
            driver.find_element(By.ID, "start").click()
            message = driver.find_element(By.ID, "message").text
            check(message == "Type a target in degrees first.",
                  "browser: START with %r in the box says so: %r" % (text, message))
        check(line.commands(since) == "", "browser: START with no digit sends nothing: %r" % line.commands(since))

        if sim is not None:  # Reopen_Port=1: the simulator's line unplugged, then back
            def state(d):
                return d.find_element(By.ID, "state")

            sim.send_signal(signal.SIGUSR1)
            try:
                wait.until(lambda d: state(d).get_attribute("data-state") == "lost")
                check("lost" in state(driver).text, "browser: the state says the port is lost: %s" % state(driver).text)
                dash = driver.execute_script("const a = document.getElementById('azimuth'); "
                                             "return [a.textContent, getComputedStyle(a).stroke];")
                check(dash == ["\u2013", "none"], "browser: a lost port shows a plain dash: %s" % dash)
            except TimeoutException:
                check(False, "browser: an unplugged port shows as lost: %s" % state(driver).text)
            since = time.monotonic()
            driver.find_element(By.ID, "stop").click()
            sim.send_signal(signal.SIGUSR2)
            try:
                wait.until(lambda d: state(d).get_attribute("data-state") == "answering")
            except TimeoutException:
                check(False, "browser: a replugged port answers again: %s" % state(driver).text)
            check(line.commands(since) == "", "browser: a STOP while the port is lost is not sent late")

        cookie = driver.get_cookie("kelvra_session")
        driver.find_element(By.ID, "logout").click()
        try:
            wait.until(lambda d: d.find_elements(By.ID, "password"))
            ended = request(port, "GET", "/presets", {"Cookie": "kelvra_session=" + cookie["value"]})[0] == 401
            check(ended, "browser: Log out shows the login form and ends the session")
        except TimeoutException:
            check(False, "browser: Log out shows the login form")
    finally:
        driver.quit()
    in_polish(port)


def browser_without_station(args, folder, record, line):
    """No Locator and Auto START off: the station box says what to set and the map is not shown,
    degrees still turn; a preset only sets the target, and the state line asks for START."""
    port = free_port()
    console = start_console(args, folder, port, free_port(), record, station=False, auto_start=False)
    driver = chromium()
    wait = WebDriverWait(driver, 10)
    try:
        driver.get("http://127.0.0.1:%d/" % port)
        driver.find_element(By.ID, "password").send_keys(PASSWORD + "\n")
        wait.until(lambda d: d.find_elements(By.ID, "preset-4") and d.find_element(By.ID, "understood").text)
        check("Locator=" in text_of(driver, "understood") and not driver.find_element(By.ID, "map").is_displayed()
              and not driver.find_element(By.ID, "park").is_displayed(),
              "browser, no Locator: the page says how to set it, and shows no map and no park: %r"
              % text_of(driver, "understood"))
        wait.until(lambda d: d.find_element(By.ID, "state").get_attribute("data-state") == "answering")
        check(driver.find_element(By.ID, "auto-start").get_attribute("data-on") == "false",
              "browser: Auto START off is shown: %r" % text_of(driver, "auto-start"))
        since = time.monotonic()
        driver.find_element(By.ID, "preset-3").click()
        try:
            wait.until(lambda d: text_of(d, "state") == "target 35\u00b0: press START")
        except TimeoutException:
            pass
        time.sleep(0.3)
        check(text_of(driver, "state") == "target 35\u00b0: press START" and line.commands(since) == "",
              "browser, Auto START off: a preset sets the target and asks for START: %r, %r"
              % (text_of(driver, "state"), line.commands(since)))
        driver.find_element(By.ID, "start").click()
        check(line.wait_for("M35", since), "browser: then START sends M35")
        try:
            wait.until(lambda d: text_of(d, "state") == "turning to 35\u00b0")
        except TimeoutException:
            check(False, "browser: the state line says the antenna turns: %r" % text_of(driver, "state"))
        since = time.monotonic()
        station = driver.find_element(By.ID, "station")
        station.send_keys("90")
        wait.until(lambda d: d.find_element(By.ID, "turn-sp").is_enabled())
        driver.find_element(By.ID, "turn-sp").click()
        check(line.wait_for("M90", since), "browser, no Locator: degrees in the station box still turn: %r"
              % line.commands(since))
        station.clear()
        station.send_keys("JA")
        try:
            wait.until(lambda d: "Locator=" in text_of(d, "understood"))
            check(not driver.find_element(By.ID, "turn-sp").is_enabled(),
                  "browser, no Locator: a call is refused with what to set")
        except TimeoutException:
            check(False, "browser, no Locator: a call says what to set: %r" % text_of(driver, "understood"))
        driver.find_element(By.ID, "stop").click()
    finally:
        driver.quit()
        end_console(console, args)


def chromium(width=1280, language=None):
    options = webdriver.ChromeOptions()
    for option in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                   "--window-size=%d,900" % width, "--no-first-run", "--disable-extensions"):
        options.add_argument(option)
    if language:
        options.add_argument("--lang=" + language)
        options.add_experimental_option("prefs", {"intl.accept_languages": language})
    options.binary_location = "/usr/bin/chromium"
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def text_of(driver, id):
    return driver.find_element(By.ID, id).text


def target_box(driver, line):
    """The target box's refusals are said: a fourth character, and a target above 360 capped.
    STOP first: the console's target then stays empty, and no tick writes into the box."""
    since = time.monotonic()
    driver.find_element(By.ID, "stop").click()
    line.wait_for("S", since)
    target = driver.find_element(By.ID, "target")
    WebDriverWait(driver, 5).until(lambda d: target.get_attribute("value") == "")
    target.clear()
    target.send_keys("1234")
    check(target.get_attribute("value") == "123" and "three" in text_of(driver, "message"),
          "browser: a fourth character is refused with a word: %r, %r"
          % (target.get_attribute("value"), text_of(driver, "message")))
    since = time.monotonic()
    target.clear()
    target.send_keys("400")
    driver.find_element(By.ID, "start").click()
    check(line.wait_for("M360", since), "browser: a target of 400 goes out as M360")
    check("360" in text_of(driver, "message"), "browser: the cap to 360 is said: %r" % text_of(driver, "message"))
    since = time.monotonic()
    driver.find_element(By.ID, "stop").click()
    line.wait_for("S", since)


def degrees_of(text):
    return float(text.replace("\u00b0", "").replace(",", "."))


def whole(x):
    """Whole degrees as the page rounds: an exact half to the even neighbour, as Python's round."""
    return int(round(x))


def stations(driver, wait, line, port):
    """What is typed into the station box becomes a bearing, shown before anything moves; the
    turn buttons move to its whole degrees. Each row: the text, what the understood line must
    hold, the path to turn by."""
    cookie = {"Cookie": "kelvra_session=" + driver.get_cookie("kelvra_session")["value"]}
    station = driver.find_element(By.ID, "station")
    rows = [("JA", "Japan", "sp"), ("JA", "Japan", "lp"), ("PM95", "PM95", "sp"),
            ("VK0", "CQ zone 39, ITU zone 69", "sp"),  # cty.dat's (39)[69] over Antarctica's 13 and 74
            ("400", "capped", "sp")]
    for text, understood, path in rows:
        since = time.monotonic()
        station.clear()
        station.send_keys(text)
        try:
            wait.until(lambda d: d.find_element(By.ID, "turn-" + path).is_enabled())
        except TimeoutException:
            check(False, "browser: %s is understood: %r" % (text, text_of(driver, "understood")))
            continue
        time.sleep(0.3)
        check(line.commands(since) == "", "browser: typing %s moves nothing" % text)
        shown = text_of(driver, "understood")
        bearing = degrees_of(text_of(driver, "bearing-" + path))
        if not text.isdigit():
            answer = json.loads(request(port, "GET", "/station?q=" + text, cookie)[2])
            distance = text_of(driver, "distance-" + path)
            check(abs(bearing - answer[path]["bearing"]) <= 0.05
                  and distance == "%d km" % round(answer[path]["distance"]),
                  "browser: %s's %s shown as the console computes it: %s, %s" % (text, path, bearing, distance))
        check(understood in shown, "browser: %s is understood as %r" % (text, shown))
        since = time.monotonic()
        driver.find_element(By.ID, "turn-" + path).click()
        move = "M%d" % whole(driver.execute_script("return resolved." + path))
        check(line.wait_for(move, since), "browser: turn-%s for %s sends %s: %r" % (path, text, move, line.commands(since)))
        said = ["%s %s\u00b0" % (word, move[1:]) for word in ("turning to", "at")]  # a near target is soon reached
        try:
            wait.until(lambda d: text_of(d, "state") in said)
        except TimeoutException:
            check(False, "browser: the state line says the antenna turns: %r" % text_of(driver, "state"))
        since = time.monotonic()
        driver.find_element(By.ID, "stop").click()
        line.wait_for("S", since)
        # An antenna already at its target when STOP comes reads as arrived there.
        stopped = ("stopped", said[1])
        try:
            wait.until(lambda d: text_of(d, "state") in stopped)
        except TimeoutException:
            check(False, "browser: the state line says stopped: %r" % text_of(driver, "state"))

    # Bad inputs: a message, the buttons stay disabled, nothing moves.
    since = time.monotonic()
    for text in ("1234", "abc!", "QQ9ZZZ/X"):
        station.clear()
        station.send_keys(text)
        try:
            wait.until(lambda d: "error" in d.find_element(By.ID, "understood").get_attribute("class")
                       and text_of(d, "understood") != "")
            refused = not driver.find_element(By.ID, "turn-sp").is_enabled()
        except TimeoutException:
            refused = False
        check(refused and text_of(driver, "understood") != "",
              "browser: %r is refused with a message: %r" % (text, text_of(driver, "understood")))
        driver.find_element(By.ID, "turn-sp").click()
    time.sleep(0.3)
    check(line.commands(since) == "", "browser: bad inputs move nothing: %r" % line.commands(since))

    # A tap on the map, up and right of the station: north-east, its bearing shown, then turn-sp.
    station.clear()
    map_svg = driver.find_element(By.ID, "map")
    side = map_svg.rect["width"]
    since = time.monotonic()
    webdriver.ActionChains(driver).move_to_element_with_offset(map_svg, int(side * 0.2), -int(side * 0.2)).click().perform()
    bearing = driver.execute_script("return resolved ? resolved.sp : -1")
    time.sleep(0.3)
    check(abs(bearing - 45) < 1 and line.commands(since) == "",
          "browser: a tap on the map north-east shows its bearing, %s, and moves nothing" % bearing)
    driver.find_element(By.ID, "turn-sp").click()
    check(line.wait_for("M%d" % whole(bearing), since), "browser: then turn-sp sends M%d" % whole(bearing))
    try:
        wait.until(lambda d: text_of(d, "state") == "at %d\u00b0" % whole(bearing))
        check(True, "browser: the state line says the antenna arrived: %r" % text_of(driver, "state"))
    except TimeoutException:
        check(False, "browser: the state line says the antenna arrived: %r" % text_of(driver, "state"))


def park(driver, line):
    """Park_Azimuth set: the park button shows, away from STOP, and sends S then the move."""
    button = driver.find_element(By.ID, "park")
    stop = driver.find_element(By.ID, "stop").rect
    check(button.is_displayed() and abs(button.rect["y"] - stop["y"]) > 100,
          "browser: the park button shows, away from STOP (%s, STOP %s)" % (button.rect, stop))
    since = time.monotonic()
    button.click()
    check(line.wait_for("SM%d" % PARK, since), "browser: park sends S then M%d: %r" % (PARK, line.commands(since)))
    since = time.monotonic()
    driver.find_element(By.ID, "stop").click()
    line.wait_for("S", since)


def touch_sizes(driver):
    """At 360 px every control is at least 44 x 44 CSS px, the sixteen compass points too."""
    small = driver.execute_script("""
        const controls = [...document.querySelectorAll('button, input, .point')]
          .filter((e) => e.getClientRects().length);
        return controls.map((e) => { const r = e.getBoundingClientRect();
                                     return [e.id, Math.round(r.width * 10) / 10, Math.round(r.height * 10) / 10]; });
    """)
    out = driver.execute_script("""
        return [...document.querySelectorAll('section button, section input')].filter((e) => {
          const r = e.getBoundingClientRect(), box = e.closest('section').getBoundingClientRect();
          return e.getClientRects().length && (r.left < box.left - 0.5 || r.right > box.right + 0.5); }).map((e) => e.id);
    """)
    check(out == [], "browser: at 360 px no control sticks out of its column: %s" % out)
    points = [s for s in small if s[0].startswith("point-")]
    print("sizes at 360 px: " + ", ".join("%s %sx%s" % tuple(s) for s in small))
    check(len(points) == 16 and all(w >= 44 and h >= 44 for _, w, h in small),
          "browser: every control is at least 44x44 at 360 px: %s" % [s for s in small if s[1] < 44 or s[2] < 44])


CONTRAST = """
    const rgb = (c) => c.match(/[0-9.]+/g).slice(0, 4).map(Number);
    const lum = (c) => { const v = rgb(c).slice(0, 3).map((x) => { x /= 255;
                           return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4; });
                         return 0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2]; };
    const ratio = (a, b) => { const [x, y] = [lum(a), lum(b)].sort((p, q) => q - p); return (x + 0.05) / (y + 0.05); };
    const opaque = (c) => c !== 'transparent' && !(rgb(c).length === 4 && rgb(c)[3] === 0);
    const behind = (e) => { for (; e; e = e.parentElement) { const c = getComputedStyle(e).backgroundColor;
                                                           if (opaque(c)) return c; }
                            return getComputedStyle(document.body).backgroundColor; };
    const pairs = [];
    for (const e of document.querySelectorAll('body *:not(svg *)')) {
      if (!e.getClientRects().length) continue;
      if (![...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim())) continue;
      pairs.push([e.id || e.className || e.tagName, getComputedStyle(e).color, behind(e)]);
    }
    if (document.activeElement) document.activeElement.blur();
    const fill = (s) => getComputedStyle(document.querySelector(s)).fill;
    pairs.push(['azimuth', fill('#azimuth'), fill('.hub')], ['point', fill('.point text'), fill('.point circle')],
               ['point degrees', fill('.point text.deg'), fill('.point circle')],
               ['map compass', fill('.compass'), behind(document.getElementById('map'))]);
    return pairs.map(([w, a, b]) => [String(w), Math.round(ratio(a, b) * 100) / 100]);
"""


def themes(driver, shots):
    """Both themes, through the system's choice: text contrast at least 4.5:1; screenshots of the
    whole page at 360 and 1280 px."""
    for theme in ("light", "dark"):
        driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                               {"features": [{"name": "prefers-color-scheme", "value": theme}]})
        background = driver.execute_script("return getComputedStyle(document.body).backgroundColor")
        pairs = driver.execute_script(CONTRAST)
        worst = min(pairs, key=lambda p: p[1])
        print("contrast, %s theme: lowest %s %.2f:1 of %d pairs" % (theme, worst[0], worst[1], len(pairs)))
        check(len(pairs) > 10 and worst[1] >= 4.5,
              "browser: %s theme (%s): every text at least 4.5:1 (%s)" % (theme, background,
                                                                         [p for p in pairs if p[1] < 4.5]))
        if shots:
            for width in (360, 1280):
                driver.set_window_size(width, 900)
                height = driver.execute_script("return document.documentElement.scrollHeight")
                driver.set_window_size(width, height + 140)  # the whole page, past the browser's frame
                driver.save_screenshot(os.path.join(shots, "web-%s-%d.png" % (theme, width)))
            driver.set_window_size(360, 780)
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
    dark = driver.execute_script("return getComputedStyle(document.body).backgroundColor")
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                           {"features": [{"name": "prefers-color-scheme", "value": "dark"}]})
    check(driver.execute_script("return getComputedStyle(document.body).backgroundColor") != dark,
          "browser: the dark theme follows prefers-color-scheme")
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})


def speed(driver, port):
    """The figures of a phone: what the page weighs over the wire, its first draw with the CPU
    throttled 4x, and a tick's script time. Bounds generous: the figures are what counts."""
    cookie = {"Cookie": "kelvra_session=" + driver.get_cookie("kelvra_session")["value"], "Accept-Encoding": "gzip"}
    sizes = {p: len(request(port, "GET", p, cookie)[2]) for p in ("/", "/app.js", "/style.css", "/config",
                                                                  "/presets", "/map")}
    print("page over the wire, gzip taken: %d bytes (%s)"
          % (sum(sizes.values()), ", ".join("%s %d" % i for i in sizes.items())))
    driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": 4})
    try:
        driver.get("http://127.0.0.1:%d/" % port)
        WebDriverWait(driver, 20).until(lambda d: d.execute_script(
            "return performance.getEntriesByName('kelvra-drawn').length > 0"))
        drawn, paint = driver.execute_script("""
            const p = performance.getEntriesByName('first-contentful-paint')[0];
            return [performance.getEntriesByName('kelvra-drawn')[0].startTime, p ? p.startTime : -1];""")
        ticks = driver.execute_script("""
            const times = [];
            for (let i = 0; i < 200; i++) {
              const view = Object.assign({}, lastView, {needle: (i * 7) % 360, caption: String((i * 7) % 360)});
              const t0 = performance.now(); show(view); times.push(performance.now() - t0);
            }
            const mean = times.reduce((a, b) => a + b) / times.length;
            times.sort((a, b) => a - b);
            return [mean, times[100], times[199]];""")
    finally:
        driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": 1})
    print("throttled 4x: first contentful paint %.0f ms, dial, map and first tick drawn %.0f ms; "
          "a tick's update %.3f ms on average, %.2f ms median, %.2f ms at most of 200"
          % (paint, drawn, ticks[0], ticks[1], ticks[2]))
    check(drawn <= 3000 and ticks[2] <= 20,
          "browser: throttled 4x the page draws in %.0f ms, a tick in %.2f ms at most" % (drawn, ticks[2]))


def in_polish(port):
    """A browser that asks for Polish gets the page in Polish, the ids unchanged."""
    driver = chromium(language="pl")
    try:
        driver.get("http://127.0.0.1:%d/" % port)
        WebDriverWait(driver, 10).until(lambda d: text_of(d, "login") == "Zaloguj")
        check(driver.find_element(By.CSS_SELECTOR, "label[for=password]").text == "Has\u0142o",
              "browser, Polish: the login form is in Polish")
        driver.find_element(By.ID, "password").send_keys(PASSWORD + "\n")
        WebDriverWait(driver, 10).until(lambda d: d.find_elements(By.ID, "preset-4"))
        try:
            WebDriverWait(driver, 10).until(lambda d: text_of(d, "state") == "Sterownik odpowiada")
        except TimeoutException:
            pass
        seen = [text_of(driver, i) for i in ("logout", "turn-sp", "state", "auto-start")]
        check(seen[0] == "Wyloguj" and seen[1] == "Obr\u00f3\u0107 SP" and seen[2] == "Sterownik odpowiada"
              and "Auto START w\u0142\u0105czony" in seen[3], "browser, Polish: the page speaks Polish: %s" % seen)
    finally:
        driver.quit()


class Watch:
    """The console's peak resident memory and open descriptors, sampled from /proc (under Wine
    the kelvra.exe process's, whose descriptors include Wine's own)."""

    def __init__(self, pid):
        self.pid = pid
        self.rss = self.fds = 0
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.sample, daemon=True)
        self.thread.start()

    @staticmethod
    def now(pid):
        try:
            with open("/proc/%d/status" % pid) as f:
                rss = next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
            return rss, len(os.listdir("/proc/%d/fd" % pid))
        except (OSError, StopIteration):
            return 0, 0

    def sample(self):
        while not self.stopped.is_set():
            rss, fds = Watch.now(self.pid)
            self.rss, self.fds = max(self.rss, rss), max(self.fds, fds)
            time.sleep(0.02)

    def reset(self):
        self.rss = self.fds = 0


def addresses(second, count):
    """Loopback addresses 127.SECOND.x.y, as many clients on a network would come."""
    return ["127.%d.%d.%d" % (second, 1 + i // 250, 1 + i % 250) for i in range(count)]


def connect(port, source="127.0.0.1", receive_buffer=None):
    s = socket.socket()
    if receive_buffer:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
    s.bind((source, 0))
    s.settimeout(5)
    s.connect(("127.0.0.1", port))
    return s


def attacks(port, session):
    """One row per attack: its name and the client, which runs until the event is set."""
    cookie = session["Cookie"].encode()
    events = b"GET /events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nCookie: %s\r\n\r\n" % (port, cookie)

    def chunked_body(stop):  # 300 MB in chunks, again whenever the console closes the connection
        sent = 0
        while not stop.is_set() and sent < 300 << 20:
            try:
                with connect(port) as s:
                    s.sendall(b"POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n")
                    while not stop.is_set() and sent < 300 << 20:
                        s.sendall(b"10000\r\n" + b"x" * 0x10000 + b"\r\n")
                        sent += 0x10000
            except OSError:
                pass

    def big_head(stop):  # 300 MB of header lines, with a Host the console does not answer to
        sent = 0
        while not stop.is_set() and sent < 300 << 20:
            try:
                with connect(port) as s:
                    s.sendall(b"GET / HTTP/1.1\r\nHost: evil.example\r\n")
                    while not stop.is_set() and sent < 300 << 20:
                        s.sendall((b"X-Big: " + b"a" * 1000 + b"\r\n") * 64)
                        sent += 64 * 1009
            except OSError:
                pass

    def held(make, count, trickle=None, read=False):
        """COUNT connections made by make(i), each made again once the console drops it; every
        1.5 s each sends its next byte of trickle, or each reads what came."""
        def run(stop):
            sockets = [None] * count
            sent = [0] * count
            while not stop.is_set():
                for i in range(count):
                    if sockets[i] is None:
                        try:
                            sockets[i], sent[i] = make(i), 0
                        except OSError:
                            continue
                    try:
                        if trickle is not None:
                            sockets[i].send(trickle[sent[i] % len(trickle):][:1])
                            sent[i] += 1
                        if read:
                            sockets[i].setblocking(False)
                            try:
                                if sockets[i].recv(65536) == b"":
                                    raise OSError
                            except BlockingIOError:
                                pass
                    except OSError:
                        sockets[i].close()
                        sockets[i] = None
                stop.wait(0.2 if read else 1.5)
            for s in sockets:
                if s is not None:
                    s.close()
        return run

    def stream(source, receive_buffer=None):
        s = connect(port, source, receive_buffer)
        s.sendall(events)
        return s

    slow_head = b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 4000
    many = addresses(3, 400)
    return [
        ("chunked 300 MB body", chunked_body),
        ("300 MB header", big_head),
        ("100 slowloris, one byte every 1.5 s, 4 an address",
         held(lambda i: connect(port, "127.1.0.%d" % (1 + i // 4)), 100, trickle=slow_head)),
        ("60 held event streams", held(lambda i: stream("127.2.0.%d" % (1 + i)), 60, read=True)),
        ("48 event streams never read", held(lambda i: stream("127.2.1.%d" % (1 + i), 4096), 48)),
        ("200 plain connects held", held(lambda i: connect(port), 200)),
        ("400 connects held from as many addresses", held(lambda i: connect(port, many[i]), 400)),
    ]


def abuse(port, net_port, line, session, origin, watch):
    """The table of abusive clients: during each, the page's STOP and a rotctld S must reach the
    line within 1 s, the polls must keep their pace, and the console's memory and descriptors
    stay bounded."""
    rotctl = socket.create_connection(("127.0.0.1", net_port))
    base_fds = Watch.now(watch.pid)[1] if watch else 0
    figures = []
    for name, client in attacks(port, session):
        base_rss = Watch.now(watch.pid)[0] if watch else 0  # freed memory that the allocator (or a
        # sanitizer's quarantine) keeps counts for the row it was taken in
        stop = threading.Event()
        thread = threading.Thread(target=client, args=(stop,), daemon=True)
        if watch:
            watch.reset()
        start = time.monotonic()
        thread.start()
        time.sleep(2.5)  # the attack in full swing: every slowloris place taken, the streams open
        sent = time.monotonic()
        page_status = 0
        try:
            page_status, _, _ = request(port, "POST", "/stop", dict(session, Origin=origin), b"")
        except OSError as e:
            print("page STOP failed: %s" % e)
        answered = time.monotonic() - sent
        page = line.first("S", sent, timeout=2) - sent
        sent = time.monotonic()
        rotctl.sendall(b"S\n")
        rotctld = line.first("S", sent, timeout=2) - sent
        rotctl.recv(64)
        end = time.monotonic()
        stop.set()
        thread.join(10)
        polls = line.poll_times(start, end)
        gaps = [b - a for a, b in zip(polls, polls[1:])]
        worst = max(gaps) if gaps else 99
        rss, fds = (watch.rss - base_rss, watch.fds) if watch else (0, 0)
        figures.append((name, answered, page, rotctld, worst, rss, fds))
        # Generous bounds, so that a loaded machine passes: the figures are tools/bench-web.py's.
        check(page_status == 200 and answered <= 1 and page <= 1 and rotctld <= 1 and worst <= 1,
              "abuse, %s: the page's STOP answered in %.0f ms (%d) and on the line in %.0f ms, a rotctld S in "
              "%.0f ms; polls at most %.0f ms apart" % (name, answered * 1000, page_status, page * 1000,
                                                       rotctld * 1000, worst * 1000))
        if watch:
            check(rss < 100 * 1024 and fds < base_fds + 64 + 16,
                  "abuse, %s: memory grew by at most %d kB, at most %d descriptors (%d before)"
                  % (name, rss, fds, base_fds))
    rotctl.close()
    status, _, _ = request(port, "GET", "/style.css")
    check(status == 200, "abuse over: the page is served again")
    return figures


def second_console(args, folder, port):
    """A second console with the same Web_Port, its own line and no password: refused at start-up."""
    program = os.path.join(folder, "second")
    os.makedirs(program)
    sim = subprocess.Popen([args.sim, "--folder", program, "--port", "1", "--quiet"])
    try:
        for _ in range(100):
            if os.path.islink(os.path.join(program, "com1")):
                break
            time.sleep(0.05)
        shutil.copy(args.kelvra, os.path.join(program, "kelvra"))
        with open(os.path.join(program, "kelvra.ini"), "wb") as f:
            f.write(b"[Default]\r\nCOM_PORT=1\r\nWeb_Port=%d\r\n" % port)
        console = subprocess.Popen([os.path.join(program, "kelvra")], stderr=subprocess.PIPE,
                                   env=dict(os.environ, QT_QPA_PLATFORM="offscreen"), cwd=program)
        refusal = b""
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and b"9100" not in refusal:
            if select.select([console.stderr], [], [], 0.2)[0]:
                data = os.read(console.stderr.fileno(), 4096)
                if not data:
                    break
                refusal += data
        console.kill()
        console.wait()
        text = refusal.decode(errors="replace").strip()
        check("error 9100" in text and "Web_Port" in text and "in use" in text,
              "a second console on the same Web_Port is refused at start-up: %s" % text.replace("\n", " "))
    finally:
        sim.terminate()
        sim.wait(10)


def end_under_slowloris(console, port):
    """SIGTERM while 48 slowloris connections are held: the console ends at once."""
    sockets = []
    for i in range(48):
        try:
            s = connect(port, "127.4.0.%d" % (1 + i // 8))
            s.send(b"GET / HTTP/1.1\r\nHo")
            sockets.append(s)
        except OSError:
            pass
    time.sleep(0.5)
    sent = time.monotonic()
    console.send_signal(signal.SIGTERM)
    try:
        console.wait(10)
    except subprocess.TimeoutExpired:
        pass
    took = time.monotonic() - sent
    for s in sockets:
        s.close()
    check(console.poll() == 128 + signal.SIGTERM and took <= 5,
          "SIGTERM with %d slowloris connections held: the console ended in %.0f ms, status %s"
          % (len(sockets), took * 1000, console.poll()))
    return took


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kelvra")
    parser.add_argument("sim")
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("--screenshots")
    parser.add_argument("--idle-cost", action="store_true",
                        help="first print the console's threads and private memory idle, the page off and on")
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="kelvra-web.")
    processes = []
    try:
        record = os.path.join(folder, "record")
        if args.wine:
            sim_folder = os.environ["KELVRA_SIM_FOLDER"]  # where console_e2e.sh's bridge expects com3
            sim = subprocess.Popen([args.sim, "--folder", sim_folder, "--port", "3", "--quiet", "--record", record,
                                    "--speed", "20"])
        else:
            program = os.path.join(folder, "program")
            os.makedirs(program)
            sim = subprocess.Popen([args.sim, "--folder", program, "--port", "1", "--quiet", "--record", record,
                                    "--speed", "20"])
            for _ in range(100):
                if os.path.islink(os.path.join(program, "com1")):
                    break
                time.sleep(0.05)
        processes.append(sim)
        line = Line(record)
        if args.idle_cost:
            off, on = idle_cost(args, folder, record)
            print("idle: page off %d threads, %d kB private; page on %d threads, %d kB private (%+d threads, %+d kB)"
                  % (off + on + (on[0] - off[0], on[1] - off[1])))
        without_station(args, folder, record)
        browser_without_station(args, folder, record, line)
        # Ports picked after those consoles' connections, whose local ports (in TIME_WAIT) they
        # might otherwise meet.
        port, net_port = free_port(), free_port()
        console = start_console(args, folder, port, net_port, record)
        processes.append(console)
        origin = "http://127.0.0.1:%d" % port
        session = http_level(port, line, origin)
        station_level(port, line, origin, session, console_process(console))
        browser(port, line, args.screenshots, wrong_first=True, sim=None if args.wine else sim)
        park_level(port, line, origin, session)
        watch = Watch(console_process(console))
        figures = abuse(port, net_port, line, session, origin, watch)
        check(console.poll() is None, "the console still runs")
        print("attack | page STOP answered | on the line | rotctld S | worst poll gap | memory growth | peak fds")
        for name, answered, page, rotctld, worst, rss, fds in figures:
            print("%s | %.0f ms | %.0f ms | %.0f ms | %.0f ms | %d kB | %d"
                  % (name, answered * 1000, page * 1000, rotctld * 1000, worst * 1000, rss, fds))
        if not args.wine:
            second_console(args, folder, port)
            end_under_slowloris(console, port)
    finally:
        for p in reversed(processes):
            p.terminate()
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
        log = ""
        if os.path.exists(os.path.join(folder, "console.log")):
            with open(os.path.join(folder, "console.log"), errors="replace") as f:
                log = f.read()
        check("Sanitizer" not in log and "runtime error" not in log, "the console's log holds no sanitizer report")
        if "Sanitizer" in log or "runtime error" in log:
            print(log)
        shutil.rmtree(folder, ignore_errors=True)
    if failures:
        sys.exit("FAILED: " + "; ".join(failures))
    print("web page: all checks passed")


if __name__ == "__main__":
    main()
