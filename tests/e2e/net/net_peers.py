#!/usr/bin/env python3
"""Runs the host on a socket test module with real peers on loopback.

    net_peers.py --scenario basics|load --host zolvane --emulator-arg=qemu-arm ... --module m.ruq

basics: a TCP echo server, a UDP peer (answers "ping" with "pong" and a
        datagram of 100 bytes), a peer that never sends, one that resets
        after a little data once the module has sent it something, and a
        local echo socket "peer.sock" in the data
        folder; their ports go to the module in app.yve ([net]).
load:   31 clients that connect to the module (its port through
        ZV_CLIENT_PORT), send 64 KB each while reading the echo, and check
        every byte; when the module reports "closed" over UDP, the host's
        open sockets are counted before it is let go.

Every peer waits on its sockets; the time limits only stop a broken run.
"""

import argparse
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import ruqe2e  # noqa: E402

CLIENTS = 31
BYTES_PER_CLIENT = 64 * 1024
GUARD_SECONDS = 240


def pattern_byte(client, index):
    return (client + index * 7 + (index >> 9)) & 0xFF


def client_stream(client):
    return bytes(pattern_byte(client, i) for i in range(BYTES_PER_CLIENT))


def serve_forever(listener, handler):
    def loop():
        while True:
            try:
                connection, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=handler, args=(connection,), daemon=True).start()

    threading.Thread(target=loop, daemon=True).start()


def echo(connection):
    with connection:
        while True:
            try:
                data = connection.recv(65536)
            except OSError:
                return
            if not data:
                return
            connection.sendall(data)


def hold_silently(connection, held=[]):
    held.append(connection)  # open, never written to, until the run ends


def reset_after_a_little(connection):
    # Only once the module has spoken, so that its connect has surely been
    # reported as made before the reset comes.
    if connection.recv(16) == b"":
        connection.close()
        return
    connection.sendall(b"r" * 1000)
    # SO_LINGER with a zero time: close sends a reset instead of a FIN.
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    connection.close()


def tcp_listener(address=("127.0.0.1", 0)):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(address)
    listener.listen(64)
    return listener


def free_port_for_tcp_and_udp():
    """A port nothing holds for either protocol (the module binds both)."""
    for _ in range(100):
        probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            other.bind(("127.0.0.1", port))
            return port
        except OSError:
            continue
        finally:
            probe.close()
            other.close()
    raise RuntimeError("no port free for both TCP and UDP")


def socket_descriptors(pid):
    count = 0
    for name in os.listdir("/proc/%d/fd" % pid):
        try:
            if os.readlink("/proc/%d/fd/%s" % (pid, name)).startswith("socket:"):
                count += 1
        except OSError:
            pass
    return count


class UdpPeer:
    """Answers the module's datagrams; "closed" makes it count the host's sockets."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]
        self.host_pid = None
        self.sockets_when_closed = None
        threading.Thread(target=self.loop, daemon=True).start()

    def loop(self):
        while True:
            try:
                data, sender = self.socket.recvfrom(65536)
            except OSError:
                return
            if data == b"ping":
                self.socket.sendto(b"pong", sender)
                self.socket.sendto(b"x" * 100, sender)
            elif data == b"closed":
                if self.host_pid is not None:
                    self.sockets_when_closed = socket_descriptors(self.host_pid)
                self.socket.sendto(b"counted", sender)


def run_host(args, folder, env, before_wait=None):
    """ruqe2e.run_host, but the caller gets the process while it runs."""
    command = list(args.emulator_arg) + [str(Path(args.host).resolve())]
    started = time.monotonic()
    process = subprocess.Popen(command, cwd=folder, env=ruqe2e.host_environment(folder, "headless", env),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True)
    if before_wait:
        before_wait(process)
    timed_out = False
    try:
        stdout, stderr = process.communicate(timeout=args.timeout)
    except subprocess.TimeoutExpired:
        timed_out = True
        os.killpg(process.pid, signal.SIGKILL)
        stdout, stderr = process.communicate()
    return ruqe2e.Result(folder, process.returncode, stdout.decode("utf-8", "replace"),
                         stderr.decode("utf-8", "replace"), timed_out, time.monotonic() - started)


def write_config(folder, settings):
    # Sockets start without keep-alive, which the module checks.
    lines = ["[RUQ]", "SO_KEEPALIVE = 0", "[net]"] + ["%s = %d" % item for item in settings.items()]
    (Path(folder) / "app.yve").write_text("\n".join(lines) + "\n")


def basics(args, folder):
    echo_server = tcp_listener()
    serve_forever(echo_server, echo)
    silent = tcp_listener()
    serve_forever(silent, hold_silently)
    resetting = tcp_listener()
    serve_forever(resetting, reset_after_a_little)
    local = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    local.bind(str(Path(folder) / "peer.sock"))
    local.listen(4)
    serve_forever(local, echo)
    udp = UdpPeer()
    client_port = free_port_for_tcp_and_udp()
    write_config(folder, {
        "EchoPort": echo_server.getsockname()[1],
        "UdpPort": udp.port,
        "SilentPort": silent.getsockname()[1],
        "ResetPort": resetting.getsockname()[1],
        "ClientPort": client_port,
    })
    log = Path(folder) / "platform.log"
    result = run_host(args, folder, ["ZV_CLIENT_PORT=%d" % client_port, "ZOLVANE_PLATFORM_LOG=%s" % log])
    failures = ruqe2e.check_result(result, 0, [r"^ruqtest: [0-9]+ checks, 0 failed$"])
    if args.firewall and not failures:
        calls = log.read_text() if log.exists() else ""
        for state in (1, 0):
            line = "PDL_SetFirewallPortStatus(%d, %d)" % (client_port, state)
            if line not in calls:
                failures.append("the platform log lacks %r:\n%s" % (line, calls))
    return result, failures


def load(args, folder):
    udp = UdpPeer()
    port = free_port_for_tcp_and_udp()
    write_config(folder, {"UdpPort": udp.port})
    outcomes = [None] * CLIENTS

    def client(number):
        deadline = time.monotonic() + GUARD_SECONDS
        stream = client_stream(number)
        while True:
            connection = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            try:
                connection.connect(("127.0.0.1", port))
                break
            except ConnectionRefusedError:
                # The module is not listening yet: try again.
                connection.close()
                if time.monotonic() > deadline:
                    outcomes[number] = "never connected"
                    return
                time.sleep(0.05)
        connection.settimeout(GUARD_SECONDS)
        sender = threading.Thread(target=connection.sendall, args=(stream,), daemon=True)
        sender.start()
        received = bytearray()
        try:
            while len(received) < BYTES_PER_CLIENT:
                data = connection.recv(65536)
                if not data:
                    break
                received += data
        except OSError as error:
            outcomes[number] = "receiving: %s" % error
            return
        sender.join()
        connection.close()
        if bytes(received) != stream:
            first = next((i for i in range(min(len(received), len(stream))) if received[i] != stream[i]),
                         min(len(received), len(stream)))
            outcomes[number] = "echo differs from byte %d (got %d bytes)" % (first, len(received))
        else:
            outcomes[number] = "ok"

    threads = [threading.Thread(target=client, args=(n,), daemon=True) for n in range(CLIENTS)]

    def start_clients(process):
        udp.host_pid = process.pid
        for thread in threads:
            thread.start()

    result = run_host(args, folder, ["ZV_CLIENT_PORT=%d" % port], start_clients)
    for thread in threads:
        thread.join(timeout=GUARD_SECONDS)
    failures = ruqe2e.check_result(result, 0, [r"^ruqtest: [0-9]+ checks, 0 failed$"])
    for number, outcome in enumerate(outcomes):
        if outcome != "ok":
            failures.append("client %d: %s" % (number, outcome))
    if udp.sockets_when_closed != 1:
        failures.append("with every client closed the host held %s sockets, expected 1 (the report's)"
                        % udp.sockets_when_closed)
    return result, failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--scenario", required=True, choices=["basics", "load"])
    parser.add_argument("--host", required=True)
    parser.add_argument("--emulator-arg", action="append", default=[])
    parser.add_argument("--module", required=True)
    parser.add_argument("--timeout", type=float, default=GUARD_SECONDS)
    parser.add_argument("--firewall", action="store_true", help="basics: check the firewall calls")
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()

    folder = Path(tempfile.mkdtemp(prefix="ruqe2e-net-"))
    try:
        ruqe2e.prepare_folder(folder, [args.module])
        result, failures = (basics if args.scenario == "basics" else load)(args, folder)
        print("data folder: %s%s" % (folder, "" if args.keep else " (removed afterwards)"))
        print("host: %s after %.2f s" % (result.describe_status(), result.seconds))
        print("---- standard output\n%s---- standard error\n%s----" % (result.stdout, result.stderr))
        for failure in failures:
            print("FAILED: " + failure)
        print("PASSED" if not failures else "%d expectation(s) failed" % len(failures))
        return 1 if failures else 0
    finally:
        if not args.keep:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
