"""Compresses a generated JSON document with every kind, prints the sizes and checks each round trip."""

import json
import sys

from _zelto_codec import Codec, Compression


def sample_document(n=400):
    """A file-index style document: records with paths, timestamps and repeated keys."""
    dirs = ["/usr/lib/python3/dist-packages/requests", "/usr/share/doc/libzstd1", "/var/log/nginx",
            "/home/alice/projects/site/src/components", "/etc/systemd/system"]
    names = ["__init__.py", "README.md", "access.log", "index.js", "config.json", "main.cpp", "LICENSE"]
    users = ["root", "alice", "www-data"]
    files = []
    for i in range(n):
        files.append({
            "path": "%s/%s" % (dirs[i % len(dirs)], names[(i * 3) % len(names)] if i % 4 else "file_%d.txt" % i),
            "size": (i * 7919) % 250000,
            "modified": "2024-%02d-%02d %02d:%02d:%02d" % (1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60),
            "owner": users[i % len(users)],
            "mode": "0644" if i % 5 else "0755",
        })
    return json.dumps({"host": "build-01", "generated": "2024-06-01T08:30:00", "files": files}, indent=1).encode()


def same_records(a, b):
    # Optimize gives back the records and values; path-tree records may come back in tree order.
    def canon(v):
        if isinstance(v, list):
            return sorted(json.dumps(canon(x), sort_keys=True) for x in v)
        if isinstance(v, dict):
            return {k: canon(x) for k, x in v.items()}
        return v
    return a == b or canon(json.loads(a)) == canon(json.loads(b))


def main():
    codec = Codec()
    doc = sample_document()
    print("input: %d bytes of JSON" % len(doc))
    ok = True
    for kind in (Compression.Gzip, Compression.Brotli, Compression.Deflate, Compression.Optimize):
        packed = codec.compress(doc, kind)
        restored = codec.decompress(packed, kind)
        good = restored == doc if kind != Compression.Optimize else same_records(restored, doc)
        ok = ok and good
        print("%-22s %8d bytes  ratio %6.2fx  round trip %s"
              % (repr(kind), len(packed), len(doc) / len(packed), "ok" if good else "MISMATCH"))
        if kind == Compression.Optimize:
            # The container's meta block names the strategies that shortened the document.
            meta_len = int.from_bytes(packed[5:9], "big")
            print("  strategies applied: %s" % json.loads(packed[9:9 + meta_len])["strategies"])
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
