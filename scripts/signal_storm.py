#!/usr/bin/python3
"""Sends SIGTERM or SIGINT at random moments to runs on big inputs, as an
operator's batch system or Ctrl-C would, many times, and checks each run
(by hand, beside the signal test, whose points are chosen without timing):

  - it ends (a run still going after 30 s is a hang, and is killed);
  - no C library abort ("Fatal glibc error", "malloc(): ...", status 134 or
    death by SIGABRT or SIGSEGV);
  - it ended as the run without a signal did (its status, its very output:
    the programs run on the tests' fixed wall clock), or it was interrupted:
    status 1 with the report of the signal as the last line of standard
    error (or death by the signal, when the signal came before the handler
    was installed), an earlier file at -op: byte for byte as it was, nothing
    beside it, and its input, configuration and NIMB_TEMP as before;
  - rainbowimport: after an interrupted run the same file is sent again (and
    the filing run's volume completed with the next file), which must give
    the product of the runs without a signal byte for byte.

Now and then a second signal follows the first within a few milliseconds.

Scenarios: rainbowimport's completing and filing runs (a volume of SWEEPS
sweeps of 360 rays of 1000 bins, from bench/rainbow_volume), h5export (a raw
volume from bench/gen_volume) and adidsexport (the largest display picture).

Usage: scripts/signal_storm.py [--build DIR] [--runs N] [--sweeps S] [--seed X]
                               [--only NAME ...]
  --build   build directory with the programs, bench/gen_volume,
            bench/rainbow_volume and the fixed clock (default: build)
  --runs    interrupted runs per scenario (default 200)
Prints one line per scenario with the counts of each outcome and every fault
found; exits 1 when there is any.
"""
import argparse
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REPORT = {signal.SIGTERM: "Software Termination", signal.SIGINT: "Interrupt from TTY"}
EARLIER = b"an earlier output, to be kept when a run fails\n"
HANG_SECONDS = 30


def tree(path):
    """Every entry under path: files by their bytes' digest, links by their target."""
    entries = {}
    for base, dirs, files in os.walk(path):
        for d in dirs:
            entries[os.path.relpath(os.path.join(base, d), path)] = "directory"
        for f in files:
            full = os.path.join(base, f)
            if os.path.islink(full):
                entries[os.path.relpath(full, path)] = "link " + os.readlink(full)
                continue
            with open(full, "rb") as stream:
                entries[os.path.relpath(full, path)] = hashlib.sha1(stream.read()).hexdigest()
    return entries


def read(path):
    with open(path, "rb") as stream:
        return stream.read()


class Scenario:
    """One program's run in a work directory: in/, conf/, temp/, out/."""

    def __init__(self, name, work, program, args, stdin=None, output=None, then=()):
        self.name, self.work, self.program, self.args = name, work, program, args
        self.stdin, self.output, self.then = stdin, output, then
        self.counts = {}
        self.faults = []

    def env(self, build):
        env = {"NIMB_CONFIG": self.work + "/conf/", "NIMB_TEMP": self.work + "/temp/", "NIMB_LOG": self.work + "/",
               "TZ": "UTC", "LC_ALL": "C", "PATH": "/usr/bin:/bin",
               "LD_PRELOAD": build + "/tests/programs/memory_limits/libfixed_clock.so"}
        return env

    def watched(self):
        return {d: tree(os.path.join(self.work, d)) for d in ("in", "conf", "temp")}

    def freeze(self):
        """The state every run starts from."""
        self.pristine_dir = self.work + "/pristine"
        shutil.rmtree(self.pristine_dir, ignore_errors=True)
        for d in ("in", "conf", "temp"):
            shutil.copytree(os.path.join(self.work, d), os.path.join(self.pristine_dir, d), symlinks=True)
        self.pristine = self.watched()

    def put_back(self):
        if self.watched() != self.pristine:
            for d in ("in", "conf", "temp"):
                shutil.rmtree(os.path.join(self.work, d))
                shutil.copytree(os.path.join(self.pristine_dir, d), os.path.join(self.work, d), symlinks=True)
        self.clear_out()

    def clear_out(self):
        out = self.work + "/out"
        for e in os.listdir(out):
            full = os.path.join(out, e)
            shutil.rmtree(full) if os.path.isdir(full) and not os.path.islink(full) else os.remove(full)
        if self.output:
            with open(os.path.join(out, self.output), "wb") as stream:
                stream.write(EARLIER)

    def start(self, build, args):
        stdin = open(self.work + "/in/" + self.stdin, "rb") if self.stdin else subprocess.DEVNULL
        process = subprocess.Popen([self.program] + [a.replace("@", self.work) for a in args], stdin=stdin,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env(build),
                                   cwd=self.work)
        if self.stdin:
            stdin.close()
        return process

    def finish(self, process):
        try:
            out, err = process.communicate(timeout=HANG_SECONDS)
            hung = False
        except subprocess.TimeoutExpired:
            process.kill()
            out, err = process.communicate()
            hung = True
        return process.returncode, out, err.decode("latin-1"), hung

    def output_of(self, out):
        if not self.output:
            return out
        path = os.path.join(self.work, "out", self.output)
        return read(path) if os.path.exists(path) else None

    def run_plain(self, build, args):
        code, out, err, hung = self.finish(self.start(build, args))
        return code, self.output_of(out), sorted(os.listdir(self.work + "/out")), err, hung

    def reference(self, build):
        # The start-up alone: a run that only prints its usage.
        self.startup = min(self.timed(build, ["-help"]) for _ in range(5))
        self.put_back()
        started = time.perf_counter()
        self.ref = self.run_plain(build, self.args)
        self.duration = time.perf_counter() - started
        if self.ref[0] < 0 or self.ref[4]:
            sys.exit("%s: the run without a signal failed: %s" % (self.name, self.ref[3]))
        self.finished = self.watched()
        self.ref_then = []
        for args in self.then:
            self.clear_out()
            self.ref_then.append(self.run_plain(build, args)[:3])
            self.ref_then_state = self.watched()

    def timed(self, build, args):
        started = time.perf_counter()
        self.finish(self.start(build, args))
        return time.perf_counter() - started

    def fault(self, what, detail=""):
        self.faults.append(what + (": " + detail.strip()[-300:] if detail else ""))

    def count(self, what):
        self.counts[what] = self.counts.get(what, 0) + 1

    def storm(self, build, rng):
        self.put_back()
        sig = rng.choice((signal.SIGTERM, signal.SIGINT))
        process = self.start(build, self.args)
        # Half of the signals come after the start-up, where the work is.
        early = 0 if rng.random() < 0.5 else min(self.startup, self.duration) * 0.7
        time.sleep(rng.uniform(early, self.duration * 1.05))
        if process.poll() is None:
            process.send_signal(sig)
            if rng.random() < 0.3:
                time.sleep(rng.uniform(0, 0.005))
                if process.poll() is None:
                    process.send_signal(rng.choice((signal.SIGTERM, signal.SIGINT)))
        code, out, err, hung = self.finish(process)
        output = self.output_of(out)
        entries = sorted(os.listdir(self.work + "/out"))
        if hung:
            return self.fault("hang", err)
        if any(t in err for t in ("glibc", "malloc(): ", "free(): ", "double free", "corrupted")) or \
                code in (134, -signal.SIGABRT, -signal.SIGSEGV):
            return self.fault("abort (status %d)" % code, err)
        if code == self.ref[0]:
            self.count("completed")
            if output != self.ref[1] or entries != self.ref[2]:
                self.fault("status %d with another output" % code, "%s %s" % (entries, len(output or b"")))
            if self.watched() != self.finished:
                self.fault("status %d with another state" % code)
            return
        lines = err.splitlines()
        last = lines[-1] if lines else ""
        if code == 1 and any(last.endswith(report + ".") for report in REPORT.values()):
            self.count("interrupted, reported")
        elif code == -sig or code in (-signal.SIGTERM, -signal.SIGINT):
            self.count("killed before the handler")
        else:
            return self.fault("status %d" % code, err)
        if self.output and (entries != [self.output] or output != EARLIER):
            self.fault("interrupted, out/ holds %s, earlier output %s"
                       % (entries, "kept" if output == EARLIER else "lost"))
        if not self.output and entries:
            self.fault("interrupted, out/ holds %s" % entries)
        if self.watched() != self.pristine:
            self.fault("interrupted, state changed", str(sorted(
                k for d in self.pristine for k in set(self.pristine[d]) ^ set(self.watched()[d]))))
        if self.name.startswith("rainbowimport"):
            self.clear_out()
            again = self.run_plain(build, self.args)
            if again[:3] != self.ref[:3] or self.watched() != self.finished:
                self.fault("sent again: status %d, another output or state" % again[0], again[3])
                return
            for args, ref in zip(self.then, self.ref_then):
                self.clear_out()
                if self.run_plain(build, args)[:3] != ref:
                    return self.fault("the volume is not whole after the file was sent again")
            self.count("sent again, volume whole")


def make_inputs(build, top, sweeps):
    """The four scenarios in their work directories."""
    def workdir(name):
        w = os.path.join(top, name)
        for d in ("in", "conf", "temp", "out"):
            os.makedirs(os.path.join(w, d))
        return w

    def conf(w, program, lines):
        with open("%s/conf/%s.conf" % (w, program), "w") as stream:
            stream.write("\n".join(lines) + "\n")

    rainbowimport = build + "/programs/rainbowimport/rainbowimport"
    rainbow_conf = ["LOG TERM", "SITE RB* TST 0 UTC UTC UTC 120", "TASK RB* PPI 0.5 * VOL_A -30"]
    scenarios = []
    for name, filed, sent, then in (("rainbowimport_completing", ("z", "v"), "w", ()),
                                    ("rainbowimport_filing", ("z",), "v", ("w",))):
        w = workdir(name)
        conf(w, "rainbowimport", rainbow_conf)
        subprocess.run([build + "/bench/rainbow_volume", "files", w + "/in", str(sweeps), "1000"], check=True)
        os.remove(w + "/in/w_open.scan")
        s = Scenario(name, w, rainbowimport, ["-if:%s.scan" % sent, "-ip:@/in/%s.scan" % sent, "-op:@/out/vol.raw"],
                     output="vol.raw",
                     then=[["-if:%s.scan" % t, "-ip:@/in/%s.scan" % t, "-op:@/out/vol.raw"] for t in then])
        for f in filed:
            s.clear_out()
            code = s.run_plain(build, ["-if:%s.scan" % f, "-ip:@/in/%s.scan" % f, "-op:@/out/unused.raw"])[0]
            if code != 3:
                sys.exit("%s: filing %s ended with %d" % (name, f, code))
            os.remove("%s/in/%s.scan" % (w, f))
        scenarios.append(s)

    w = workdir("h5export")
    conf(w, "h5export", ["LOG TERM", "SITE 2975 BENCH TESTSITE 0 Bench BEN 0 UTC UTC 0"])
    subprocess.run([build + "/bench/gen_volume", w + "/in/volume.raw", "10", "360", "1000"], check=True,
                   stdout=subprocess.DEVNULL)
    scenarios.append(Scenario("h5export", w, build + "/programs/h5export/h5export",
                              ["-ip:@/in/volume.raw", "-op:@/out/volume.h5"], output="volume.h5"))

    w = workdir("adidsexport")
    conf(w, "adidsexport", ["LOG TERM", "OUTPUT FILE", "PRODUCT 12 DEMO* PPI PPI_*"])
    subprocess.run(["/usr/bin/python3", ROOT + "/tests/support/product_builder.py", "--type", "PPI", "--data-type", "2",
                    "--size", "324", "240", "--pixel", "100000", "100000", "--info", "elevation=0.5", "--name",
                    "PPI_DBZ", "--site", "DEMOSITE", "--lat", "60.2", "--lon", "24.9", "--proj-lat", "60.2",
                    "--proj-lon", "24.9", "--time", "2004-06-01T12:00:00", "--pattern", "ramp", "--",
                    w + "/in/ppi.prd"], check=True)
    scenarios.append(Scenario("adidsexport", w, build + "/programs/adidsexport/adidsexport", ["-colors:8"],
                              stdin="ppi.prd"))
    return scenarios


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--sweeps", type=int, default=20)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--only", nargs="*")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    seed = options.seed if options.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    print("seed %d" % seed)
    top = tempfile.mkdtemp(prefix="signal_storm_")
    faults = 0
    try:
        for s in make_inputs(build, top, options.sweeps):
            if options.only and s.name not in options.only:
                continue
            s.freeze()
            s.reference(build)
            started = time.perf_counter()
            for _ in range(options.runs):
                s.storm(build, rng)
            counts = ", ".join("%d %s" % (n, what) for what, n in sorted(s.counts.items()))
            print("%s (a run takes %.3f s, its start-up %.3f s; %d runs in %.0f s): %s; %d faults" % (
                s.name, s.duration, s.startup, options.runs, time.perf_counter() - started, counts, len(s.faults)))
            for f in s.faults:
                print("  " + f)
            faults += len(s.faults)
    finally:
        shutil.rmtree(top, ignore_errors=True)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
