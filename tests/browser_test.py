"""The page in a real browser: headless Chromium, driven by Selenium.

Usage: browser_test.py --page DIR --output DIR [--native PATH]

Loads the built page (DIR: index.html and what it loads) twice, served by
a static server on 127.0.0.1 and opened from disk (file://), and in each
chooses files, runs, clicks the download link and compares the downloaded
bytes with the native tool's output on the same files (PATH; without it,
the Python model's): the realistic catalogues in CR LF and LF, seeded
random cases of the differential tests, a file with NUL bytes, one
without a final line end, and an archive of 64 MiB, whose progress bar
must be seen moving. A run without a magnitude file must show the tool's
message and status 255 and offer no download. A screenshot of the page
after a run is saved in the output directory.

Needs Debian's chromium, chromium-driver and python3-selenium; without
them the test is skipped (exit status 77) with the reason.
"""

import argparse
import functools
import http.server
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import differential_test  # noqa: E402
import reference_model  # noqa: E402
from tle_lines import element_set  # noqa: E402

SKIPPED = 77
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
RUN_SECONDS = 300
ARCHIVE_MIB = 64
RANDOM_SEEDS = range(1, 6)

try:
    from selenium import webdriver
    from selenium.webdriver.common.by import By
except ImportError:
    webdriver = None

OPTIONS = None


def skip_reason():
    if webdriver is None:
        return "needs Selenium (python3-selenium)"
    for program in (CHROMIUM, CHROMEDRIVER):
        if not os.access(program, os.X_OK):
            return "needs " + program
    return None


def expected_output(inputs, names):
    """What the native tool (or, without one, the model) writes for the
    element file and magnitude file at `inputs`."""
    elements, magnitudes = inputs
    if OPTIONS.native:
        with tempfile.TemporaryDirectory() as directory:
            out = os.path.join(directory, "out.tle")
            done = subprocess.run([OPTIONS.native, elements, out, magnitudes],
                                  stdout=subprocess.PIPE, check=False)
            assert done.returncode == 0, done.stdout
            with open(out, "rb") as file:
                return file.read()
    with open(elements, "rb") as file:
        element_bytes = file.read()
    with open(magnitudes, "rb") as file:
        return reference_model.merge(element_bytes, file.read())


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(page):
    """A static server of the folder `page` on 127.0.0.1, in a thread."""
    handler = functools.partial(QuietHandler, directory=page)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def page_urls(page, server):
    """The page served and opened from disk."""
    return {
        "served": "http://127.0.0.1:%d/index.html" % server.server_address[1],
        "from disk": "file://" + os.path.join(os.path.abspath(page), "index.html"),
    }


def start_browser(downloads):
    """Headless Chromium with a new profile, downloading into `downloads`.
    No background networking: the machine's network is closed."""
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--window-size=1000,1000",
                     "--user-data-dir=" + tempfile.mkdtemp()]:
        options.add_argument(argument)
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    service = webdriver.chrome.service.Service(executable_path=CHROMEDRIVER)
    return webdriver.Chrome(service=service, options=options)


class Page(unittest.TestCase):
    """One browser for all the tests; each test runs in both ways of opening
    the page."""

    @classmethod
    def setUpClass(cls):
        cls.server = serve(OPTIONS.page)
        cls.files = tempfile.mkdtemp()
        cls.downloads = tempfile.mkdtemp()
        cls.browser = start_browser(cls.downloads)
        cls.urls = page_urls(OPTIONS.page, cls.server)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.shutdown()
        shutil.rmtree(cls.files, ignore_errors=True)
        shutil.rmtree(cls.downloads, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.files, name)
        with open(path, "wb") as file:
            file.write(data)
        return path

    def element(self, name):
        return self.browser.find_element(By.ID, name)

    def run_page(self, url, elements, magnitudes=None):
        """Opens the page, chooses the files, runs; returns the values the
        progress bar showed while it ran."""
        self.browser.get(url)
        self.element("elements").send_keys(elements)
        if magnitudes is not None:
            self.element("magnitudes").send_keys(magnitudes)
        self.element("run").click()
        seen = set()
        deadline = time.monotonic() + RUN_SECONDS
        while time.monotonic() < deadline:
            seen.add(float(self.element("progress").get_attribute("value")))
            if not self.element("run").get_property("disabled"):
                return seen
            time.sleep(0.02)
        self.fail("the run did not end in %d s" % RUN_SECONDS)

    def download(self):
        """Clicks the download link; returns the downloaded bytes."""
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))
        link = self.element("download")
        self.assertTrue(link.is_displayed())
        name = link.get_attribute("download")
        link.click()
        deadline = time.monotonic() + RUN_SECONDS
        while time.monotonic() < deadline:
            # Chromium writes a download under a name of its own and renames
            # it when it is whole.
            if os.listdir(self.downloads) == [name]:
                with open(os.path.join(self.downloads, name), "rb") as file:
                    return file.read()
            time.sleep(0.05)
        self.fail("the download did not end")

    def assert_titled(self, elements, magnitudes, expected, moving=False):
        for way, url in self.urls.items():
            with self.subTest(way=way, elements=os.path.basename(elements)):
                seen = self.run_page(url, elements, magnitudes)
                self.assertEqual("", self.element("messages").text)
                self.assertTrue(self.element("status").text.startswith("Exit status 0"),
                                self.element("status").text)
                output = self.download()
                self.assertEqual(len(expected), len(output))
                self.assertTrue(expected == output, "the downloaded file differs")
                if moving:
                    between = [value for value in seen if 0 < value < os.path.getsize(elements)]
                    self.assertGreaterEqual(len(between), 2, "progress seen: %s" % sorted(seen))

    def test_realistic_catalogues(self):
        fixtures = os.path.join(HERE, "fixtures")
        magnitudes = os.path.join(fixtures, "catalogue.mag")
        for name in ("catalogue-crlf.tle", "catalogue-lf.tle"):
            elements = os.path.join(fixtures, name)
            self.assert_titled(elements, magnitudes, expected_output((elements, magnitudes), name))

    def test_random_cases(self):
        for seed in RANDOM_SEEDS:
            rng = random.Random(seed)
            elements = self.write("random-%d.tle" % seed, differential_test.element_file(rng))
            magnitudes = self.write("random-%d.mag" % seed, differential_test.magnitude_file(rng))
            self.assert_titled(elements, magnitudes, expected_output((elements, magnitudes), seed))

    def test_nul_bytes_and_no_final_line_end(self):
        magnitudes = self.write("five.mag", b"00005n FIVE\n")
        for name, data in [
                ("nul.tle", element_set("00005", b"OLD\0TITLE") + b"\0\0\n" + element_set("00006")),
                ("open.tle", element_set("00004") + element_set("00005", b"OLD")[:-1])]:
            elements = self.write(name, data)
            self.assert_titled(elements, magnitudes, expected_output((elements, magnitudes), name))

    def test_an_archive_of_64_mib(self):
        elements = os.path.join(self.files, "archive.tle")
        magnitudes = os.path.join(self.files, "archive.mag")
        subprocess.run([sys.executable, os.path.join(HERE, "..", "bench", "generate_archive.py"),
                        "realistic", elements, magnitudes, str(ARCHIVE_MIB)], check=True)
        self.assert_titled(elements, magnitudes, expected_output((elements, magnitudes), "archive"),
                           moving=True)
        os.makedirs(OPTIONS.output, exist_ok=True)
        self.browser.save_screenshot(os.path.join(OPTIONS.output, "page-after-a-run.png"))

    def test_the_page_fits_a_phone_and_says_what_it_is(self):
        self.browser.set_window_size(360, 800)
        try:
            self.browser.get(self.urls["from disk"])
            self.assertLessEqual(self.browser.execute_script(
                "return document.documentElement.scrollWidth"), 360)
            self.assertIn("Nothing leaves this computer", self.element("privacy").text)
            for control in ("elements", "magnitudes"):
                label = self.browser.find_element(By.CSS_SELECTOR, "label[for=%s]" % control)
                self.assertTrue(label.text)
        finally:
            self.browser.set_window_size(1000, 1000)

    def test_without_a_magnitude_file_the_run_fails_and_offers_nothing(self):
        elements = self.write("lonely.tle", element_set("00005", b"OLD"))
        for way, url in self.urls.items():
            with self.subTest(way=way):
                self.run_page(url, elements)
                self.assertEqual("skyglint.mag not opened", self.element("messages").text)
                self.assertTrue(self.element("status").text.startswith("Exit status 255"),
                                self.element("status").text)
                self.assertFalse(self.element("download").is_displayed())


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--native")
    OPTIONS, rest = parser.parse_known_args()
    if OPTIONS.native and not os.access(OPTIONS.native, os.X_OK):
        print("no native tool at %s: comparing with the model" % OPTIONS.native)
        OPTIONS.native = None
    reason = skip_reason()
    if reason is not None:
        print("skipped: " + reason)
        return SKIPPED
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
