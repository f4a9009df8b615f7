#!/usr/bin/env python3
"""vexdemo's item 4 end to end against a PostgreSQL server: mkcust makes CUSTOMER.MAS on the
server, vexdemo runs inside tmux with RECMGR_SERVER set, a customer is typed and accepted with
F10, the program is left through Exit to DOS, and the record is read back with psql.

Then once more as a role whose sessions send every debug message (client_min_messages=debug5),
with a password file that others may read: while vexdemo's screen is on the terminal neither
the client library's warning nor the server's messages may appear on it; after the end the
warning is shown below the final screen and the debug messages are not.

Usage: pgsql-journey.py BUILD_DIR, with RECMGR_TEST_SERVER set (tools/pg-test-server.sh run).
Every wait polls the screen until it holds or a generous limit passes; nothing waits a fixed
time. Exit status 0 when the journey passes.
"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

LIMIT = 15.0


class Failure(Exception):
    pass


def main(argv):
    if len(argv) != 2:
        print("usage: pgsql-journey.py BUILD_DIR", file=sys.stderr)
        return 2
    build = os.path.abspath(argv[1])
    server = os.environ.get("RECMGR_TEST_SERVER", "")
    if not server:
        print("pgsql-journey: RECMGR_TEST_SERVER is not set", file=sys.stderr)
        return 2
    folder = tempfile.mkdtemp(prefix="vex-pgsql-journey-")
    env = dict(os.environ, RECMGR_SERVER=server, LC_ALL="C.UTF-8", LANG="C.UTF-8")
    env.pop("TMUX", None)
    socket = os.path.join(folder, "tmux.sock")

    def tmux(*args):
        r = subprocess.run(["tmux", "-u", "-S", socket, "-f", "/dev/null", *args], env=env,
                           capture_output=True, text=True)
        if r.returncode != 0:
            raise Failure("tmux %s: %s" % (" ".join(args), r.stderr.strip()))
        return r.stdout

    def wait_for(what, test):
        deadline = time.monotonic() + LIMIT
        while time.monotonic() < deadline:
            screen = tmux("capture-pane", "-p")
            if test(screen):
                return screen
            time.sleep(0.05)
        raise Failure("%s did not come; the screen:\n%s" % (what, screen))

    def psql(sql):
        r = subprocess.run(["psql", server, "-X", "-At", "-v", "ON_ERROR_STOP=1"], input=sql,
                           capture_output=True, text=True, env=env)
        if r.returncode != 0:
            raise Failure("psql: %s" % r.stderr.strip())
        return r.stdout

    try:
        made = subprocess.run([os.path.join(build, "programs", "mkcust", "mkcust")], cwd=folder, env=env,
                              capture_output=True, text=True)
        if made.returncode != 0:
            raise Failure("mkcust ended %d: %s" % (made.returncode, made.stdout.strip()))
        if os.path.exists(os.path.join(folder, "CUSTOMER.MAS")):
            raise Failure("mkcust made a local CUSTOMER.MAS instead of one on the server")

        program = os.path.join(build, "programs", "vexdemo", "vexdemo")
        wrapper = ("cd %s && TERM=tmux-256color %s; echo $? > status.tmp; mv status.tmp status;"
                   " exec sleep 3600") % (shlex.quote(folder), shlex.quote(program))
        tmux("new-session", "-d", "-x", "80", "-y", "25", "sh -c %s" % shlex.quote(wrapper))
        wait_for("the main menu", lambda s: "Main Menu" in s and "BTrieve Test" in s)
        tmux("send-keys", "Down", "Down", "Down", "Enter")
        wait_for("the customer entry screen", lambda s: "Your Name:" in s)
        tmux("send-keys", "-l", "SERVER JOURNEY")
        tmux("send-keys", "Enter")
        tmux("send-keys", "-l", "5551234567")  # the phone fields move on by themselves
        tmux("send-keys", "-l", "42")
        wait_for("the typed customer", lambda s: "(555)123-4567" in s and "42" in s)
        tmux("send-keys", "F10")
        wait_for("the main menu again", lambda s: "Main Menu" in s)
        tmux("send-keys", "End", "Enter")
        wait_for("the exit question", lambda s: "EXIT" in s.upper())
        tmux("send-keys", "-l", "y")
        deadline = time.monotonic() + LIMIT
        status_file = os.path.join(folder, "status")
        while not os.path.exists(status_file):
            if time.monotonic() > deadline:
                raise Failure("vexdemo did not end")
            time.sleep(0.05)
        with open(status_file) as f:
            status = f.read().strip()
        if status != "0":
            raise Failure("vexdemo ended with status %s" % status)

        rows = psql("SELECT format('SELECT encode(rec, ''escape'') FROM %I ORDER BY id',"
                    " 'recmgr_records_' || id) FROM recmgr_files"
                    " WHERE name = 'CUSTOMER.MAS' \\gexec\n").splitlines()
        wanted = "SERVER JOURNEY".ljust(30) + "5551234567" + "42".rjust(8)
        if rows != [wanted]:
            raise Failure("the records on the server: %r, wanted [%r]" % (rows, wanted))
        print("pgsql journey: item 4 stored %r on the server" % wanted.rstrip())

        tmux("kill-server")
        psql("CREATE ROLE vex_chatty LOGIN SUPERUSER;"
             " ALTER ROLE vex_chatty SET client_min_messages = 'debug5';")
        passfile = os.path.join(folder, "pgpass")
        with open(passfile, "w") as f:
            f.write("*:*:*:vex_chatty:not-a-real-password\n")
        os.chmod(passfile, 0o644)
        os.remove(status_file)
        chatty = dict(env, RECMGR_SERVER=server + " user=vex_chatty", PGPASSFILE=passfile)
        exports = " ".join("%s=%s" % (k, shlex.quote(chatty[k]))
                           for k in ("RECMGR_SERVER", "PGPASSFILE"))
        wrapper = ("cd %s && export %s && TERM=tmux-256color %s; echo $? > status.tmp;"
                   " mv status.tmp status; exec sleep 3600"
                   % (shlex.quote(folder), exports, shlex.quote(program)))
        tmux("new-session", "-d", "-x", "80", "-y", "25", "sh -c %s" % shlex.quote(wrapper))

        def clean(screen):
            for word in ("WARNING", "DEBUG", "password"):
                if word in screen:
                    raise Failure("%r on the screen while the program runs:\n%s"
                                  % (word, screen))
            return True

        wait_for("the main menu", lambda s: "Main Menu" in s and clean(s))
        tmux("send-keys", "Down", "Down", "Down", "Enter")
        wait_for("the customer entry screen", lambda s: "Your Name:" in s and clean(s))
        tmux("send-keys", "-l", "CHATTY")
        tmux("send-keys", "Enter")
        tmux("send-keys", "-l", "5559876543")
        tmux("send-keys", "-l", "7")
        wait_for("the typed customer", lambda s: "(555)987-6543" in s and clean(s))
        tmux("send-keys", "F10")
        wait_for("the main menu again", lambda s: "Main Menu" in s and "CHATTY" not in s
                 and clean(s))
        tmux("send-keys", "End", "Enter")
        wait_for("the exit question", lambda s: "EXIT" in s.upper() and clean(s))
        tmux("send-keys", "-l", "y")
        deadline = time.monotonic() + LIMIT
        while not os.path.exists(status_file):
            if time.monotonic() > deadline:
                raise Failure("vexdemo (chatty) did not end")
            time.sleep(0.05)
        with open(status_file) as f:
            status = f.read().strip()
        if status != "0":
            raise Failure("vexdemo (chatty) ended with status %s" % status)
        after = tmux("capture-pane", "-p").split("\n")
        shown = "\n".join(after)
        if "DEBUG" in shown or "not-a-real-password" in shown:
            raise Failure("the server's messages were shown after the end:\n%s" % shown)
        warned = [n for n, line in enumerate(after) if "WARNING: password file" in line]
        closing = [n for n, line in enumerate(after) if "Another fine product" in line]
        if not warned or not closing or warned[0] <= closing[0]:
            raise Failure("the password file's warning is not shown below the final screen:\n%s"
                          % shown)
        print("pgsql journey: the screen stayed clean; afterwards: %s" % after[warned[0]].strip())
        return 0
    except Failure as f:
        print("pgsql journey FAILED: %s" % f, file=sys.stderr)
        return 1
    finally:
        subprocess.run(["tmux", "-S", socket, "kill-server"], capture_output=True)
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
