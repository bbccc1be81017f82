#!/usr/bin/python3
"""Deterministic benchmark corpora: machine-generated JSON of a chosen size.

Every corpus is a stream of serialized pieces (records, members or lines) drawn
from a fixed seed, so a corpus of any size is a prefix of a larger one, and the
small documents of the per-call benchmark are the first records of the same
stream. Nothing is read from the network or from files made elsewhere.

    /usr/bin/python3 bench/corpora.py --size 50      # writes bench/data/*
"""

import argparse
import copy
import json
import os
import random
import sys

# Bump when the output of any generator changes, so cached files are remade.
GENERATOR_VERSION = 1
MB = 1_000_000
DATA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")


def _dumps(obj):
    return json.dumps(obj, separators=(",", ":"), ensure_ascii=False)


def _hex(rng, nbytes):
    return rng.getrandbits(nbytes * 8).to_bytes(nbytes, "big").hex()


def _guid(rng):
    h = _hex(rng, 16)
    return f"{h[0:8]}-{h[8:12]}-{h[12:16]}-{h[16:20]}-{h[20:32]}"


def _fmt_dt(t, sep):
    # Seconds since 1970 to "YYYY-MM-DD<sep>HH:MM:SS", without time zones.
    days, rem = divmod(int(t), 86400)
    y, m, d = _civil_from_days(days)
    return f"{y:04d}-{m:02d}-{d:02d}{sep}{rem // 3600:02d}:{rem // 60 % 60:02d}:{rem % 60:02d}"


def _fmt_date(t):
    y, m, d = _civil_from_days(int(t) // 86400)
    return f"{y:04d}-{m:02d}-{d:02d}"


def _civil_from_days(z):
    z += 719468
    era = z // 146097
    doe = z - era * 146097
    yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365
    y = yoe + era * 400
    doy = doe - (365 * yoe + yoe // 4 - yoe // 100)
    mp = (5 * doy + 2) // 153
    d = doy - (153 * mp + 2) // 5 + 1
    m = mp + 3 if mp < 10 else mp - 9
    return (y + 1 if m <= 2 else y), m, d


FIRST_NAMES = ["james", "mary", "robert", "patricia", "john", "jennifer", "michael", "linda", "david",
               "elizabeth", "william", "barbara", "richard", "susan", "joseph", "jessica", "thomas",
               "sarah", "charles", "karen", "anna", "lukas", "sofia", "mateo", "chloe", "noah", "emma",
               "yuki", "wei", "priya", "olga", "jose", "zoe", "ahmed", "fatima", "lars", "ingrid"]
LAST_NAMES = ["smith", "johnson", "williams", "brown", "jones", "garcia", "miller", "davis", "rodriguez",
              "martinez", "hernandez", "lopez", "gonzalez", "wilson", "anderson", "thomas", "taylor",
              "moore", "jackson", "martin", "lee", "perez", "thompson", "white", "harris", "schmidt",
              "müller", "dubois", "rossi", "nakamura", "kowalski", "novak", "jensen", "öztürk", "silva"]
WORDS = ["alpha", "beta", "core", "data", "edge", "fast", "grid", "hub", "io", "json", "kernel", "lib",
         "meta", "net", "ops", "proto", "query", "relay", "store", "task", "util", "vault", "web", "xml",
         "yaml", "zip", "cache", "sync", "auth", "log", "report", "invoice", "backup", "build", "deploy"]


# --- endpoint telemetry -----------------------------------------------------

def _windows_images():
    sys32 = "C:\\Windows\\System32\\"
    return [
        (sys32 + "svchost.exe", ["-k netsvcs -p -s Schedule", "-k LocalServiceNetworkRestricted -p",
                                 "-k DcomLaunch -p", "-k NetworkService -p -s Dnscache"]),
        (sys32 + "cmd.exe", ["/c \"{tmp}\\install.bat\"", "/d /c echo {word} > nul", "/c dir {home}\\Documents"]),
        (sys32 + "conhost.exe", ["0xffffffff -ForceV1"]),
        (sys32 + "WindowsPowerShell\\v1.0\\powershell.exe",
         ["-NoProfile -ExecutionPolicy Bypass -File {home}\\scripts\\{word}.ps1",
          "-NonInteractive -Command Get-Service {word}"]),
        (sys32 + "rundll32.exe", ["C:\\Windows\\System32\\shell32.dll,SHCreateLocalServerRunDll {guid}"]),
        (sys32 + "taskhostw.exe", ["", "{guid}"]),
        (sys32 + "RuntimeBroker.exe", ["-Embedding"]),
        (sys32 + "dllhost.exe", ["/Processid:{{{guid}}}"]),
        (sys32 + "SearchIndexer.exe", ["/Embedding"]),
        (sys32 + "wbem\\WmiPrvSE.exe", ["-secured -Embedding"]),
        (sys32 + "msiexec.exe", ["/V", "/i \"{tmp}\\{word}-setup.msi\" /qn"]),
        (sys32 + "wermgr.exe", ["-upload", "-outofproc -pid {pid}"]),
        ("C:\\Windows\\explorer.exe", [""]),
        ("C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe",
         ["--type=renderer --lang=en-US --renderer-client-id={pid} --field-trial-handle={hex8}",
          "--type=utility --utility-sub-type=network.mojom.NetworkService --lang=en-US",
          "--type=gpu-process --gpu-preferences={hex8}"]),
        ("C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
         ["--type=renderer --lang=en-US --field-trial-handle={hex8}", "--no-startup-window"]),
        ("C:\\Program Files\\Microsoft Office\\root\\Office16\\WINWORD.EXE", ["/n \"{home}\\Documents\\{word}.docx\""]),
        ("C:\\Program Files\\Microsoft Office\\root\\Office16\\EXCEL.EXE", ["\"{home}\\Downloads\\{word}.xlsx\""]),
        ("C:\\Program Files\\Microsoft Office\\root\\Office16\\OUTLOOK.EXE", ["/recycle"]),
        ("C:\\Users\\{user}\\AppData\\Local\\Microsoft\\Teams\\current\\Teams.exe", ["--system-initiated"]),
        ("C:\\Users\\{user}\\AppData\\Local\\Programs\\Microsoft VS Code\\Code.exe",
         ["--type=utility --lang=en-US", "\"{home}\\source\\repos\\{word}\""]),
        ("C:\\Program Files\\Git\\cmd\\git.exe", ["fetch --all", "status --porcelain", "pull origin main"]),
        ("C:\\Program Files\\nodejs\\node.exe", ["{home}\\source\\repos\\{word}\\server.js"]),
        ("C:\\Program Files\\7-Zip\\7z.exe", ["x \"{home}\\Downloads\\{word}.zip\" -o\"{tmp}\""]),
        ("C:\\ProgramData\\Microsoft\\Windows Defender\\Platform\\4.18.23110.3-0\\MsMpEng.exe", [""]),
    ]


class _Telemetry:
    EVENT_TYPES = ["process_start", "process_start", "file_create", "file_write", "file_write", "file_delete",
                   "network_connect", "registry_set", "image_load"]

    def __init__(self, rng):
        self.rng = rng
        self.images = _windows_images()
        self.hashes = {}
        self.hosts = [{"name": f"WS-{rng.randrange(10000):04d}", "domain": "CORP",
                       "ip": f"10.{rng.randrange(4)}.{rng.randrange(256)}.{rng.randrange(1, 255)}",
                       "os": rng.choice(["Windows 10 Enterprise 22H2", "Windows 11 Enterprise 23H2"])}
                      for _ in range(250)]
        self.users = [f"{rng.choice(FIRST_NAMES)}.{rng.choice(LAST_NAMES)}" for _ in range(300)]
        self.t = 1709539200.0  # 2024-03-04 08:00:00
        self.pid = 4000

    def _image_hashes(self, path):
        h = self.hashes.get(path)
        if h is None:
            h = self.hashes[path] = (_hex(self.rng, 32), _hex(self.rng, 16))
        return h

    def _fill(self, template, user):
        rng = self.rng
        home = f"C:\\Users\\{user}"
        return template.format(user=user, home=home, tmp=home + "\\AppData\\Local\\Temp",
                               word=rng.choice(WORDS), guid=_guid(rng), pid=rng.randrange(1000, 30000),
                               hex8=_hex(rng, 4))

    def _target_path(self, user):
        rng = self.rng
        home = f"C:\\Users\\{user}"
        base = rng.choice([home + "\\AppData\\Local\\Temp", home + "\\AppData\\Roaming\\Microsoft\\Windows\\Recent",
                           home + "\\Documents", home + "\\Downloads", home + "\\AppData\\Local\\Microsoft\\Edge\\User Data\\Default\\Cache",
                           "C:\\Windows\\Temp", "C:\\ProgramData\\Microsoft\\Windows\\WER\\ReportQueue",
                           "C:\\Windows\\Prefetch", "C:\\Program Files\\Common Files\\microsoft shared"])
        ext = rng.choice([".tmp", ".log", ".dat", ".docx", ".xlsx", ".pf", ".lnk", ".json", ".dll"])
        return f"{base}\\{rng.choice(WORDS)}_{rng.randrange(100000)}{ext}"

    def next(self):
        rng = self.rng
        self.t += rng.expovariate(1 / 0.04)
        host = rng.choice(self.hosts)
        uidx = rng.randrange(len(self.users))
        user = self.users[uidx]
        image, cmds = rng.choice(self.images)
        image = image.replace("{user}", user)
        sha256, md5 = self._image_hashes(image)
        self.pid += rng.randrange(1, 9)
        etype = rng.choice(self.EVENT_TYPES)
        ev = {
            "event_id": _guid(rng),
            "timestamp": _fmt_dt(self.t, "T"),
            "ingest_ms": int(self.t * 1000) + rng.randrange(50, 4000),
            "event_type": etype,
            "image": image,
            "host": host,
            "user": {"name": user, "domain": "CORP", "sid": f"S-1-5-21-1004336348-1177238915-682003330-{1000 + uidx}"},
            "process": {
                "pid": self.pid,
                "ppid": rng.randrange(600, self.pid),
                "command_line": (image + " " + self._fill(rng.choice(cmds), user)).rstrip(),
                "start_time": _fmt_dt(self.t - rng.randrange(0, 7200), " "),
                "integrity": rng.choice(["Medium", "Medium", "High", "System"]),
                "sha256": sha256,
                "md5": md5,
            },
        }
        if etype.startswith("file_"):
            ev["file"] = {"path": self._target_path(user), "size": rng.randrange(0, 5_000_000),
                          "created": _fmt_dt(self.t - rng.randrange(0, 86400 * 30), " "),
                          "sha256": _hex(rng, 32)}
        elif etype == "network_connect":
            ev["network"] = {"protocol": rng.choice(["tcp", "tcp", "udp"]),
                             "remote_ip": f"{rng.randrange(1, 224)}.{rng.randrange(256)}.{rng.randrange(256)}.{rng.randrange(256)}",
                             "remote_port": rng.choice([443, 443, 80, 53, 445, 3389, 8080]),
                             "local_port": rng.randrange(49152, 65535)}
        elif etype == "registry_set":
            ev["registry"] = {"key": "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\" + rng.choice(["Run", "RunOnce", "Explorer\\Shell Folders", "Policies\\System"]),
                              "value": rng.choice(WORDS), "data": self._target_path(user)}
        if rng.random() < 0.15:
            ev["tags"] = rng.sample(["suspicious", "lolbin", "persistence", "signed", "rare", "admin"], rng.randrange(1, 3))
        if rng.random() < 0.3:
            ev["parent_image"] = rng.choice(self.images)[0].replace("{user}", user)
        return _dumps(ev)


# --- file inventory ---------------------------------------------------------

class _Inventory:
    ROOTS = ["/usr/lib/x86_64-linux-gnu", "/usr/lib/python3/dist-packages", "/usr/share/doc", "/usr/include",
             "/usr/share/locale", "/usr/lib/jvm/java-17-openjdk-amd64/lib", "/usr/share/icons/hicolor",
             "/usr/local/lib/node_modules", "/usr/share/man", "/usr/src/linux-headers-6.1.0-18-amd64/include"]
    EXTS = [".py", ".so", ".h", ".gz", ".png", ".svg", ".js", ".json", ".mo", ".txt", ".html", ".c", ".pyc", ""]

    def __init__(self, rng):
        self.rng = rng
        self.stack = []  # the directories being walked, deepest last
        self.t = 1693526400  # 2023-09-01

    def _name(self):
        rng = self.rng
        n = rng.choice(WORDS)
        if rng.random() < 0.5:
            n += rng.choice(["_", "-", ""]) + rng.choice(WORDS)
        if rng.random() < 0.3:
            n += str(rng.randrange(100))
        return n

    def next(self):
        rng = self.rng
        # A walk like find(1): descend, emit files, climb back now and then.
        if not self.stack or rng.random() < 0.04:
            self.stack = [rng.choice(self.ROOTS)]
        while len(self.stack) < 7 and rng.random() < 0.35:
            self.stack.append(self.stack[-1] + "/" + self._name())
        if len(self.stack) > 1 and rng.random() < 0.08:
            self.stack.pop()
        path = self.stack[-1] + "/" + self._name() + rng.choice(self.EXTS)
        self.t += rng.randrange(0, 30)
        is_exec = path.endswith(".so") or rng.random() < 0.05
        rec = {"path": path, "size": int(rng.lognormvariate(8, 2)), "mtime": self.t - rng.randrange(0, 86400 * 90),
               "mode": "0755" if is_exec else "0644"}
        if rng.random() < 0.1:
            rec["owner"] = rng.choice(["root", "root", "www-data", "postgres"])
        return _dumps(rec)


# --- API document: an object of similar objects -----------------------------

class _Api:
    PLANS = ["free", "starter", "pro", "enterprise"]
    STATUSES = ["paid", "paid", "paid", "shipped", "refunded", "pending"]
    COUNTRIES = [("DE", "Berlin", "EUR"), ("FR", "Paris", "EUR"), ("US", "Austin", "USD"), ("GB", "Leeds", "GBP"),
                 ("JP", "Osaka", "JPY"), ("BR", "Recife", "BRL"), ("US", "Denver", "USD"), ("ES", "Sevilla", "EUR")]

    def __init__(self, rng):
        self.rng = rng
        self.n = 0
        self.t = 1640995200  # 2022-01-01

    def next(self):
        rng = self.rng
        self.n += 1
        self.t += rng.randrange(60, 7200)
        first, last = rng.choice(FIRST_NAMES), rng.choice(LAST_NAMES)
        country, city, currency = rng.choice(self.COUNTRIES)
        cid = f"cus_{self.n:07d}{_hex(rng, 3)}"
        orders = []
        ot = self.t
        for _ in range(rng.choice([0, 1, 1, 2, 3, 4, 6])):
            ot += rng.randrange(3600, 86400 * 40)
            orders.append({"order_id": f"ord_{_hex(rng, 6)}", "date": _fmt_date(ot), "amount": f"{rng.randrange(100, 50000) / 100:.2f}",
                           "currency": currency, "status": rng.choice(self.STATUSES), "items": rng.randrange(1, 8)})
        cust = {
            "id": cid,
            "name": f"{first.title()} {last.title()}",
            "email": f"{first}.{last}{rng.randrange(100)}@example.{rng.choice(['com', 'org', 'net'])}",
            "plan": rng.choice(self.PLANS),
            "created": _fmt_date(self.t),
            "updated_at": _fmt_dt(self.t + rng.randrange(0, 86400 * 300), "T"),
            "country": country,
            "city": city,
            "active": rng.random() < 0.9,
            "balance": rng.randrange(-5000, 100000),
            "orders": orders,
        }
        if rng.random() < 0.2:
            cust["coupon"] = rng.choice(["WELCOME10", "SPRING24", "LOYAL5"])
        return _dumps(cid) + ":" + _dumps(cust)


# --- JSON lines log ---------------------------------------------------------

class _JsonLines:
    ROUTES = ["/api/v1/users/{id}", "/api/v1/orders", "/api/v1/orders/{id}/items", "/healthz", "/static/app.{hex}.js",
              "/api/v2/search", "/login", "/api/v1/reports/{id}/export"]

    def __init__(self, rng):
        self.rng = rng
        self.t = 1709280000.0  # 2024-03-01

    def next(self):
        rng = self.rng
        self.t += rng.expovariate(1 / 0.02)
        route = rng.choice(self.ROUTES)
        status = rng.choice([200] * 12 + [201, 204, 301, 304, 400, 401, 404, 500])
        rec = {"time": _fmt_dt(self.t, "T"), "level": "ERROR" if status >= 500 else ("WARN" if status >= 400 else "INFO"),
               "logger": rng.choice(["http.access", "http.access", "app.worker"]), "service": rng.choice(["api", "api", "web", "auth"]),
               "method": rng.choice(["GET", "GET", "GET", "POST", "PUT", "DELETE"]),
               "path": route.format(id=rng.randrange(1, 200000), hex=_hex(rng, 4)), "status": status,
               "duration_ms": round(rng.lognormvariate(2.5, 1.0), 2), "bytes": rng.randrange(0, 60000),
               "client_ip": f"192.168.{rng.randrange(16)}.{rng.randrange(1, 255)}", "request_id": _hex(rng, 8),
               "user_agent": rng.choice(["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "curl/8.4.0", "okhttp/4.12.0",
                                         "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_3)"])}
        if status >= 400:
            rec["error"] = rng.choice(["not found", "invalid token", "upstream timeout", "validation failed: email"])
        return _dumps(rec)


# --- plain text (not JSON) --------------------------------------------------

class _Text:
    def __init__(self, rng):
        self.rng = rng
        self.t = 1709280000

    def next(self):
        rng = self.rng
        self.t += rng.randrange(0, 3)
        ts = _fmt_dt(self.t, " ")
        host = f"srv-{rng.randrange(40):02d}"
        kind = rng.randrange(5)
        if kind == 0:
            msg = (f"sshd[{rng.randrange(200, 60000)}]: Accepted publickey for {rng.choice(FIRST_NAMES)} from "
                   f"10.0.{rng.randrange(256)}.{rng.randrange(256)} port {rng.randrange(30000, 65000)} ssh2")
        elif kind == 1:
            msg = f"CRON[{rng.randrange(200, 60000)}]: (root) CMD (/usr/lib/{rng.choice(WORDS)}/run-{rng.choice(WORDS)} --quiet)"
        elif kind == 2:
            msg = (f"kernel: [{rng.randrange(1, 900000)}.{rng.randrange(1000000):06d}] EXT4-fs (sda{rng.randrange(1, 4)}): "
                   f"mounted filesystem with ordered data mode")
        elif kind == 3:
            msg = (f"systemd[1]: Started {rng.choice(WORDS)}-{rng.choice(WORDS)}.service - "
                   f"{rng.choice(WORDS).title()} {rng.choice(WORDS)} daemon.")
        else:
            msg = (f"nginx: {rng.randrange(1, 224)}.{rng.randrange(256)}.{rng.randrange(256)}.{rng.randrange(256)} - - "
                   f"GET /{rng.choice(WORDS)}/{rng.choice(WORDS)}.html HTTP/1.1 {rng.choice([200, 200, 404])} {rng.randrange(50000)}")
        return f"{ts} {host} {msg}"


# --- real-world-like corpora --------------------------------------------------
# Shaped after what services emit rather than after what the strategies look for:
# pretty-printed responses, logs whose schema changes from line to line, deeply
# nested audit events whose members come and go.

def _iso_z(t):
    return _fmt_dt(t, "T") + "Z"


def _iso_ms(t):
    return _fmt_dt(t, "T") + f".{int(t * 1000) % 1000:03d}Z"


def _iso_us(t):
    return _fmt_dt(t, "T") + f".{int(t * 1_000_000) % 1_000_000:06d}Z"


def _node_id(rng, prefix):
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
    return prefix + "".join(rng.choice(alphabet) for _ in range(16))


def _indent(text, spaces):
    pad = " " * spaces
    return "\n".join(pad + line for line in text.split("\n"))


class _RestPretty:
    """One page of an issue tracker's REST listing, indent 2: issues, pull requests, comments."""
    API = "https://api.example.com"
    WEB = "https://code.example.com"
    ORGS = ["acme", "northwind", "initech", "globex", "umbrella-labs"]
    REPOS = ["api-gateway", "billing", "web-frontend", "infra", "mobile-app", "data-pipeline", "docs", "auth-service"]
    LABELS = [("bug", "d73a4a", "Something isn't working", True),
              ("enhancement", "a2eeef", "New feature or request", True),
              ("documentation", "0075ca", "Improvements or additions to documentation", True),
              ("good first issue", "7057ff", "Good for newcomers", True),
              ("needs-triage", "ededed", None, False),
              ("priority: high", "b60205", "Fix before the next release", False),
              ("area/ci", "c5def5", None, False),
              ("dependencies", "0366d6", "Pull requests that update a dependency file", False)]
    ASSOCIATIONS = ["MEMBER", "MEMBER", "CONTRIBUTOR", "NONE", "OWNER", "COLLABORATOR", "FIRST_TIME_CONTRIBUTOR"]
    VERBS = ["Fix", "Add", "Remove", "Update", "Refactor", "Handle", "Support", "Document", "Bump", "Improve"]
    NOUNS = ["retry logic", "pagination", "rate limiter", "login flow", "cache invalidation", "CSV export",
             "webhook signature check", "timezone handling", "dark mode", "health check", "connection pool",
             "error messages", "build script", "search index", "session cookies", "upload progress bar"]
    QUALIFIERS = ["for large accounts", "in the admin panel", "when the token expires", "on Safari", "after the v2 upgrade",
                  "under load", "in CI", "", "", "for the EU region", "on slow networks"]
    LINES = ["Steps to reproduce:", "1. Open the dashboard", "2. Click on **Export**", "3. Wait about a minute",
             "Expected: the file downloads.", "Actual: the request times out after 30 s.",
             "This started after we deployed {ver}.", "See also #{num}.", "cc @{login}",
             "- [x] Tests added", "- [ ] Docs updated", "Looks good to me, one nit below.",
             "Could we add a test for the empty case?", "Thanks for the report! I can reproduce this on {ver}.",
             "Closing as a duplicate of #{num}.", "LGTM :shipit:", "Rebased on main, CI is green now.",
             "```\nError: connect ETIMEDOUT 10.0.{a}.{b}:5432\n    at TCPConnectWrap.afterConnect (node:net:1555:16)\n```",
             "The logs show `{word}_worker` restarting every few seconds.", "> {quote}"]
    REACTIONS = ["+1", "-1", "laugh", "hooray", "confused", "heart", "rocket", "eyes"]

    FRAMING = ('{\n  "object": "list",\n  "url": "/v3/issues?state=all&per_page=100",\n  "data": [\n', ",\n",
               '\n  ],\n  "has_more": true,\n  "next_page": "/v3/issues?state=all&per_page=100&page=2"\n}\n')

    def __init__(self, rng):
        self.rng = rng
        self.t = 1704067200.0  # 2024-01-01
        self.users = [self._make_user(i) for i in range(160)]
        self.label_ids = [rng.randrange(10 ** 9, 10 ** 10) for _ in self.LABELS]
        self.numbers = {}
        self.next_id = 1_900_000_000
        self.recent = []  # (org, repo, number) of issues and pull requests seen lately

    def _make_user(self, i):
        rng = self.rng
        if i % 40 == 0:
            login, kind = rng.choice(["deps-bot[bot]", "ci-runner[bot]", "release-please[bot]", "stale[bot]"]), "Bot"
        else:
            first, last = rng.choice(FIRST_NAMES), rng.choice(LAST_NAMES)
            login = rng.choice([f"{first}-{last}", f"{first}{last[:3]}{rng.randrange(100)}", f"{first[0]}{last}"])
            kind = "User"
        uid = rng.randrange(10_000, 150_000_000)
        return {"login": login, "id": uid, "node_id": _node_id(rng, "U_kgDO"),
                "avatar_url": f"https://avatars.example.com/u/{uid}?v=4", "url": f"{self.API}/users/{login}",
                "html_url": f"{self.WEB}/{login}", "type": kind, "site_admin": False}

    def _text(self, lines):
        rng = self.rng
        out = []
        for _ in range(lines):
            line = rng.choice(self.LINES)
            out.append(line.format(ver=f"v{rng.randrange(1, 4)}.{rng.randrange(30)}.{rng.randrange(10)}",
                                   num=rng.randrange(1, 5000), login=rng.choice(self.users)["login"],
                                   a=rng.randrange(256), b=rng.randrange(256), word=rng.choice(WORDS),
                                   quote=rng.choice(self.NOUNS) + " is still broken " + rng.choice(self.QUALIFIERS)))
        return "\r\n\r\n".join(out) if rng.random() < 0.3 else "\n\n".join(out)

    def _reactions(self, url):
        rng = self.rng
        counts = {k: (rng.randrange(6) if rng.random() < 0.15 else 0) for k in self.REACTIONS}
        return {"url": url + "/reactions", "total_count": sum(counts.values()), **counts}

    def _issue(self, kind):
        rng = self.rng
        org, repo = rng.choice(self.ORGS), rng.choice(self.REPOS)
        n = self.numbers[(org, repo)] = self.numbers.get((org, repo), rng.randrange(50, 3000)) + 1
        self.recent = (self.recent + [(org, repo, n)])[-50:]
        base = f"{self.API}/repos/{org}/{repo}"
        url = f"{base}/issues/{n}"
        created = self.t - rng.randrange(0, 86400 * 60)
        closed = rng.random() < 0.45
        user = rng.choice(self.users)
        assignees = rng.sample(self.users, rng.choice([0, 0, 1, 1, 2]))
        labels = [{"id": self.label_ids[i], "node_id": f"LA_kwDO{self.label_ids[i]:x}",
                   "url": f"{base}/labels/{self.LABELS[i][0].replace(' ', '%20')}", "name": self.LABELS[i][0],
                   "color": self.LABELS[i][1], "default": self.LABELS[i][3], "description": self.LABELS[i][2]}
                  for i in sorted(rng.sample(range(len(self.LABELS)), rng.choice([0, 1, 1, 2, 3])))]
        item = {
            "url": url, "repository_url": base, "labels_url": url + "/labels{/name}", "comments_url": url + "/comments",
            "events_url": url + "/events", "html_url": f"{self.WEB}/{org}/{repo}/{'pull' if kind == 'pull_request' else 'issues'}/{n}",
            "id": self.next_id, "node_id": _node_id(rng, "PR_kwDO" if kind == "pull_request" else "I_kwDO"), "number": n,
            "title": f"{rng.choice(self.VERBS)} {rng.choice(self.NOUNS)} {rng.choice(self.QUALIFIERS)}".strip(),
            "user": user, "labels": labels, "state": "closed" if closed else "open", "locked": rng.random() < 0.02,
            "assignee": assignees[0] if assignees else None, "assignees": assignees,
            "milestone": None if rng.random() < 0.7 else {
                "url": f"{base}/milestones/{rng.randrange(1, 12)}", "number": rng.randrange(1, 12),
                "title": f"Q{rng.randrange(1, 5)} 2024", "state": "open", "open_issues": rng.randrange(40),
                "closed_issues": rng.randrange(200), "due_on": _iso_z(self.t + rng.randrange(86400, 86400 * 90))},
            "comments": rng.choice([0, 0, 1, 2, 3, 5, 8, 13]), "created_at": _iso_z(created), "updated_at": _iso_z(self.t),
            "closed_at": _iso_z(self.t) if closed else None, "author_association": rng.choice(self.ASSOCIATIONS),
            "active_lock_reason": None,
        }
        if kind == "pull_request":
            item["draft"] = rng.random() < 0.15
            item["pull_request"] = {"url": f"{base}/pulls/{n}", "html_url": f"{self.WEB}/{org}/{repo}/pull/{n}",
                                    "diff_url": f"{self.WEB}/{org}/{repo}/pull/{n}.diff",
                                    "patch_url": f"{self.WEB}/{org}/{repo}/pull/{n}.patch",
                                    "merged_at": _iso_z(self.t) if closed and rng.random() < 0.8 else None}
        item["body"] = self._text(rng.randrange(1, 7)) if rng.random() < 0.85 else None
        item["reactions"] = self._reactions(url)
        item["timeline_url"] = url + "/timeline"
        item["state_reason"] = rng.choice(["completed", "completed", "not_planned"]) if closed else None
        return item

    def _comment(self):
        rng = self.rng
        org, repo, n = rng.choice(self.recent)
        base = f"{self.API}/repos/{org}/{repo}"
        url = f"{base}/issues/comments/{self.next_id}"
        item = {"url": url, "html_url": f"{self.WEB}/{org}/{repo}/issues/{n}#issuecomment-{self.next_id}",
                "issue_url": f"{base}/issues/{n}", "id": self.next_id, "node_id": _node_id(rng, "IC_kwDO"),
                "user": rng.choice(self.users), "created_at": _iso_z(self.t), "updated_at": _iso_z(self.t + rng.choice([0, 0, 0, 95, 3600])),
                "author_association": rng.choice(self.ASSOCIATIONS), "body": self._text(rng.randrange(1, 4)),
                "reactions": self._reactions(url), "performed_via_app": None}
        return item

    def next(self):
        rng = self.rng
        self.t += rng.expovariate(1 / 300)
        self.next_id += rng.randrange(1, 5000)
        kind = rng.choice(["issue", "issue", "pull_request", "comment", "comment"]) if self.recent else "issue"
        item = self._comment() if kind == "comment" else self._issue(kind)
        return _indent(json.dumps(item, indent=2, ensure_ascii=False), 4)


class _AppLogs:
    """JSON lines from five services, each with its own logging library's schema, interleaved in time."""
    HOSTS = [f"{svc}-{h}-{s}" for svc, h, s in [("orders", "7d9f8c6b5", "x2kqp"), ("orders", "7d9f8c6b5", "m8vtn"),
                                                ("bff", "6c4d7f9", "qq1zr"), ("bff", "6c4d7f9", "a9b3c"),
                                                ("gateway", "5f6b8d", "lw7ee"), ("billing", "84c7d5", "p0ocx")]]
    ROUTES = ["/v1/orders", "/v1/orders/{id}", "/v1/orders/{id}/items", "/v1/customers/{id}", "/v1/search",
              "/v1/carts/{id}/checkout", "/healthz", "/v1/invoices/{id}/pdf", "/v1/auth/token"]
    JAVA_CLASSES = ["com.example.orders.OrderService", "com.example.orders.api.OrderController",
                    "com.example.orders.repo.OrderRepository", "org.hibernate.engine.jdbc.spi.SqlExceptionHelper",
                    "com.zaxxer.hikari.pool.HikariPool", "org.springframework.web.servlet.DispatcherServlet"]
    JAVA_MESSAGES = ["Order {id} created for customer {cid}", "Reserved stock for {n} items", "Payment authorised for order {id}",
                     "Slow query took {ms} ms", "HikariPool-1 - Connection is not available, request timed out after 30000ms.",
                     "Completed initialization in {ms} ms", "Retrying call to inventory ({n}/3)"]
    PY_EVENTS = ["invoice created", "invoice sent", "charge succeeded", "charge failed", "webhook received",
                 "subscription renewed", "task started", "task finished", "rate limit hit"]
    PY_MODULES = ["billing.invoices", "billing.charges", "billing.webhooks", "billing.tasks.renewals", "billing.api.views"]

    def __init__(self, rng):
        self.rng = rng
        self.t = 1709539200.0  # 2024-03-04 08:00:00
        self.pid = {h: rng.randrange(1, 40) for h in self.HOSTS}

    def _route(self):
        rng = self.rng
        return rng.choice(self.ROUTES).format(id=rng.randrange(1, 900000))

    def _java_trace(self):
        rng = self.rng
        exc = rng.choice(["java.lang.IllegalStateException: order already paid",
                          "org.springframework.dao.DataIntegrityViolationException: could not execute statement",
                          "java.net.SocketTimeoutException: Read timed out",
                          "java.lang.NullPointerException: Cannot invoke \"com.example.orders.Cart.items()\" because \"cart\" is null"])
        frames = [f"\tat {rng.choice(self.JAVA_CLASSES)}.{rng.choice(['handle', 'create', 'save', 'doFilter', 'invoke', 'apply'])}"
                  f"({rng.choice(['OrderService', 'OrderController', 'FilterChain', 'Method', 'Proxy'])}.java:{rng.randrange(20, 900)})"
                  for _ in range(rng.randrange(4, 14))]
        text = exc + "\n" + "\n".join(frames)
        if rng.random() < 0.4:
            text += "\nCaused by: org.postgresql.util.PSQLException: ERROR: duplicate key value violates unique constraint \"orders_pkey\"\n" \
                    f"\tat org.postgresql.core.v3.QueryExecutorImpl.receiveErrorResponse(QueryExecutorImpl.java:2713)\n\t... {rng.randrange(20, 90)} common frames omitted"
        return text

    def _py_trace(self):
        rng = self.rng
        frames = []
        for _ in range(rng.randrange(2, 7)):
            mod = rng.choice(self.PY_MODULES).replace(".", "/")
            frames.append(f'  File "/app/{mod}.py", line {rng.randrange(10, 600)}, in {rng.choice(["handle", "create_invoice", "charge", "_retry", "dispatch"])}\n'
                          f"    {rng.choice(['return self._client.post(url, json=payload)', 'invoice = Invoice.objects.get(pk=pk)', 'raise ChargeError(resp.json())', 'result = fn(*args, **kwargs)'])}")
        err = rng.choice(["requests.exceptions.ReadTimeout: HTTPSConnectionPool(host='payments.example.net', port=443): Read timed out. (read timeout=10)",
                          "billing.errors.ChargeError: {'code': 'card_declined', 'decline_code': 'insufficient_funds'}",
                          "django.db.utils.OperationalError: could not connect to server: Connection refused",
                          "KeyError: 'customer'"])
        return "Traceback (most recent call last):\n" + "\n".join(frames) + "\n" + err

    def _java(self, host):
        rng = self.rng
        level = rng.choice(["INFO"] * 8 + ["DEBUG", "WARN", "ERROR"])
        rec = {"@timestamp": _fmt_dt(self.t, "T") + f".{int(self.t * 1000) % 1000:03d}+00:00", "@version": "1",
               "message": rng.choice(self.JAVA_MESSAGES).format(id=rng.randrange(10 ** 6), cid=rng.randrange(10 ** 5),
                                                                n=rng.randrange(1, 9), ms=rng.randrange(1, 5000)),
               "logger_name": rng.choice(self.JAVA_CLASSES), "thread_name": f"http-nio-8080-exec-{rng.randrange(1, 200)}",
               "level": level, "level_value": {"DEBUG": 10000, "INFO": 20000, "WARN": 30000, "ERROR": 40000}[level]}
        if level == "ERROR":
            rec["stack_trace"] = self._java_trace()
        if rng.random() < 0.8:
            rec["mdc"] = {"traceId": _hex(rng, 16), "spanId": _hex(rng, 8), "tenant": rng.choice(["eu-1", "us-2", "ap-1"])}
            if rng.random() < 0.3:
                rec["mdc"]["userId"] = str(rng.randrange(10 ** 6))
        rec["HOSTNAME"] = host
        return rec

    def _python(self):
        rng = self.rng
        event = rng.choice(self.PY_EVENTS)
        rec = {"timestamp": _iso_us(self.t), "level": "error" if event == "charge failed" else rng.choice(["info"] * 6 + ["debug", "warning"]),
               "logger": rng.choice(self.PY_MODULES), "event": event}
        if "invoice" in event or "charge" in event:
            rec["invoice_id"] = f"in_{_hex(rng, 8)}"
            rec["amount"] = {"value": rng.randrange(100, 100000), "currency": rng.choice(["eur", "usd", "gbp"])}
        if "task" in event:
            rec["task"] = {"name": rng.choice(["renew_subscriptions", "send_dunning_emails", "sync_tax_rates"]),
                           "id": _guid(rng), "retries": rng.randrange(3), "eta": None}
        ctx = {"request_id": _guid(rng)}
        if rng.random() < 0.7:
            ctx["user"] = {"id": rng.randrange(1, 10 ** 6), "org": {"id": rng.randrange(1, 5000), "plan": rng.choice(["free", "team", "enterprise"])}}
        if rng.random() < 0.2:
            ctx["feature_flags"] = rng.sample(["new_checkout", "tax_v2", "async_pdf", "eu_vat"], rng.randrange(1, 3))
        rec["context"] = ctx
        if rec["level"] == "error" or rng.random() < 0.01:
            rec["exception"] = self._py_trace()
        return rec

    def _gateway(self):
        rng = self.rng
        status = rng.choice([200] * 14 + [201, 204, 304, 400, 401, 403, 404, 429, 502, 504])
        latency = rng.lognormvariate(-3, 1.2)
        rec = {"level": "error" if status >= 500 else ("warn" if status >= 400 or latency > 1 else "info"),
               "ts": round(self.t, 6), "caller": rng.choice(["proxy/handler.go:211", "proxy/handler.go:248", "middleware/auth.go:87"]),
               "msg": "request" if status < 500 else "upstream error", "method": rng.choice(["GET", "GET", "GET", "POST", "PUT", "DELETE"]),
               "path": self._route(), "status": status, "latency": round(latency, 6), "bytes_out": rng.randrange(0, 80000),
               "upstream": rng.choice(["orders:8080", "bff:3000", "billing:8000"]), "trace_id": _hex(rng, 16)}
        if status >= 500:
            rec["error"] = rng.choice(["context deadline exceeded", "dial tcp 10.4.2.17:8080: connect: connection refused", "EOF"])
            rec["errorVerbose"] = rec["error"] + "\nproxy.(*Handler).ServeHTTP\n\t/src/proxy/handler.go:248\nnet/http.serverHandler.ServeHTTP\n\t/usr/local/go/src/net/http/server.go:2938"
        return rec

    def _node(self, host):
        rng = self.rng
        status = rng.choice([200] * 10 + [304, 400, 404, 500])
        rec = {"level": 50 if status >= 500 else (40 if status >= 400 else 30), "time": int(self.t * 1000),
               "pid": self.pid[host], "hostname": host,
               "req": {"id": rng.randrange(1, 10 ** 6), "method": rng.choice(["GET", "GET", "POST"]), "url": self._route(),
                       "query": {} if rng.random() < 0.6 else {"page": str(rng.randrange(1, 20)), "limit": "50"},
                       "headers": {"host": "bff.internal", "user-agent": rng.choice(["Mozilla/5.0 (iPhone; CPU iPhone OS 17_3 like Mac OS X)",
                                                                                    "Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "okhttp/4.12.0"]),
                                   "accept": "application/json", "x-request-id": _guid(rng)},
                       "remoteAddress": f"10.2.{rng.randrange(256)}.{rng.randrange(256)}", "remotePort": rng.randrange(30000, 65000)},
               "res": {"statusCode": status, "headers": {"content-type": "application/json; charset=utf-8",
                                                         "content-length": str(rng.randrange(2, 40000))}},
               "responseTime": rng.randrange(1, 900), "msg": "request completed" if status < 500 else "request errored"}
        if status >= 500:
            rec["err"] = {"type": "FetchError", "message": "request to http://orders:8080/v1/orders failed, reason: socket hang up",
                          "stack": "FetchError: request to http://orders:8080/v1/orders failed, reason: socket hang up\n"
                                   "    at ClientRequest.<anonymous> (/app/node_modules/node-fetch/lib/index.js:1505:11)\n"
                                   "    at ClientRequest.emit (node:events:517:28)", "code": "ECONNRESET"}
        return rec

    def next(self):
        rng = self.rng
        self.t += rng.expovariate(1 / 0.01)
        svc = rng.choice(["java", "java", "python", "gateway", "gateway", "gateway", "node", "node"])
        if svc == "java":
            rec = self._java(rng.choice(self.HOSTS[:2]))
        elif svc == "python":
            rec = self._python()
        elif svc == "gateway":
            rec = self._gateway()
        else:
            rec = self._node(rng.choice(self.HOSTS[2:4]))
        return _dumps(rec)


class _Audit:
    """A cluster API server's audit events, as the list its audit API returns them."""
    NAMESPACES = ["default", "kube-system", "monitoring", "payments", "checkout", "ingress-nginx", "cert-manager"]
    CONTROLLERS = ["replicaset-controller", "deployment-controller", "endpointslice-controller", "node-controller",
                   "generic-garbage-collector", "horizontal-pod-autoscaler", "cronjob-controller"]
    RESOURCES = [("pods", "", "v1", True), ("configmaps", "", "v1", True), ("secrets", "", "v1", True),
                 ("leases", "coordination.k8s.io", "v1", True), ("deployments", "apps", "v1", True),
                 ("replicasets", "apps", "v1", True), ("events", "events.k8s.io", "v1", True),
                 ("nodes", "", "v1", False), ("endpointslices", "discovery.k8s.io", "v1", True),
                 ("namespaces", "", "v1", False), ("customresourcedefinitions", "apiextensions.k8s.io", "v1", False)]
    AGENTS = ["kube-controller-manager/v1.28.4 (linux/amd64) kubernetes/bae11d5/leader-election",
              "kubelet/v1.28.4 (linux/amd64) kubernetes/bae11d5", "kube-scheduler/v1.28.4 (linux/amd64) kubernetes/bae11d5",
              "kubectl/v1.29.1 (darwin/arm64) kubernetes/bc401b9", "argocd-application-controller/v0.0.0 (linux/amd64) kubernetes/$Format",
              "Go-http-client/2.0", "cert-manager-controller/v1.13.2 (linux/amd64) cert-manager/5b8b7c6"]

    FRAMING = ('{"kind":"EventList","apiVersion":"audit.k8s.io/v1","metadata":{},"items":[', ",", "]}")

    def __init__(self, rng):
        self.rng = rng
        self.t = 1709539200.0
        self.rv = 48_000_000
        self.nodes = [f"pool-{p}-{_hex(rng, 3)}" for p in ("a", "a", "a", "b", "b", "gpu")]
        self.humans = [f"{rng.choice(FIRST_NAMES)}.{rng.choice(LAST_NAMES)}@example.com" for _ in range(12)]
        self.names = [f"{rng.choice(WORDS)}-{rng.choice(WORDS)}" for _ in range(40)]
        self.uids = {}
        self.created = {}

    def _uid(self, key):
        u = self.uids.get(key)
        if u is None:
            u = self.uids[key] = _guid(self.rng)
        return u

    def _user(self):
        rng = self.rng
        r = rng.random()
        if r < 0.45:
            c = rng.choice(self.CONTROLLERS)
            return {"username": f"system:serviceaccount:kube-system:{c}", "uid": self._uid(c),
                    "groups": ["system:serviceaccounts", "system:serviceaccounts:kube-system", "system:authenticated"]}, self.AGENTS[0]
        if r < 0.8:
            node = rng.choice(self.nodes)
            return {"username": f"system:node:{node}", "groups": ["system:nodes", "system:authenticated"]}, self.AGENTS[1]
        if r < 0.9:
            pod = f"{rng.choice(self.names)}-{_hex(rng, 4)}"
            ns = rng.choice(self.NAMESPACES)
            return {"username": f"system:serviceaccount:{ns}:{rng.choice(self.names)}", "uid": self._uid(ns + pod[:6]),
                    "groups": ["system:serviceaccounts", f"system:serviceaccounts:{ns}", "system:authenticated"],
                    "extra": {"authentication.kubernetes.io/pod-name": [pod],
                              "authentication.kubernetes.io/pod-uid": [_guid(rng)]}}, rng.choice(self.AGENTS[4:])
        return {"username": rng.choice(self.humans), "groups": ["oidc:platform-team", "system:authenticated"]}, self.AGENTS[3]

    def _created(self, key):
        c = self.created.get(key)
        if c is None:
            c = self.created[key] = _iso_z(self.t - self.rng.randrange(86400, 86400 * 200))
        return c

    def _managed_fields(self, manager, t, fields):
        return [{"manager": manager, "operation": "Update", "apiVersion": "coordination.k8s.io/v1", "time": _iso_z(t),
                 "fieldsType": "FieldsV1", "fieldsV1": fields}]

    def _lease(self, name, ns, holder):
        rng = self.rng
        t = self.t
        return {"kind": "Lease", "apiVersion": "coordination.k8s.io/v1",
                "metadata": {"name": name, "namespace": ns, "uid": self._uid("lease" + name),
                             "resourceVersion": str(self.rv), "creationTimestamp": self._created(name),
                             "managedFields": self._managed_fields(holder.split("_")[0], t, {
                                 "f:spec": {"f:acquireTime": {}, "f:holderIdentity": {}, "f:leaseDurationSeconds": {},
                                            "f:leaseTransitions": {}, "f:renewTime": {}}})},
                "spec": {"holderIdentity": holder, "leaseDurationSeconds": 15, "acquireTime": _iso_us(t - rng.randrange(3600, 86400)),
                         "renewTime": _iso_us(t), "leaseTransitions": rng.randrange(1, 9)}}

    def _pod_status_patch(self):
        rng = self.rng
        ready = rng.random() < 0.8
        conds = [{"type": k, "status": "True" if ready or k == "PodScheduled" else "False",
                  "lastProbeTime": None, "lastTransitionTime": _iso_z(self.t - rng.randrange(0, 600))}
                 for k in ("Initialized", "Ready", "ContainersReady", "PodScheduled")]
        if not ready:
            conds[1]["reason"] = "ContainersNotReady"
            conds[1]["message"] = "containers with unready status: [app]"
        return {"metadata": {"uid": _guid(rng)},
                "status": {"$setElementOrder/conditions": [{"type": c["type"]} for c in conds], "conditions": conds,
                           "containerStatuses": [{"containerID": "containerd://" + _hex(rng, 32), "image": f"registry.example.com/{rng.choice(self.names)}:1.{rng.randrange(40)}.{rng.randrange(9)}",
                                                  "imageID": "registry.example.com/app@sha256:" + _hex(rng, 32), "name": "app",
                                                  "ready": ready, "restartCount": rng.choice([0, 0, 0, 1, 4]), "started": True,
                                                  "state": {"running": {"startedAt": _iso_z(self.t - rng.randrange(60, 90000))}} if ready else
                                                  {"waiting": {"reason": "CrashLoopBackOff", "message": "back-off 5m0s restarting failed container=app"}}}]}}

    def next(self):
        rng = self.rng
        self.t += rng.expovariate(1 / 0.05)
        self.rv += rng.randrange(1, 20)
        user, agent = self._user()
        resource, group, version, namespaced = rng.choice(self.RESOURCES)
        verb = rng.choice(["get", "get", "list", "watch", "update", "patch", "create", "delete"])
        if resource == "leases":
            verb = rng.choice(["get", "update", "update"])
        ns = rng.choice(self.NAMESPACES) if namespaced and rng.random() < 0.95 else None
        name = None if verb in ("list", "watch", "create") else (rng.choice(self.nodes) if resource == "nodes" else
                                                                   f"{rng.choice(self.names)}-{_hex(rng, 4) if resource == 'pods' else ''}".rstrip("-"))
        prefix = f"/apis/{group}/{version}" if group else f"/api/{version}"
        uri = prefix + (f"/namespaces/{ns}" if ns else "") + f"/{resource}" + (f"/{name}" if name else "")
        subresource = "status" if resource in ("pods", "nodes") and verb == "patch" and rng.random() < 0.7 else None
        if subresource:
            uri += "/" + subresource
        if verb in ("list", "watch"):
            uri += rng.choice(["?limit=500&resourceVersion=0", f"?allowWatchBookmarks=true&resourceVersion={self.rv}&timeout=8m31s&watch=true",
                               "?labelSelector=app%3D" + rng.choice(self.names)])
        elif verb == "get" and rng.random() < 0.5:
            uri += "?timeout=10s"
        code = rng.choice([200] * 20 + [201, 404, 409, 403, 422]) if verb != "create" else rng.choice([201, 201, 409])
        level = "RequestResponse" if resource in ("leases", "pods") and verb in ("update", "patch") else rng.choice(["Metadata", "Metadata", "Request"])
        ev = {"kind": "Event", "apiVersion": "audit.k8s.io/v1", "level": level, "auditID": _guid(rng), "stage": "ResponseComplete",
              "requestURI": uri, "verb": verb, "user": user}
        if rng.random() < 0.02:
            ev["impersonatedUser"] = {"username": "system:admin", "groups": ["system:masters"]}
        ev["sourceIPs"] = [f"10.0.{rng.randrange(16)}.{rng.randrange(1, 255)}"]
        ev["userAgent"] = agent
        ref = {"resource": resource}
        if ns:
            ref["namespace"] = ns
        if name:
            ref["name"] = name
        if group:
            ref["apiGroup"] = group
        ref["apiVersion"] = version
        if subresource:
            ref["subresource"] = subresource
        if verb in ("update", "patch", "delete") and rng.random() < 0.6:
            ref["uid"] = self._uid(f"{resource}/{name}")
            ref["resourceVersion"] = str(self.rv - rng.randrange(1, 500))
        ev["objectRef"] = ref
        status = {"metadata": {}, "code": code}
        if code >= 400:
            reason = {404: "NotFound", 409: "AlreadyExists" if verb == "create" else "Conflict", 403: "Forbidden", 422: "Invalid"}[code]
            status.update({"status": "Failure", "message": f"{resource} \"{name or 'x'}\" " + {
                "NotFound": "not found", "AlreadyExists": "already exists", "Forbidden": "is forbidden: User cannot " + verb + " resource",
                "Conflict": "the object has been modified; please apply your changes to the latest version and try again",
                "Invalid": "is invalid: spec.template.spec.containers[0].image: Required value"}[reason], "reason": reason})
            if code != 403:
                status["details"] = {"name": name or "x", "kind": resource, **({"group": group} if group else {})}
        ev["responseStatus"] = status
        if level == "RequestResponse":
            if resource == "leases":
                holder = f"{rng.choice(self.nodes)}_{_guid(rng)}"
                obj = self._lease(name or "lease", ns or "kube-system", holder)
                ev["requestObject"] = obj
                if code == 200:
                    obj2 = copy.deepcopy(obj)
                    obj2["metadata"]["resourceVersion"] = str(self.rv + 1)
                    ev["responseObject"] = obj2
            else:
                ev["requestObject"] = self._pod_status_patch()
        ev["requestReceivedTimestamp"] = _iso_us(self.t)
        ev["stageTimestamp"] = _iso_us(self.t + rng.lognormvariate(-6, 1.5))
        ann = {"authorization.k8s.io/decision": "forbid" if code == 403 else "allow"}
        if code != 403:
            c = rng.choice(self.CONTROLLERS)
            ann["authorization.k8s.io/reason"] = rng.choice(
                ["", f"RBAC: allowed by ClusterRoleBinding \"system:controller:{c}\" of ClusterRole "
                     f"\"system:controller:{c}\" to ServiceAccount \"{c}/kube-system\"",
                 "RBAC: allowed by ClusterRoleBinding \"system:nodes\" of ClusterRole \"system:node\" to Group \"system:nodes\""])
        if rng.random() < 0.05:
            ann["pod-security.kubernetes.io/enforce-policy"] = "restricted:latest"
        if resource == "pods" and verb == "create" and rng.random() < 0.5:
            ann["mutation.webhook.admission.k8s.io/round_0_index_0"] = json.dumps(
                {"configuration": "istio-sidecar-injector", "webhook": "namespace.sidecar-injector.istio.io", "mutated": True},
                separators=(",", ":"))
        ev["annotations"] = ann
        return _dumps(ev)


# name -> (file suffix, generator class, seed, framing: a name or the text before, between and after the pieces)
CORPORA = {
    "telemetry": (".json", _Telemetry, 101, "array"),
    "inventory": (".json", _Inventory, 202, "array"),
    "api": (".json", _Api, 303, "object"),
    "jsonl": (".jsonl", _JsonLines, 404, "lines"),
    "text": (".txt", _Text, 505, "lines"),
    "rest_pretty": (".json", _RestPretty, 606, _RestPretty.FRAMING),
    "app_logs": (".jsonl", _AppLogs, 707, "lines"),
    "audit": (".json", _Audit, 808, _Audit.FRAMING),
}
# Shaped like files that services write (logs, API responses, audit trails) rather
# than like what the strategies look for; reported beside the goals, not held to them.
REAL_WORLD_LIKE = ("rest_pretty", "app_logs", "audit")


def is_generated(name):
    """True for the corpora the speed and memory goals apply to."""
    return name not in REAL_WORLD_LIKE


def build(name, size):
    """The corpus `name` as bytes of at most about `size` bytes (at least one record)."""
    suffix, cls, seed, framing = CORPORA[name]
    gen = cls(random.Random(seed))
    if isinstance(framing, str):
        framing = {"array": ("[", ",", "]"), "object": ("{", ",", "}"), "lines": ("", "\n", "\n")}[framing]
    open_, sep, close = framing
    pieces = []
    total = len(open_) + len(close)
    while True:
        piece = gen.next().encode()
        grow = len(piece) + (len(sep) if pieces else 0)
        if pieces and total + grow > size:
            break
        pieces.append(piece)
        total += grow
    return open_.encode() + sep.encode().join(pieces) + close.encode()


def path_for(name, size):
    suffix = CORPORA[name][0]
    return os.path.join(DATA_DIR, f"{name}-{size}-g{GENERATOR_VERSION}{suffix}")


def ensure(name, size, log=None):
    """Path of the cached corpus file, generating it when absent."""
    path = path_for(name, size)
    if not os.path.exists(path):
        os.makedirs(DATA_DIR, exist_ok=True)
        if log:
            log(f"generating {name} ({size / MB:g} MB) ...")
        data = build(name, size)
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    return path


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--size", type=float, default=50, help="megabytes (10^6 bytes) per corpus, default 50")
    ap.add_argument("--only", nargs="*", choices=list(CORPORA), help="corpora to write (default: all)")
    args = ap.parse_args(argv)
    size = int(args.size * MB)
    for name in args.only or CORPORA:
        print(ensure(name, size, log=lambda m: print(m, file=sys.stderr)))


if __name__ == "__main__":
    main()
