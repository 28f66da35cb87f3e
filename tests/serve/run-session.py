#!/usr/bin/env python3
"""tests/serve/run-session.py - runs a document's console session as written.

The fenced block after "<!-- session: NAME -->" in the document holds
commands ("$ " lines) and, after each, the output it must print. They run in
one bash, in a scratch folder, with the built intfvlan first on PATH; the
whole output must be the block.

  run-session.py docs/service.md serve build/tools
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile


def main():
    doc, name, bindir = sys.argv[1:4]
    text = open(doc, encoding="utf-8").read()
    m = re.search(r"<!-- session: " + re.escape(name) + r" -->\n```\w*\n(?P<body>.*?)```\n", text, re.S)
    if not m:
        print(f"{doc}: no session {name}")
        return 1
    body = m.group("body")
    script = ["set -e"]
    for line in body.splitlines():
        if line.startswith("$ "):
            command = line[2:]
            script.append("printf '%s\\n' " + shlex.quote(line))
            script.append(command)
    env = {k: v for k, v in os.environ.items() if k not in ("ZEL_TRACE", "INTFVLAN_REDIS_PASSWORD")}
    env["PATH"] = os.path.abspath(bindir) + os.pathsep + env.get("PATH", "")
    with tempfile.TemporaryDirectory() as folder:
        try:
            run = subprocess.run(["bash", "-c", "\n".join(script)], cwd=folder, env=env, capture_output=True,
                                 text=True, timeout=120)
        finally:
            # Whatever happened, the server started by the session goes, by its pid.
            pidfile = os.path.join(folder, "redis.pid")
            if os.path.exists(pidfile):
                subprocess.run(["kill", open(pidfile).read().strip()], stderr=subprocess.DEVNULL)
        if run.stdout != body:
            print(f"{doc}: session {name} printed:\n{run.stdout}\nstderr:\n{run.stderr}")
            log = os.path.join(folder, "serve.log")
            if os.path.exists(log):
                print("serve.log:\n" + open(log).read())
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
