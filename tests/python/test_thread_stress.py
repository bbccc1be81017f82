"""Many threads on one Codec, every kind mixed, against single-threaded results."""

import os
import subprocess
import sys
import textwrap
import threading

import _zelto_codec as zc

KINDS = [zc.Compression.Gzip, zc.Compression.Brotli, zc.Compression.Deflate, zc.Compression.Optimize]


def _documents():
    docs = []
    for n in (0, 1, 5, 40, 300):
        recs = [
            '{"path":"/usr/lib/python3/dist-packages/pkg%d/module_%d.py","size":%d,'
            '"mtime":"2024-01-%02d 10:%02d:00","user":"root","ts":%d}' % (i % 7, i, i * 37, 1 + i % 28, i % 60, 1700000000000 + i * 1000)
            for i in range(n)
        ]
        docs.append(("[" + ",".join(recs) + "]").encode())
    docs.append(b'{"a":{"x":1,"y":"null"},"b":{"x":2,"y":"true"},"c":{"x":3,"y":"index.js"}}')
    docs.append(bytes(range(256)) * 3)
    return docs


def test_threads_share_one_codec():
    codec = zc.Codec()
    docs = _documents()
    expected = {(i, int(k)): codec.compress(d, k) for i, d in enumerate(docs) for k in KINDS}
    errors = []
    barrier = threading.Barrier(16)

    def work(seed):
        try:
            barrier.wait()
            for round_ in range(20):
                for i, d in enumerate(docs):
                    k = KINDS[(seed + round_ + i) % 4]
                    c = codec.compress(d, k)
                    assert c == expected[(i, int(k))]
                    assert codec.decompress(c, k) == d or k == zc.Compression.Optimize
                    if k == zc.Compression.Optimize:
                        assert codec.decompress(c) == codec.decompress(expected[(i, 3)])
        except BaseException as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(s,)) for s in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors[0]


_FIRST_USE = textwrap.dedent(
    """
    import sys, threading
    import _zelto_codec as zc
    codec = zc.Codec()
    docs = [('{"name":"null","file":"index.js","dir":"/usr/lib/node_modules/x%d/package.json"}' % i).encode()
            for i in range(64)]
    out = [None] * len(docs)
    barrier = threading.Barrier(len(docs)) if sys.argv[1] == "threads" else None
    def work(i):
        if barrier:
            barrier.wait()
        out[i] = codec.compress(docs[i]).hex()
    if barrier:
        ts = [threading.Thread(target=work, args=(i,)) for i in range(len(docs))]
        for t in ts: t.start()
        for t in ts: t.join()
    else:
        for i in range(len(docs)): work(i)
    print("\\n".join(out))
    """
)


def test_first_use_of_lazy_tables_races_safely():
    # A fresh process each time, so the first compression really is the first use.
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    run = lambda mode: subprocess.run(
        [sys.executable, "-c", _FIRST_USE, mode], env=env, check=True, capture_output=True, text=True
    ).stdout
    assert run("threads") == run("serial")
