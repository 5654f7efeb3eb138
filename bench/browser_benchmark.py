"""Times the page in headless Chromium against the native tool.

Usage: browser_benchmark.py PAGE_DIR NATIVE_NIMBRAL MIB RUNS

Writes a realistic archive of MIB MiB (generate_archive.py), then in turn,
RUNS times: the native tool on it, and the page, served on 127.0.0.1 and
opened from disk, from the click on its button to the titled file wholly
downloaded. Prints the medians and the page's times as ratios to the
native tool's. Needs what the browser test needs (tests/browser_test.py).
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
import browser_test  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402


def page_run(browser, url, archive, magnitude, downloads):
    """Seconds from the click to the download's end."""
    for name in os.listdir(downloads):
        os.remove(os.path.join(downloads, name))
    browser.get(url)
    browser.find_element(By.ID, "elements").send_keys(archive)
    browser.find_element(By.ID, "magnitudes").send_keys(magnitude)
    start = time.perf_counter()
    browser.find_element(By.ID, "run").click()
    while browser.find_element(By.ID, "run").get_property("disabled"):
        time.sleep(0.01)
    link = browser.find_element(By.ID, "download")
    name = link.get_attribute("download")
    link.click()
    while os.listdir(downloads) != [name]:
        time.sleep(0.01)
    return time.perf_counter() - start


def main():
    page, native, mib, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    work = tempfile.mkdtemp()
    archive, magnitude = os.path.join(work, "archive.tle"), os.path.join(work, "archive.mag")
    subprocess.run([sys.executable, os.path.join(HERE, "generate_archive.py"), "realistic",
                    archive, magnitude, mib], check=True)
    downloads = tempfile.mkdtemp()
    server = browser_test.serve(page)
    browser = browser_test.start_browser(downloads)
    urls = browser_test.page_urls(page, server)
    times = {"native": [], **{way: [] for way in urls}}
    try:
        for _ in range(runs):
            start = time.perf_counter()
            subprocess.run([native, archive, os.path.join(work, "out.tle"), magnitude], check=True)
            times["native"].append(time.perf_counter() - start)
            for way, url in urls.items():
                times[way].append(page_run(browser, url, archive, magnitude, downloads))
    finally:
        browser.quit()
        server.shutdown()
    native_wall = statistics.median(times["native"])
    print(f"{os.path.getsize(archive) / 2**20:.0f} MiB archive, medians of {runs} runs: "
          f"native {native_wall:.3f} s", end="")
    for way in urls:
        wall = statistics.median(times[way])
        print(f"  |  page {way} {wall:.3f} s, {wall / native_wall:.1f}x native", end="")
    print()


if __name__ == "__main__":
    main()
