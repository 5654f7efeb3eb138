"""Times the page and measures its memory in each browser engine it can
drive (tests/browser_engines.py).

Usage: browser_benchmark.py PAGE_DIR NATIVE_NIMBRAL BUILD_DIR [--mib N] [--runs N]
                            [--memory-mib N] [--engine NAME ...]

Time: writes a realistic archive of --mib MiB (256; generate_archive.py),
then in turn, --runs times (3): the native tool on it, and in each engine
the page served on 127.0.0.1 and opened from disk, from the click on its
button to the titled file wholly downloaded, and the same page's plain
copy of the file (index.html#plain-copy: the same reads, writes, store and
download, and no tool: the browser's own floor). Prints the medians, the
page's times as ratios to the native tool's and to the floor's.

Memory: a realistic archive of --memory-mib MiB (1024), served and opened
from disk: the proportional set size of all of the engine's processes,
sampled while the page is idle and through three runs in one page, each
from the click to the finished download. Prints the idle memory, each
run's peak and its rise over idle. --runs 0 measures memory only.

Needs what the browser test needs; BUILD_DIR is where puppeteer-core is
installed for Firefox (the web build's tests/browser).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
import browser_engines  # noqa: E402
import browser_test  # noqa: E402

MIB = 2**20
SAMPLE_SECONDS = 0.05
RUN_SECONDS = 120


def archive(work, mib):
    elements = os.path.join(work, "archive-%d.tle" % mib)
    magnitudes = os.path.join(work, "archive-%d.mag" % mib)
    if not os.path.exists(elements):
        subprocess.run([sys.executable, os.path.join(HERE, "generate_archive.py"), "realistic",
                        elements, magnitudes, str(mib)], check=True)
    return elements, magnitudes


def wait(engine, script, what):
    deadline = time.monotonic() + RUN_SECONDS
    while time.monotonic() < deadline:
        if engine.script(script):
            return
        time.sleep(0.01)
    state = engine.script("return ['status', 'progress-text', 'missing', 'messages']"
                          ".map((id) => document.getElementById(id).textContent).join(' | ')")
    raise RuntimeError("%s: %s did not come: %s" % (engine.name, what, state))


def page_run(engine, downloads, elements, magnitudes, url=None):
    """One run: opens `url` (or keeps the page), chooses the files, clicks
    and downloads; returns the seconds from the click to the download's
    end."""
    for name in browser_engines.downloaded(downloads):
        os.remove(os.path.join(downloads, name))
    if url is not None:
        engine.open(url)
    engine.choose("elements", elements)
    engine.choose("magnitudes", magnitudes)
    wait(engine, "return !document.getElementById('run').disabled", "the run button")
    start = time.perf_counter()
    engine.click("run")
    wait(engine, "return !document.getElementById('download').hidden", "the result")
    name = engine.script("return document.getElementById('download').getAttribute('data-name')")
    size = os.path.getsize(elements)
    engine.click("download")
    path = os.path.join(downloads, name)
    deadline = time.monotonic() + RUN_SECONDS
    while not (browser_engines.downloaded(downloads) == [name] and os.path.getsize(path) >= size):
        if time.monotonic() > deadline:
            raise RuntimeError("%s: the download from %s did not end: %s; link %s" % (
                engine.name, url, browser_engines.downloaded(downloads),
                engine.script("return document.getElementById('download').outerHTML")))
        time.sleep(0.01)
    return time.perf_counter() - start


def native_run(native, elements, magnitudes, work):
    start = time.perf_counter()
    subprocess.run([native, elements, os.path.join(work, "out.tle"), magnitudes], check=True)
    return time.perf_counter() - start


class Sampler:
    """The peak of an engine's memory while it runs."""

    def __init__(self, engine):
        self.engine = engine
        self.peak = 0
        self.running = True
        self.thread = threading.Thread(target=self.sample, daemon=True)
        self.thread.start()

    def sample(self):
        while self.running:
            self.peak = max(self.peak, self.engine.memory())
            time.sleep(SAMPLE_SECONDS)

    def stop(self):
        self.running = False
        self.thread.join()
        return self.peak


def idle_memory(engine):
    """The engine's memory with the page loaded and nothing chosen, once it
    has settled: the least of a few samples."""
    time.sleep(2)
    samples = []
    for _ in range(10):
        samples.append(engine.memory())
        time.sleep(0.2)
    return min(samples)


def timings(engine, downloads, urls, native, work, mib, runs):
    elements, magnitudes = archive(work, mib)
    ways = {"served": urls["served"], "from disk": urls["from disk"],
            "floor served": urls["served"] + "#plain-copy",
            "floor from disk": urls["from disk"] + "#plain-copy"}
    times = {"native": [], **{way: [] for way in ways}}
    for _ in range(runs):
        times["native"].append(native_run(native, elements, magnitudes, work))
        for way, url in ways.items():
            times[way].append(page_run(engine, downloads, elements, magnitudes, url))
    median = {name: statistics.median(values) for name, values in times.items()}
    print(f"{engine.name:9} {os.path.getsize(elements) / MIB:.0f} MiB, medians of {runs}: "
          f"native {median['native']:.2f} s", flush=True)
    for way in ("served", "from disk"):
        page, floor = median[way], median["floor " + way]
        print(f"{'':9} page {way:9} {page:6.2f} s = {page / median['native']:5.1f} x native, "
              f"{page / floor:4.2f} x the page's plain copy ({floor:.2f} s)", flush=True)


def memory(engine, downloads, urls, work, mib):
    elements, magnitudes = archive(work, mib)
    for way in ("served", "from disk"):
        engine.open(urls[way])
        if way == "served":
            # As on every visit after the first: the service worker has the
            # page.
            while not engine.script("return navigator.serviceWorker.controller !== null"):
                time.sleep(0.05)
        idle = idle_memory(engine)
        peaks = []
        for _ in range(3):
            sampler = Sampler(engine)
            page_run(engine, downloads, elements, magnitudes)
            time.sleep(1)
            peaks.append(sampler.stop())
        kept = engine.script("return document.getElementById('where').textContent")
        print(f"{engine.name:9} {os.path.getsize(elements) / MIB:.0f} MiB {way}: idle "
              f"{idle / MIB:.0f} MiB; three runs in one page peak at "
              + ", ".join(f"{peak / MIB:.0f}" for peak in peaks) + " MiB, a rise of "
              + ", ".join(f"{(peak - idle) / MIB:.0f}" for peak in peaks) + " MiB over idle"
              + ("; the titled file in memory" if "memory" in kept
                 else "; the titled file made as it downloads" if "as it downloads" in kept
                 else "; the titled file in storage"), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page")
    parser.add_argument("native")
    parser.add_argument("build")
    parser.add_argument("--mib", type=int, default=256)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--memory-mib", type=int, default=1024)
    parser.add_argument("--engine", action="append", choices=browser_engines.ENGINES)
    options = parser.parse_args()
    # NIMBRAL_BENCH_DIR keeps the archives for the next run, as for the
    # command-line benchmark.
    work = os.environ.get("NIMBRAL_BENCH_DIR") or tempfile.mkdtemp(prefix="nimbral-browser-bench-")
    os.makedirs(work, exist_ok=True)
    server = browser_test.serve(options.page)
    urls = browser_test.page_urls(options.page, server)
    try:
        for name in options.engine or browser_engines.ENGINES:
            reason = browser_engines.why_not(name, options.build)
            if reason is not None:
                print(f"{name:9} skipped: {reason}")
                continue
            downloads = tempfile.mkdtemp(prefix="nimbral-downloads-")
            engine = browser_engines.start(name, downloads, options.build)
            try:
                if options.runs > 0:
                    timings(engine, downloads, urls, options.native, work, options.mib,
                            options.runs)
                if options.memory_mib:
                    memory(engine, downloads, urls, work, options.memory_mib)
            finally:
                engine.quit()
                shutil.rmtree(downloads, ignore_errors=True)
    finally:
        server.shutdown()
        if not os.environ.get("NIMBRAL_BENCH_DIR"):
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
