#!/usr/bin/python3
"""CPU seconds of each test: runs the tests of a configured build tree as ctest would (command,
working directory, environment), a few at a time, and prints the tests that cost the most
CPU (user + system of the test and every child it waited for) beside their wall time.

    bench/ci/test-cpu.py [-j JOBS] [-n COUNT] [-R REGEX] [-o FILE] [BUILD_DIR]

The suite's CPU, not its wall time, decides what it costs on a small machine: a test that
spends its time waiting costs little, one that starts programs again and again costs much.
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import time


def tests_of(build, pattern):
    out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                         capture_output=True, text=True).stdout
    tests = []
    for test in json.loads(out)["tests"]:
        if pattern and not re.search(pattern, test["name"]):
            continue
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        if props.get("DISABLED") or "command" not in test:
            continue
        env = dict(os.environ)
        for entry in props.get("ENVIRONMENT", []):
            name, _, value = entry.partition("=")
            env[name] = value
        tests.append((test["name"], test["command"], props.get("WORKING_DIRECTORY", build), env,
                      float(props.get("TIMEOUT", 1500))))
    return tests


def run(test):
    name, command, cwd, env, timeout = test
    start = time.monotonic()
    proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    # wait4 gives this child's own usage, which the other threads' children do not mix into.
    deadline = start + timeout
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            os.killpg(proc.pid, 9)
        time.sleep(0.05)
    return name, usage.ru_utime + usage.ru_stime, time.monotonic() - start, status == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-j", type=int, default=2, help="tests at once (default 2)")
    parser.add_argument("-n", type=int, default=30, help="tests to list (default 30)")
    parser.add_argument("-R", help="only tests whose name matches")
    parser.add_argument("-o", "--out", help="write every test's CPU s, wall s, result and name "
                        "to FILE (tab-separated), to compare runs")
    parser.add_argument("build", nargs="?", default="build")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    tests = tests_of(build, args.R)
    with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
        results = list(pool.map(run, tests))
    results.sort(key=lambda r: -r[1])
    total = sum(r[1] for r in results)
    if args.out:
        with open(args.out, "w") as out:
            for name, cpu, wall, ok in results:
                out.write(f"{cpu:.2f}\t{wall:.2f}\t{'ok' if ok else 'failed'}\t{name}\n")
    print(f"{len(results)} tests, {total:.0f} s CPU, {sum(not r[3] for r in results)} failed")
    print("   CPU s   wall s  test")
    for name, cpu, wall, ok in results[:args.n]:
        print(f"{cpu:8.1f} {wall:8.1f}  {name}{'' if ok else '  (failed)'}")
    # By program (past a launcher script): where one fixture could serve many cases.
    program = {}
    for name, command, *_ in tests:
        built = [c for c in command if c.startswith(build + "/")]
        program[name] = os.path.basename(built[0] if built else command[0])
    by_program = {}
    for name, cpu, _, _ in results:
        key = program[name]
        count, sum_cpu = by_program.get(key, (0, 0.0))
        by_program[key] = (count + 1, sum_cpu + cpu)
    print("\n   CPU s  tests  program")
    for key, (count, cpu) in sorted(by_program.items(), key=lambda kv: -kv[1][1])[:args.n]:
        print(f"{cpu:8.1f} {count:6d}  {key}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
