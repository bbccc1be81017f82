#!/usr/bin/python3
"""Deterministic benchmark corpora: machine-generated JSON of a chosen size.

Every corpus is a stream of serialized pieces (records, members or lines) drawn
from a fixed seed, so a corpus of any size is a prefix of a larger one, and the
small documents of the per-call benchmark are the first records of the same
stream. Nothing is read from the network or from files made elsewhere.

    /usr/bin/python3 bench/corpora.py --size 50      # writes bench/data/*
"""

import argparse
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


# name -> (file suffix, generator class, seed, framing)
CORPORA = {
    "telemetry": (".json", _Telemetry, 101, "array"),
    "inventory": (".json", _Inventory, 202, "array"),
    "api": (".json", _Api, 303, "object"),
    "jsonl": (".jsonl", _JsonLines, 404, "lines"),
    "text": (".txt", _Text, 505, "lines"),
}


def build(name, size):
    """The corpus `name` as bytes of at most about `size` bytes (at least one record)."""
    suffix, cls, seed, framing = CORPORA[name]
    gen = cls(random.Random(seed))
    open_, sep, close = {"array": ("[", ",", "]"), "object": ("{", ",", "}"), "lines": ("", "\n", "\n")}[framing]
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
