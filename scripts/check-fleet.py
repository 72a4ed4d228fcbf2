#!/usr/bin/env python3
"""The inside of scripts/check-fleet, run in the monitoring namespace it made.

Each test host has a recorded machine of one kind (healthy, caution, bad, hot,
SATA, stale); a writer runs korvane-report for every host every 5 s into its
textfile folder (the timer's command with --machine); node_exporter serves it
from the host's namespace; Prometheus scrapes every host every 5 s with the
shipped rules and sends to Alertmanager, which sends to the receiver here.
Checked: every host's series arrive and join node_exporter's node_disk_*;
exactly the expected alerts fire, with their labels, and reach the receiver;
a bad host given a healthy machine resolves; hosts whose file stops being
updated raise the stale alert; every query of the dashboard answers with data.
The rules' hold times (`for:`) are shortened 60 times so that an hour is a
minute; their expressions, labels and annotations are the shipped ones.
Python's standard library only.
"""
import argparse
import http.server
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

KINDS = ["healthy", "caution", "bad", "hot", "sata", "stale"]
PROM = "http://127.0.0.1:9090"
ALERTMANAGER_PORT = 9093
RECEIVER_PORT = 9099
PERIOD = 5  # the writer's and the scrape's interval, seconds
TIME_SCALE = 60  # rule hold times are divided by this

failures = 0
passes = 0


def check(ok, what):
    global failures, passes
    print(("PASS " if ok else "FAIL ") + what, flush=True)
    if ok:
        passes += 1
    else:
        failures += 1
    return ok


def note(text):
    print("     " + text, flush=True)


# --- recorded machines ------------------------------------------------------

def le_bytes(value, width):
    return list(value.to_bytes(width, "little"))


def nvme_machine(serial, model, celsius=38, used=3, spare=100, media_errors=0, hours=8000,
                 written_units=30_000_000, read_units=45_000_000):
    """One NVMe disk on PCIe, nvme0n1, with a SMART / health log of these values."""
    log = [0] * 512
    log[1:3] = le_bytes(celsius + 273, 2)
    log[3], log[4], log[5] = spare, 10, used
    for offset, value in ((32, read_units), (48, written_units), (112, 900), (128, hours),
                          (144, 12), (160, media_errors)):
        log[offset:offset + 16] = le_bytes(value, 16)
    return {
        "format": "korvane-machine/1",
        "superclasses": {"IONVMeController": "IOService"},
        "entries": [
            {"id": "ctrl0", "class": "IONVMeController", "parent": None,
             "properties": {"NVMe Revision Supported": "1.4"}},
            {"id": "bsd0", "class": "IONVMeBlockStorageDevice", "parent": "ctrl0",
             "properties": {
                 "Protocol Characteristics": {"Physical Interconnect": "PCI-Express",
                                              "Physical Interconnect Location": "Internal"},
                 "Device Characteristics": {"Product Name": model, "Serial Number": serial,
                                            "Product Revision Level": "4B2QGXA7",
                                            "Medium Type": "Solid State"},
                 "NVMe SMART Capable": True},
             "nvme": {"smartLog": " ".join("%02x" % b for b in log)}},
            {"id": "nvme0n1", "class": "IOMedia", "parent": "bsd0",
             "properties": {"Whole": True, "BSD Name": "nvme0n1", "Size": 1_000_204_886_016}},
            {"id": "nvme0n1p2", "class": "IOMedia", "parent": "nvme0n1",
             "properties": {"Whole": False, "BSD Name": "nvme0n1p2", "Size": 999_000_000_000}},
        ],
        "volumes": [{"path": "/", "name": "/", "format": "ext4", "total": 983_000_000_000,
                     "available": 400_000_000_000, "bsdName": "nvme0n1p2"}],
    }


def machine_of(kind, index, root):
    """The recorded machine of a host, and what is expected of it."""
    serial = "FLEET%03d" % index
    written = 20_000_000 + 1_000_000 * index
    if kind == "healthy":
        return nvme_machine(serial, "Fleet SSD 1TB", written_units=written), []
    if kind == "caution":
        return (nvme_machine(serial, "Fleet SSD 1TB", used=75, hours=30000, written_units=written),
                [("KorvaneDiskCaution", "nvme0n1", "Fleet SSD 1TB", "nvme.wear_caution")])
    if kind == "bad":
        return (nvme_machine(serial, "Fleet Bad SSD", used=20, media_errors=3, written_units=written),
                [("KorvaneDiskFailing", "nvme0n1", "Fleet Bad SSD", "nvme.media_errors")])
    if kind == "hot":
        return (nvme_machine(serial, "Fleet Hot SSD", celsius=66, used=8, written_units=written),
                [("KorvaneDiskHot", "nvme0n1", "Fleet Hot SSD", None)])
    fixtures = os.path.join(root, "tests", "fixtures")
    if kind == "sata":
        # A SATA SSD read directly and a hard disk through udisks' cache.
        with open(os.path.join(fixtures, "ata-healthy-ssd-hdd.machine.json")) as f:
            return json.load(f), []
    # stale: two disks asleep; udisks' values are six hours old.
    with open(os.path.join(fixtures, "ata-asleep.machine.json")) as f:
        machine = json.load(f)
    for entry in machine["entries"]:
        if entry.get("ata", {}).get("source") == "udisks":
            entry["ata"]["updated"] = int(time.time()) - 6 * 3600
    return machine, []


def devices_of(machine):
    return [e["properties"]["BSD Name"] for e in machine["entries"]
            if e["class"] == "IOMedia" and e["properties"].get("Whole")]


def write_diskstats(path, devices, index):
    """A /proc/diskstats of the host's disks, for node_exporter's disk collector."""
    lines = []
    for n, device in enumerate(devices):
        major, minor = (259, 0) if device.startswith("nvme") else (8, 16 * (ord(device[-1]) - 97))
        reads, writes = 1000 * (index + n + 1), 2000 * (index + n + 1)
        lines.append("%d %d %s %d 0 %d 100 %d 0 %d 200 0 300 300 0 0 0 0 0 0"
                     % (major, minor, device, reads, reads * 8, writes, writes * 8))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


class Host:
    def __init__(self, index, tag, subnet, work, root):
        self.index = index
        self.name = "h%03d" % index
        self.namespace = "%s-%s" % (tag, self.name)
        self.address = "%s.%d" % (subnet, 10 + index)
        self.kind = KINDS[(index - 1) % len(KINDS)]
        self.folder = os.path.join(work, self.name)
        self.textfile = os.path.join(self.folder, "textfile")
        self.output = os.path.join(self.textfile, "korvane.prom")
        self.machine_file = os.path.join(self.folder, "machine.json")
        os.makedirs(self.textfile)
        for sub in ("proc", "sys", "udev"):
            os.makedirs(os.path.join(self.folder, sub))
        machine, self.expected = machine_of(self.kind, index, root)
        self.set_machine(machine)
        self.devices = devices_of(machine)
        write_diskstats(os.path.join(self.folder, "proc", "diskstats"), self.devices, index)
        self.writing = True

    def set_machine(self, machine):
        temporary = self.machine_file + ".new"
        with open(temporary, "w") as f:
            json.dump(machine, f)
        os.replace(temporary, self.machine_file)


# --- processes ----------------------------------------------------------------

class Processes:
    """Every server this check starts, so that all of them are stopped."""

    def __init__(self, work):
        self.work = work
        self.started = []

    def start(self, name, command):
        log = open(os.path.join(self.work, name + ".log"), "w")
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL)
        self.started.append((name, process, log))
        return process

    def stop_all(self):
        for _, process, _ in self.started:
            if process.poll() is None:
                process.terminate()
        deadline = time.monotonic() + 10
        for name, process, log in self.started:
            try:
                process.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                print("check-fleet: %s did not stop on SIGTERM, killing it" % name, flush=True)
                process.kill()
                process.wait()
            log.close()

    def dead(self):
        return [name for name, process, _ in self.started if process.poll() is not None]

    def log_tail(self, name, lines=15):
        try:
            with open(os.path.join(self.work, name + ".log")) as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""


class Writer(threading.Thread):
    """The timer of every host: korvane-report every PERIOD seconds."""

    def __init__(self, hosts, report):
        super().__init__(daemon=True)
        self.hosts = hosts
        self.report = report
        self.stop_event = threading.Event()
        self.cpu = []  # seconds of CPU (user + system) of each run
        self.failed = []
        self.lock = threading.Lock()

    def write(self, host):
        process = subprocess.Popen(
            [self.report, "--no-config", "--machine", host.machine_file,
             "--format", "prometheus", "--output", host.output],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # wait4 gives this one run's own resource use.
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        error = process.stderr.read().decode(errors="replace")
        process.stderr.close()
        with self.lock:
            self.cpu.append(usage.ru_utime + usage.ru_stime)
            if process.returncode != 0:
                self.failed.append((host.name, process.returncode, error.strip()))

    def round(self):
        for host in self.hosts:
            if host.writing:
                self.write(host)

    def run(self):
        while not self.stop_event.wait(PERIOD):
            self.round()

    def stop(self):
        self.stop_event.set()
        self.join(30)


class Receiver:
    """The webhook receiver Alertmanager sends to: keeps every alert it got."""

    def __init__(self, port):
        self.alerts = []
        self.lock = threading.Lock()
        receiver = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                with receiver.lock:
                    receiver.alerts.extend(json.loads(body).get("alerts", []))
                self.send_response(200)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def got(self):
        with self.lock:
            return list(self.alerts)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


# --- Prometheus' HTTP API -------------------------------------------------------

def api(path, **params):
    url = PROM + path + ("?" + urllib.parse.urlencode(params) if params else "")
    try:
        with urllib.request.urlopen(url, timeout=10) as response:
            return json.load(response)
    except urllib.error.HTTPError as error:
        try:
            return json.load(error)
        except ValueError:
            return {"status": "error", "error": "HTTP %d" % error.code}
    except (urllib.error.URLError, OSError) as error:
        return {"status": "error", "error": str(error)}


def query(expr):
    answer = api("/api/v1/query", query=expr)
    if answer.get("status") != "success":
        return None, answer.get("error", "no answer")
    return answer["data"]["result"], None


def query_range(expr, seconds):
    end = time.time()
    answer = api("/api/v1/query_range", query=expr, start=end - seconds, end=end, step=PERIOD)
    if answer.get("status") != "success":
        return None, answer.get("error", "no answer")
    return answer["data"]["result"], None


def wait_for(test, timeout, interval=1.0):
    """Polls test() until it returns a true value or timeout seconds pass."""
    deadline = time.monotonic() + timeout
    began = time.monotonic()
    while True:
        value = test()
        if value:
            return value, time.monotonic() - began
        if time.monotonic() >= deadline:
            return None, time.monotonic() - began
        time.sleep(interval)


def alert_key(labels):
    return (labels.get("alertname"), labels.get("instance"), labels.get("device"),
            labels.get("model"), labels.get("reason"))


def prometheus_alerts(state):
    answer = api("/api/v1/alerts")
    if answer.get("status") != "success":
        return None
    return {alert_key(a["labels"]) for a in answer["data"]["alerts"] if a["state"] == state}


def received(alerts, status):
    return {alert_key(a["labels"]) for a in alerts if a["status"] == status}


def show(keys):
    return ", ".join("%s %s %s %s%s" % (k[0], k[1], k[2] or "-", k[3] or "-",
                                       " reason=" + k[4] if k[4] else "")
                     for k in sorted(keys, key=lambda k: tuple(x or "" for x in k))) or "none"


# --- the dashboard ------------------------------------------------------------------

def dashboard_queries(path):
    """Every panel's queries: (title, expression, type) and the variables' queries."""
    with open(path) as f:
        board = json.load(f)
    panels = []

    def walk(items):
        for panel in items:
            if panel.get("type") == "row":
                walk(panel.get("panels", []))
                continue
            for target in panel.get("targets", []):
                panels.append((panel.get("title", "?"), target["expr"],
                               "instant" if target.get("instant") else "range"))

    walk(board.get("panels", []))
    variables = [(v["name"], v["query"]["query"] if isinstance(v.get("query"), dict) else v["query"])
                 for v in board.get("templating", {}).get("list", []) if v.get("type") == "query"]
    return panels, variables


def expand(expr, values):
    for name, value in values.items():
        expr = expr.replace("${%s}" % name, value).replace("$" + name, value)
    return expr.replace("$__rate_interval", "1m").replace("$__interval", "5s") \
               .replace("$__range", "5m")


def variable_values(definition, values):
    """What Grafana's label_values(metric, label) gives, through the series API."""
    match = re.fullmatch(r"label_values\((.*),\s*(\w+)\)", expand(definition, values))
    if not match:
        return None, "not label_values(metric, label): " + definition
    answer = api("/api/v1/series", **{"match[]": match.group(1), "start": time.time() - 60})
    if answer.get("status") != "success":
        return None, answer.get("error")
    return sorted({s[match.group(2)] for s in answer["data"] if match.group(2) in s}), None


def check_dashboard(path):
    panels, variables = dashboard_queries(path)
    check(len(panels) > 0 and {"instance", "device"} <= {n for n, _ in variables},
          "dashboard %s: %d queries, variables %s" % (os.path.basename(path), len(panels),
                                                     ", ".join(n for n, _ in variables)))
    definitions = dict(variables)
    instances, error = variable_values(definitions["instance"], {})
    check(bool(instances), "variable instance: %s" % (error or "%d values" % len(instances or [])))
    pairs = []
    for instance in instances or []:
        devices, error = variable_values(definitions["device"], {"instance": instance})
        if error or not devices:
            check(False, "variable device for %s: %s" % (instance, error or "no value"))
        pairs += [(instance, d) for d in devices or []]
    note("drill-down: %d pairs of instance and device" % len(pairs))
    for title, expr, kind in panels:
        run = (lambda e: query(e)) if kind == "instant" else (lambda e: query_range(e, 60))
        if "$instance" in expr or "$device" in expr:
            answered, errors = 0, []
            for instance, device in pairs:
                result, error = run(expand(expr, {"instance": instance, "device": device}))
                if error:
                    errors.append(error)
                elif result:
                    answered += 1
            check(not errors and answered > 0,
                  "panel %r (%s, per disk): %s" % (title, kind, errors[0] if errors else
                                                   "data for %d of %d disks" % (answered, len(pairs))))
        else:
            result, error = run(expand(expr, {}))
            check(not error and bool(result),
                  "panel %r (%s): %s" % (title, kind, error or "%d series" % len(result)))


# --- the run ----------------------------------------------------------------------

def scaled_rules(source, target):
    """The shipped rules with every hold time divided by TIME_SCALE."""
    units = {"s": 1, "m": 60, "h": 3600}

    def shorten(match):
        seconds = int(match.group(2)) * units[match.group(3)]
        return "%s%ds" % (match.group(1), max(1, seconds // TIME_SCALE))

    with open(source) as f:
        text = f.read()
    with open(target, "w") as f:
        f.write(re.sub(r"^(\s*for:\s*)(\d+)([smh])\s*$", shorten, text, flags=re.M))


def run(args, hosts, processes, writer, state, results):
    writer.round()
    check(not writer.failed, "korvane-report wrote every host's file%s"
          % (": " + repr(writer.failed[:3]) if writer.failed else ""))
    if writer.failed:
        return

    for host in hosts:
        processes.start("node-exporter-" + host.name, [
            "ip", "netns", "exec", host.namespace, "prometheus-node-exporter",
            "--web.listen-address=%s:9100" % host.address,
            "--collector.disable-defaults", "--collector.textfile", "--collector.diskstats",
            "--collector.textfile.directory=" + host.textfile,
            "--path.procfs=" + os.path.join(host.folder, "proc"),
            "--path.sysfs=" + os.path.join(host.folder, "sys"),
            "--path.udev.data=" + os.path.join(host.folder, "udev"),
            "--log.level=warn"])
    receiver = state["receiver"] = Receiver(RECEIVER_PORT)
    with open(os.path.join(args.work, "alertmanager.yml"), "w") as f:
        json.dump({
            "route": {"receiver": "check", "group_by": ["alertname", "instance", "device", "reason"],
                      "group_wait": "1s", "group_interval": "1s", "repeat_interval": "1h"},
            "receivers": [{"name": "check", "webhook_configs": [
                {"url": "http://127.0.0.1:%d/alerts" % RECEIVER_PORT, "send_resolved": True}]}],
        }, f)
    processes.start("alertmanager", [
        "prometheus-alertmanager", "--config.file=" + os.path.join(args.work, "alertmanager.yml"),
        "--storage.path=" + os.path.join(args.work, "alertmanager-data"),
        "--web.listen-address=127.0.0.1:%d" % ALERTMANAGER_PORT,
        "--cluster.listen-address=", "--log.level=warn"])
    rules = os.path.join(args.work, "korvane-alerts.yml")
    scaled_rules(os.path.join(args.root, "data", "prometheus", "korvane-alerts.yml"), rules)
    with open(os.path.join(args.work, "prometheus.yml"), "w") as f:
        json.dump({
            "global": {"scrape_interval": "%ds" % PERIOD, "evaluation_interval": "%ds" % PERIOD,
                       "scrape_timeout": "4s"},
            "rule_files": [rules],
            "alerting": {"alertmanagers": [
                {"static_configs": [{"targets": ["127.0.0.1:%d" % ALERTMANAGER_PORT]}]}]},
            # One target per host, named as a host name would be.
            "scrape_configs": [{"job_name": "node", "static_configs": [
                {"targets": ["%s:9100" % h.address], "labels": {"instance": h.name}}
                for h in hosts]}],
        }, f)
    processes.start("prometheus", [
        "prometheus", "--config.file=" + os.path.join(args.work, "prometheus.yml"),
        "--storage.tsdb.path=" + os.path.join(args.work, "prometheus-data"),
        "--web.listen-address=127.0.0.1:9090", "--log.level=warn"])
    writer.start()

    ready, took = wait_for(lambda: api("/api/v1/status/buildinfo").get("status") == "success", 60)
    if not check(ready, "Prometheus answers (%.0f s)" % took):
        return
    def all_up():
        result, _ = query('up{job="node"}')
        return result is not None and len(result) == len(hosts) and all(
            s["value"][1] == "1" for s in result)

    up, took = wait_for(all_up, 60)
    check(up, "all %d targets up (%.0f s)" % (len(hosts), took))

    # Every host's series arrive: as many korvane_ series as its file has samples.
    def file_samples(host):
        with open(host.output) as f:
            return sum(1 for line in f if line.strip() and not line.startswith("#"))

    def counts_match():
        result, _ = query('count by (instance) ({__name__=~"korvane_.+",job="node"})')
        got = {s["metric"]["instance"]: int(s["value"][1]) for s in result or []}
        return got if got == {h.name: file_samples(h) for h in hosts} else None

    counts, took = wait_for(counts_match, 40)
    check(counts is not None, "every host's series arrived, as many as its file holds (%.0f s)"
          % took)
    result, _ = query('count by (instance) ({__name__=~"korvane_.+",job="node"})')
    counts = counts or {s["metric"]["instance"]: int(s["value"][1]) for s in result or []}
    for kind in KINDS:
        names = [h.name for h in hosts if h.kind == kind]
        note("%-8s korvane series per host: %s" % (kind, sorted({counts.get(n) for n in names})))
    disks = sum(len(h.devices) for h in hosts)
    joined, _ = query("count(node_disk_written_bytes_total * on(instance, device) "
                      "group_left(model) korvane_disk_info)")
    joined = int(joined[0]["value"][1]) if joined else 0
    check(joined == disks, "node_disk_* joins korvane_disk_info on instance and device "
          "for %d of %d disks" % (joined, disks))

    # Exactly the expected alerts fire, and reach the receiver.
    expected = {(a, h.name, d, m, r) for h in hosts for a, d, m, r in h.expected}
    fired, took = wait_for(lambda: prometheus_alerts("firing") == expected or None,
                           120 + 3600 // TIME_SCALE)
    firing = prometheus_alerts("firing")
    check(fired, "Prometheus fires exactly the expected %d alerts (%.0f s)" % (len(expected), took))
    shown = sorted(firing or set(), key=lambda k: tuple(x or "" for x in k))
    note("firing: " + show(set(shown[:12])) + (" and %d more" % (len(shown) - 12)
                                              if len(shown) > 12 else ""))
    if firing != expected:
        note("expected: " + show(expected))
    pending = prometheus_alerts("pending")
    check(pending == set(), "nothing else pending: " + show(pending or set()))
    arrived, took = wait_for(lambda: received(receiver.got(), "firing") == expected
                             or None, 30)
    check(arrived, "the receiver got exactly those %d alerts (%.0f s)" % (len(expected), took))

    # A bad host given a healthy machine: its alert resolves, the other bad ones stay.
    bad = [h for h in hosts if h.kind == "bad"]
    mended = bad[0]
    mended.set_machine(nvme_machine("FLEET%03d" % mended.index, "Fleet Bad SSD"))
    gone = {k for k in expected if k[1] == mended.name}
    still = expected - gone

    def resolved():
        alerts = receiver.got()
        return (prometheus_alerts("firing") == still
                and gone <= received(alerts, "resolved")) or None

    done, took = wait_for(resolved, 60)
    check(done, "%s's machine made healthy: %s resolved in Prometheus and at the receiver "
          "(%.0f s), %d other alerts still firing" % (mended.name, show(gone), took, len(still)))

    # Hosts whose file stops being updated raise the stale alert. The timer's
    # file would be 15 minutes old only after 15 minutes: its time is set back.
    stale_hosts = [h for h in hosts if h.kind == "stale"]
    for host in stale_hosts:
        host.writing = False
    time.sleep(1)  # a round under way has finished
    for host in stale_hosts:
        old = time.time() - 1000
        os.utime(host.output, (old, old))
    stale = {("KorvaneMetricsStale", h.name, None, None, None) for h in stale_hosts}
    want = still | stale

    def staled():
        return (prometheus_alerts("firing") == want
                and stale <= received(receiver.got(), "firing")) or None

    done, took = wait_for(staled, 60)
    check(done, "files of %s no longer written: KorvaneMetricsStale fires for exactly them "
          "and reaches the receiver (%.0f s)" % (", ".join(h.name for h in stale_hosts), took))

    # What the receiver got, in the order it got it (one line per alert and status).
    seen = set()
    for alert in receiver.got():
        labels = alert["labels"]
        key = (alert["status"],) + alert_key(labels)
        if key in seen:
            continue
        seen.add(key)
        note("received %-8s %s instance=%s%s severity=%s: %s" % (
            alert["status"], labels.get("alertname"), labels.get("instance"),
            "".join(" %s=%s" % (n, labels[n]) for n in ("device", "model", "reason", "file")
                    if n in labels), labels.get("severity"),
            alert["annotations"].get("summary")))
    results["alerts_received"] = [{"status": a["status"], "labels": a["labels"]}
                                  for a in receiver.got()]

    check_dashboard(os.path.join(args.root, "data", "grafana", "korvane.json"))

    # Measurements.
    def single(expr):
        result, _ = query(expr)
        return float(result[0]["value"][1]) if result else None

    results["scrape_duration_seconds"] = {
        "mean": single('avg(avg_over_time(scrape_duration_seconds{job="node"}[10m]))'),
        "max": single('max(max_over_time(scrape_duration_seconds{job="node"}[10m]))')}
    results["series_per_host"] = {
        "all": single('avg(count by (instance) ({job="node"}))'),
        "korvane": single('avg(count by (instance) ({__name__=~"korvane_.+",job="node"}))'),
        "korvane_by_kind": {k: sorted({counts.get(h.name) for h in hosts if h.kind == k})
                            for k in KINDS}}
    results["head_series"] = api("/api/v1/status/tsdb").get("data", {}).get(
        "headStats", {}).get("numSeries")
    with writer.lock:
        cpu = sorted(writer.cpu)
    results["report_cpu_seconds"] = {"runs": len(cpu), "mean": sum(cpu) / len(cpu),
                                     "median": cpu[len(cpu) // 2], "max": cpu[-1]}
    note("scrape duration: mean %.4f s, max %.4f s" % (
        results["scrape_duration_seconds"]["mean"] or 0, results["scrape_duration_seconds"]["max"] or 0))
    note("series per host: %.1f in all (node_exporter's own included), %.1f korvane_; "
         "Prometheus' head: %d series" % (results["series_per_host"]["all"] or 0,
                                          results["series_per_host"]["korvane"] or 0,
                                          results["head_series"] or 0))
    note("korvane-report CPU per host and run: mean %.1f ms, median %.1f ms, max %.1f ms "
         "(%d runs)" % (1000 * results["report_cpu_seconds"]["mean"],
                        1000 * results["report_cpu_seconds"]["median"],
                        1000 * results["report_cpu_seconds"]["max"], len(cpu)))
    check(not writer.failed, "every korvane-report run succeeded (%d runs)" % len(cpu))
    dead = processes.dead()
    check(not dead, "every server ran to the end%s" % (": %s stopped" % dead if dead else ""))


def main():
    parser = argparse.ArgumentParser()
    for name in ("--root", "--work", "--tag", "--subnet", "--report"):
        parser.add_argument(name, required=True)
    parser.add_argument("--hosts", type=int, required=True)
    parser.add_argument("--results")
    args = parser.parse_args()
    def stopped(*_):
        check(False, "stopped by a signal")
        sys.exit(143)

    signal.signal(signal.SIGTERM, stopped)

    hosts = [Host(i, args.tag, args.subnet, args.work, args.root) for i in range(1, args.hosts + 1)]
    print("== %d hosts: %s" % (len(hosts), ", ".join("%s %s" % (h.name, h.kind) for h in hosts)),
          flush=True)
    processes = Processes(args.work)
    writer = Writer(hosts, args.report)
    results = {"hosts": len(hosts)}
    state = {"receiver": None}
    try:
        run(args, hosts, processes, writer, state, results)
    finally:
        if writer.is_alive():
            writer.stop()
        if failures:
            for name in ("prometheus", "alertmanager"):
                tail = processes.log_tail(name)
                if tail:
                    print("---- %s.log\n%s" % (name, tail), flush=True)
        processes.stop_all()
        if state["receiver"]:
            state["receiver"].stop()
        if args.results:
            with open(args.results, "w") as f:
                json.dump(results, f, indent=2)
        print("%d passed, %d failed" % (passes, failures), flush=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
