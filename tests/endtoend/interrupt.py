"""interrupt.py HOW ERRFILE PROGRAM ARGS...: runs the program on a
pseudo-terminal, its standard error to ERRFILE, until it prints "spinning";
then types Ctrl-C (HOW = key) or sends SIGINT (HOW = kill) and exits with
the program's status (124 when it does not end)."""
import os
import pty
import signal
import sys
import time

how, err_path, argv = sys.argv[1], sys.argv[2], sys.argv[3:]
pid, terminal = pty.fork()
if pid == 0:
    os.dup2(os.open(err_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC), 2)
    os.execvp(argv[0], argv)


def read_some():
    try:
        return os.read(terminal, 1024)
    except OSError:
        return b""


seen, deadline = b"", time.time() + 60
while b"spinning" not in seen and time.time() < deadline:
    seen += read_some()
time.sleep(0.2)
if how == "key":
    os.write(terminal, b"\x03")
else:
    os.kill(pid, signal.SIGINT)
deadline = time.time() + 30
while time.time() < deadline:
    done, status = os.waitpid(pid, os.WNOHANG)
    if done:
        sys.exit(os.waitstatus_to_exitcode(status) % 256)
    read_some()
    time.sleep(0.05)
os.kill(pid, signal.SIGKILL)
sys.exit(124)
