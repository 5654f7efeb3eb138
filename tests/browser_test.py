"""The page in real browsers: Chromium, Firefox and WebKit, headless.

Usage: browser_test.py --page DIR --output DIR [--native PATH] [--engine NAME ...]

Loads the built page (DIR: index.html and what it loads) in each engine,
served by a static server on 127.0.0.1 and opened from disk (file://), and
in each chooses files, runs, clicks the download link and compares the
downloaded bytes with the native tool's output on the same files (PATH;
without it, the Python model's), and the summary's counts with the
model's: the realistic catalogues in CR LF and LF, seeded random cases of
the differential tests, NUL bytes and a missing final line end, the
example shipped with the page, and an archive of 64 MiB, whose progress
bar must be seen moving. Then what a person does with the page: a second
run in the same page, Cancel during a run (nothing left in the browser's
storage two seconds after it), a choice changed after a run, files
dropped anywhere, the outcome of files that are no element file, match
nothing, are swapped (and the swap offered) or are gone after they were
chosen, the example's title as the tool makes it, a phone's screen with
the first step in sight, the page used offline after one visit, and the
browser's private storage empty after a reload. Screenshots of each
outcome are saved for each engine in the output directory
(ENGINE-OUTCOME.png, ENGINE-phone.png).

Engines differ, and the page meets each: Chromium gives a page opened
from disk no private storage (SecurityError), Firefox gives one, and
WebKitGTK gives none, served or from disk: served, the page's service
worker makes the titled file again as it downloads, and from disk it is
kept in memory. Chromium stops a page's many downloads unless allowed (the
profile here allows them). WebKitGTK saves downloads in its home folder
(each run here gets one), cannot make its window narrower than 447 px,
and after about a dozen runs in one session hangs on a screenshot at that
width, so it takes no phone screenshot.

An engine whose pieces are missing (see browser_engines.py) is skipped
with the reason; with none at all, the test is skipped (exit status 77).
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
import browser_engines  # noqa: E402
import differential_test  # noqa: E402
import reference_model  # noqa: E402
from tle_lines import element_set  # noqa: E402

SKIPPED = 77
RUN_SECONDS = 300
# Where each engine keeps the titled file, served and from disk, as the
# page says it: in the browser's private storage, in the page's memory, or
# nowhere (the service worker makes it again as it downloads).
STORAGE = "kept in this browser"
MEMORY = "kept in this page's memory"
STREAM = "made again from your two files as it downloads"
WHERE_KEPT = {
    ("chromium", "served"): STORAGE, ("chromium", "from disk"): MEMORY,
    ("firefox", "served"): STORAGE, ("firefox", "from disk"): STORAGE,
    ("webkit", "served"): STREAM, ("webkit", "from disk"): MEMORY,
}
ARCHIVE_MIB = 64
RANDOM_SEEDS = range(1, 4)
CANCEL_SETS = 2_000_000  # 300 MiB
EXAMPLES = os.path.join(HERE, "..", "examples")

OPTIONS = None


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


def expected(elements, magnitudes):
    """What the native tool (or, without one, the model) writes for the
    files at these paths, and the model's counts: (bytes, sets, titled)."""
    with open(elements, "rb") as file:
        element_bytes = file.read()
    with open(magnitudes, "rb") as file:
        magnitude_bytes = file.read()
    output, sets, titled = reference_model.merge_counted(element_bytes, magnitude_bytes)
    if OPTIONS.native:
        with tempfile.TemporaryDirectory() as directory:
            out = os.path.join(directory, "out.tle")
            done = subprocess.run([OPTIONS.native, elements, out, magnitudes],
                                  stdout=subprocess.PIPE, check=False)
            assert done.returncode == 0, done.stdout
            with open(out, "rb") as file:
                output = file.read()
    return output, sets, titled


# What the page shows, read in one go.
STATE = """
const $ = (id) => document.getElementById(id);
return {
  resultShown: !$("result").hidden,
  status: $("status").dataset.status === undefined ? null : Number($("status").dataset.status),
  outcome: $("status").dataset.outcome || null,
  statusText: $("status").textContent,
  sets: $("summary").dataset.sets === undefined ? null : Number($("summary").dataset.sets),
  titled: $("summary").dataset.titled === undefined ? null : Number($("summary").dataset.titled),
  summary: $("summary").textContent,
  preview: $("preview-part").hidden ? "" : $("preview").textContent,
  warning: $("warning").hidden ? "" : $("warning-text").textContent,
  swapShown: !$("swap").hidden && !$("warning").hidden,
  details: $("details").hidden ? "" : $("details").textContent,
  dropped: $("dropped").hidden ? "" : $("dropped").textContent,
  messages: $("messages").textContent,
  where: $("where").textContent,
  downloadShown: !$("download").hidden,
  downloadName: $("download").getAttribute("data-name"),
  runDisabled: $("run").disabled,
  runHidden: $("run").hidden,
  cancelShown: !$("cancel").hidden,
  missing: $("missing").textContent,
  progress: Number($("progress").value),
  progressText: $("progress-text").textContent,
  focused: document.activeElement ? document.activeElement.id : "",
  elementsChosen: $("elements-box").dataset.chosen || "",
  magnitudesChosen: $("magnitudes-box").dataset.chosen || "",
  inputsDisabled: $("elements").disabled && $("magnitudes").disabled,
};
"""

# Starts listing the page's folder of the browser's private storage; the
# answer lands in window.storageListing: a list of names, or null where
# there is no such storage.
LIST_STORAGE = """
window.storageListing = undefined;
(async () => {
  try {
    const root = await navigator.storage.getDirectory();
    const names = [];
    for await (const [name] of root.entries()) names.push(name);
    const inside = [];
    if (names.includes("nimbral")) {
      const folder = await root.getDirectoryHandle("nimbral");
      for await (const [name] of folder.entries()) inside.push(name);
    }
    window.storageListing = inside;
  } catch (error) {
    window.storageListing = null;
  }
})();
"""

def drag_script(target_id, types):
    """A script that drags files over the element `target_id`, as far as
    the events of `types` go, and returns whether the page shows where to
    drop them."""
    return """
const transfer = new DataTransfer();
transfer.items.add(new File(["x"], "x.tle"));
const target = document.getElementById(%r);
for (const type of %r)
  target.dispatchEvent(new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: transfer}));
return !document.getElementById("drop-overlay").hidden;
""" % (target_id, types)


def drop_script(target_id, files):
    """A script that drops `files` ((name, text) pairs) on the element
    `target_id`, as a person does from a file manager: drag events whose
    DataTransfer holds them."""
    made = ", ".join("new File([%r], %r)" % (text, name) for name, text in files)
    return """
const transfer = new DataTransfer();
for (const file of [%s]) transfer.items.add(file);
const target = document.getElementById(%r);
for (const type of ["dragenter", "dragover", "drop"])
  target.dispatchEvent(new DragEvent(type, {bubbles: true, cancelable: true, dataTransfer: transfer}));
return true;
""" % (made, target_id)


class PageTests:
    """The tests, run in one engine (ENGINE) for each way of opening the
    page."""

    ENGINE = None

    @classmethod
    def setUpClass(cls):
        reason = browser_engines.why_not(cls.ENGINE, OPTIONS.build)
        if reason is not None:
            print("skipped: %s: %s" % (cls.ENGINE, reason), flush=True)
            raise unittest.SkipTest(reason)
        cls.server = serve(OPTIONS.page)
        cls.files = tempfile.mkdtemp()
        cls.downloads = tempfile.mkdtemp()
        cls.engine = browser_engines.start(cls.ENGINE, cls.downloads, OPTIONS.build)
        cls.urls = page_urls(OPTIONS.page, cls.server)

    @classmethod
    def tearDownClass(cls):
        cls.engine.quit()
        cls.server.shutdown()
        shutil.rmtree(cls.files, ignore_errors=True)
        shutil.rmtree(cls.downloads, ignore_errors=True)

    def write(self, name, data):
        path = os.path.join(self.files, name)
        with open(path, "wb") as file:
            file.write(data)
        return path

    def state(self):
        return self.engine.script(STATE)

    def wait_for(self, condition, what, seconds=RUN_SECONDS):
        """Polls the page's state until `condition` holds; returns the
        states seen."""
        seen = []
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            state = self.state()
            seen.append(state)
            if condition(state):
                return seen
            time.sleep(0.03)
        self.fail("%s: not within %d s; last seen %s" % (what, seconds, seen[-1]))

    def choose(self, elements, magnitudes):
        self.engine.choose("elements", elements)
        self.engine.choose("magnitudes", magnitudes)
        self.wait_for(lambda state: not state["runDisabled"], "the run button enabled", 10)

    def wait_for_service_worker(self):
        """Waits until the page's service worker has taken the page, as it
        has on every visit after the first."""
        deadline = time.monotonic() + 30
        while not self.engine.script(
                "return !!navigator.serviceWorker && navigator.serviceWorker.controller !== null"):
            self.assertLess(time.monotonic(), deadline, "no service worker took the page")
            time.sleep(0.05)

    def run_page(self, elements, magnitudes, url=None):
        """Opens the page (unless `url` is None: the page as it is),
        chooses the files and runs; returns the states seen."""
        if url is not None:
            self.engine.open(url)
            if url.startswith("http"):
                self.wait_for_service_worker()
        self.choose(elements, magnitudes)
        self.engine.click("run")
        return self.wait_for(lambda state: state["resultShown"] and state["cancelShown"] is False,
                             "the run's end")

    def download(self, size):
        """Clicks the download link; returns the downloaded bytes once a
        file of `size` bytes has arrived."""
        for name in browser_engines.downloaded(self.downloads):
            os.remove(os.path.join(self.downloads, name))
        name = self.state()["downloadName"]
        self.engine.click("download")
        deadline = time.monotonic() + RUN_SECONDS
        path = os.path.join(self.downloads, name)
        while time.monotonic() < deadline:
            # Each engine writes a download under a name of its own and
            # renames it when it is whole.
            if browser_engines.downloaded(self.downloads) == [name] and os.path.getsize(path) == size:
                with open(path, "rb") as file:
                    return file.read()
            time.sleep(0.05)
        self.fail("the download did not end: %s" % browser_engines.downloaded(self.downloads))

    def assert_titled(self, elements, magnitudes, moving=False, ways=None):
        output, sets, titled = expected(elements, magnitudes)
        for way in ways or self.urls:
            with self.subTest(way=way, elements=os.path.basename(elements)):
                seen = self.run_page(elements, magnitudes, self.urls[way])
                state = seen[-1]
                outcome = ("titled" if titled > 0 else "nothing-titled" if sets > 0
                           else "not-an-element-file")
                self.assertEqual((0, outcome), (state["status"], state["outcome"]), state)
                self.assertEqual("", state["messages"])
                self.assertEqual("result", state["focused"])
                if outcome != "titled":
                    # Nothing to download: the output would be the input.
                    with open(elements, "rb") as file:
                        self.assertTrue(output == file.read())
                    self.assertFalse(state["downloadShown"], state)
                    continue
                self.assertEqual((sets, titled), (state["sets"], state["titled"]), state["summary"])
                self.assertTrue(state["downloadShown"])
                downloaded = self.download(len(output))
                self.assertTrue(output == downloaded, "the downloaded file differs")
                if moving:
                    total = os.path.getsize(elements)
                    # The bar shows a share read between none and all: it
                    # moves during the run, not only at its end. The file is
                    # read in slices of 4 or 16 MiB, and a fast run may be
                    # seen at a few of the shares between them only.
                    between = {s["progress"] for s in seen if 0 < s["progress"] < total}
                    self.assertGreaterEqual(len(between), 1, "progress seen: %s" % sorted(between))
        return state

    def test_realistic_catalogues(self):
        fixtures = os.path.join(HERE, "fixtures")
        for name in ("catalogue-crlf.tle", "catalogue-lf.tle"):
            for way in self.urls:
                state = self.assert_titled(os.path.join(fixtures, name),
                                           os.path.join(fixtures, "catalogue.mag"), ways=[way])
                self.assertIn(WHERE_KEPT[self.ENGINE, way], state["where"])

    def test_random_cases(self):
        for seed in RANDOM_SEEDS:
            rng = random.Random(seed)
            elements = self.write("random-%d.tle" % seed, differential_test.element_file(rng))
            magnitudes = self.write("random-%d.mag" % seed, differential_test.magnitude_file(rng))
            self.assert_titled(elements, magnitudes)

    def test_nul_bytes_and_no_final_line_end(self):
        magnitudes = self.write("five.mag", b"00005n FIVE\n")
        for name, data in [
                ("nul.tle", element_set("00005", b"OLD\0TITLE") + b"\0\0\n" + element_set("00006")),
                ("open.tle", element_set("00004") + element_set("00005", b"OLD")[:-1])]:
            self.assert_titled(self.write(name, data), magnitudes)

    def test_the_example_shipped_with_the_page(self):
        output, sets, titled = expected(os.path.join(EXAMPLES, "sample.tle"),
                                        os.path.join(EXAMPLES, "sample.mag"))
        for way, url in self.urls.items():
            with self.subTest(way=way):
                self.engine.open(url)
                self.engine.click("example")
                self.wait_for(lambda state: not state["runDisabled"], "the example chosen", 10)
                self.engine.click("run")
                state = self.wait_for(lambda state: state["resultShown"], "the run's end")[-1]
                self.assertEqual((0, sets, titled), (state["status"], state["sets"], state["titled"]))
                self.assertTrue(output == self.download(len(output)))
                # What titling did, without a download: the first titles
                # placed, each as it stands before its line 1.
                preview = state["preview"].split("\n")
                self.assertEqual(min(3, titled), len(preview), state["preview"])
                for line in preview:
                    number, title = line.split(" → ")
                    self.assertIn((title + "\n1 " + number).encode(), output)

    def test_an_archive_of_64_mib(self):
        elements, magnitudes = self.archive()
        self.assert_titled(elements, magnitudes, moving=True)
        self.screenshot("titled")

    def archive(self):
        elements = os.path.join(self.files, "archive.tle")
        magnitudes = os.path.join(self.files, "archive.mag")
        if not os.path.exists(elements):
            subprocess.run([sys.executable, os.path.join(HERE, "..", "bench", "generate_archive.py"),
                            "realistic", elements, magnitudes, str(ARCHIVE_MIB)], check=True)
        return elements, magnitudes

    def test_a_second_run_in_the_same_page(self):
        fixtures = os.path.join(HERE, "fixtures")
        magnitudes = os.path.join(fixtures, "catalogue.mag")
        first = os.path.join(fixtures, "catalogue-crlf.tle")
        second = os.path.join(fixtures, "catalogue-lf.tle")
        for way, url in self.urls.items():
            with self.subTest(way=way):
                self.run_page(first, magnitudes, url)
                self.choose(second, magnitudes)
                state = self.state()
                self.assertFalse(state["resultShown"] or state["downloadShown"], state)
                self.engine.click("run")
                state = self.wait_for(lambda state: state["resultShown"], "the second run")[-1]
                output, sets, titled = expected(second, magnitudes)
                self.assertEqual((0, sets, titled), (state["status"], state["sets"], state["titled"]))
                self.assertEqual("catalogue-lf-titled.tle", state["downloadName"])
                self.assertTrue(output == self.download(len(output)))

    def test_cancel_during_a_run(self):
        # Large enough that every engine is still at it when Cancel comes.
        elements = self.write("long.tle", element_set("00005", b"OLD") * CANCEL_SETS)
        magnitudes = self.write("long.mag", b"00005n FIVE\n")
        total = os.path.getsize(elements)
        for way, url in self.urls.items():
            with self.subTest(way=way):
                self.engine.open(url)
                self.choose(elements, magnitudes)
                self.engine.click("run")
                state = self.wait_for(lambda state: 0 < state["progress"] or state["resultShown"],
                                      "the run under way")[-1]
                self.assertTrue(state["progress"] < total and state["cancelShown"], state)
                self.assertTrue(state["inputsDisabled"] and state["runHidden"], state)
                self.engine.click("cancel")
                pressed = time.monotonic()
                state = self.state()
                self.assertTrue("Cancelling" in state["progressText"] or
                                state["outcome"] == "cancelled", state)
                state = self.wait_for(lambda state: not state["runDisabled"], "ready again", 10)[-1]
                self.assertEqual("cancelled", state["outcome"], state)
                self.assertIn("Cancelled", state["statusText"])
                self.assertFalse(state["downloadShown"], state)
                self.assertFalse(state["inputsDisabled"])
                # Nothing of the run is left in the browser's storage two
                # seconds after the press, nor later.
                for seconds in (2, 4):
                    time.sleep(max(0, pressed + seconds - time.monotonic()))
                    self.assertEqual([], self.storage_listing() or [], "%d s after" % seconds)
                if way == "served":
                    self.screenshot("cancelled")
                # Ready for another run, which titles the whole file.
                self.engine.click("run")
                state = self.wait_for(lambda state: state["resultShown"], "a run after it")[-1]
                self.assertEqual((0, CANCEL_SETS, CANCEL_SETS),
                                 (state["status"], state["sets"], state["titled"]))

    def storage_listing(self):
        """The files the page keeps in the browser's private storage, or
        None where it has none."""
        self.engine.script(LIST_STORAGE)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            listing = self.engine.script(
                "return window.storageListing === undefined ? 'waiting' : window.storageListing;")
            if listing != "waiting":
                return listing
            time.sleep(0.05)
        self.fail("the storage listing did not come")

    def test_private_storage_is_empty_after_a_reload(self):
        fixtures = os.path.join(HERE, "fixtures")
        url = self.urls["served"]
        self.run_page(os.path.join(fixtures, "catalogue-lf.tle"),
                      os.path.join(fixtures, "catalogue.mag"), url)
        listing = self.storage_listing()
        if listing is None:
            self.skipTest("%s gives a served page no private storage" % self.ENGINE)
        self.assertEqual(["catalogue-lf-titled.tle"], listing)
        self.engine.open(url)
        self.wait_for(lambda state: state["missing"] != "", "the page loaded", 10)
        deadline = time.monotonic() + 10
        while self.storage_listing() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual([], self.storage_listing())

    def test_a_changed_choice_clears_the_result(self):
        fixtures = os.path.join(HERE, "fixtures")
        magnitudes = os.path.join(fixtures, "catalogue.mag")
        self.run_page(os.path.join(fixtures, "catalogue-lf.tle"), magnitudes, self.urls["served"])
        self.engine.choose("magnitudes", self.write("other.mag", b"00005n FIVE\n"))
        state = self.wait_for(lambda state: not state["resultShown"], "the result cleared", 10)[-1]
        self.assertEqual(("", "", False), (state["summary"], state["where"], state["downloadShown"]))
        self.assertIn("other.mag", state["magnitudesChosen"])

    def test_a_titled_file_let_go_is_not_made_again(self):
        if WHERE_KEPT[self.ENGINE, "served"] != STREAM:
            self.skipTest("%s keeps the titled file in its storage" % self.ENGINE)
        fixtures = os.path.join(HERE, "fixtures")
        self.run_page(os.path.join(fixtures, "catalogue-lf.tle"),
                      os.path.join(fixtures, "catalogue.mag"), self.urls["served"])
        link = self.engine.script("return document.getElementById('download').href")
        self.engine.choose("elements", os.path.join(fixtures, "catalogue-crlf.tle"))
        self.wait_for(lambda state: not state["resultShown"], "the result cleared", 10)
        for name in browser_engines.downloaded(self.downloads):
            os.remove(os.path.join(self.downloads, name))
        # The old link, followed as the page's link is: the service worker
        # finds no page that offers it, and answers with nothing.
        self.engine.script("const link = document.createElement('a'); link.href = '%s'; "
                           "link.target = 'download-frame'; document.body.append(link); "
                           "link.click(); link.remove();" % link)
        time.sleep(3)
        self.assertEqual([], browser_engines.downloaded(self.downloads))
        state = self.state()
        self.assertEqual("", state["where"])
        self.assertIn("catalogue-crlf.tle", state["elementsChosen"])

    def test_a_name_of_any_characters_is_the_downloaded_name(self):
        fixtures = os.path.join(HERE, "fixtures")
        with open(os.path.join(fixtures, "catalogue-lf.tle"), "rb") as file:
            elements = self.write("Ørsted's (1999) sats.tle", file.read())
        magnitudes = os.path.join(fixtures, "catalogue.mag")
        output = expected(elements, magnitudes)[0]
        # Served: where the service worker names the download (WebKit).
        self.run_page(elements, magnitudes, self.urls["served"])
        self.assertEqual("Ørsted's (1999) sats-titled.tle", self.state()["downloadName"])
        self.assertTrue(output == self.download(len(output)))

    def test_both_files_are_needed_and_the_page_says_which_is_missing(self):
        self.engine.open(self.urls["from disk"])
        state = self.state()
        self.assertTrue(state["runDisabled"])
        self.assertIn("element file and the magnitude file", state["missing"])
        self.engine.choose("elements", self.write("lonely.tle", element_set("00005", b"OLD")))
        state = self.wait_for(lambda state: "magnitude file" in state["missing"], "the word", 10)[-1]
        self.assertTrue(state["runDisabled"])
        self.assertNotIn("element file", state["missing"])

    def test_files_dropped_anywhere_take_their_places(self):
        set_text = element_set("00005", b"OLD").decode()
        for files, elements_name in [
                ([("stars.mag", "00005n FIVE\n"), ("sats.tle", set_text)], "sats.tle"),
                ([("sats.tle", set_text), ("stars.txt", "00005n FIVE\n")], "sats.tle")]:
            with self.subTest(files=[name for name, _ in files]):
                self.engine.open(self.urls["served"])
                self.engine.script(drop_script("privacy", files))
                state = self.wait_for(lambda state: not state["runDisabled"], "both chosen", 10)[-1]
                self.assertIn(elements_name, state["elementsChosen"])
        # A third file is named and left out.
        self.engine.open(self.urls["served"])
        self.engine.script(drop_script("privacy", [("stars.mag", "00005n FIVE\n"),
                                                   ("sats.tle", set_text), ("extra.txt", "x")]))
        state = self.wait_for(lambda state: not state["runDisabled"], "both chosen", 10)[-1]
        self.assertIn("extra.txt", state["dropped"])
        self.assertIn("left out", state["dropped"])
        # Two files whose names say the same kind: the page asks.
        self.engine.open(self.urls["served"])
        self.engine.script(drop_script("privacy", [("a.tle", set_text), ("b.tle", set_text)]))
        self.wait_for(lambda state: True, "", 1)
        self.assertTrue(self.engine.script("return !document.getElementById('ask').hidden"))
        # While files are dragged over the page, it shows where they go.
        self.engine.open(self.urls["served"])
        self.assertTrue(self.engine.script(drag_script("privacy", ["dragenter", "dragover"])))
        self.assertFalse(self.engine.script(drag_script("privacy", ["dragleave"])))
        # Names that do not tell: the page asks.
        self.engine.open(self.urls["served"])
        self.engine.script(drop_script("privacy", [("a.txt", set_text), ("b.txt", "00005n FIVE\n")]))
        self.wait_for(lambda state: True, "", 1)
        self.assertTrue(self.engine.script("return !document.getElementById('ask').hidden"))
        self.engine.click("ask-first")
        state = self.wait_for(lambda state: not state["runDisabled"], "both chosen", 10)[-1]
        self.assertIn("a.txt", state["elementsChosen"])
        self.assertIn("b.txt", state["magnitudesChosen"])

    def screenshot(self, outcome):
        # WebKitGTK may show a frame or two behind the page.
        time.sleep(0.5)
        os.makedirs(OPTIONS.output, exist_ok=True)
        self.engine.screenshot(os.path.join(OPTIONS.output, "%s-%s.png" % (self.ENGINE, outcome)))

    def test_the_outcome_says_what_happened(self):
        fixtures = os.path.join(HERE, "fixtures")
        catalogue = os.path.join(fixtures, "catalogue-lf.tle")
        records = os.path.join(fixtures, "catalogue.mag")
        picture = self.write("picture.png", bytes(random.Random(8).randrange(256) for _ in range(5000)))
        empty = self.write("empty.tle", b"")
        cases = [
            # element file, magnitude file, outcome, words, whether a swap is offered
            (picture, records, "not-an-element-file", "does not look like an element file", False),
            (empty, records, "not-an-element-file", "does not look like an element file", False),
            (records, catalogue, "not-an-element-file", "wrong way round", True),
            (catalogue, picture, "nothing-titled", "none of the 37 element sets", False),
        ]
        shots = set()
        for elements, magnitudes, outcome, words, swap in cases:
            for way, url in self.urls.items():
                with self.subTest(elements=os.path.basename(elements), way=way):
                    state = self.run_page(elements, magnitudes, url)[-1]
                    self.assertEqual((0, outcome), (state["status"], state["outcome"]), state)
                    self.assertIn(words, state["statusText"] + " " + state["warning"])
                    self.assertEqual(swap, state["swapShown"], state)
                    # The output would be the input: nothing to download,
                    # and nothing kept.
                    self.assertFalse(state["downloadShown"], state)
                    self.assertEqual(0 if state["titled"] is None else state["titled"], 0)
                    time.sleep(0.5)
                    self.assertEqual([], self.storage_listing() or [])
                    shot = "swapped" if swap else outcome
                    if way == "served" and shot not in shots:
                        shots.add(shot)
                        self.screenshot(shot)
        # The swap offered runs the files the right way round.
        self.run_page(records, catalogue, self.urls["served"])
        self.engine.click("swap")
        state = self.wait_for(lambda state: state["outcome"] == "titled", "the swapped run")[-1]
        output, sets, titled = expected(catalogue, records)
        self.assertEqual((sets, titled), (state["sets"], state["titled"]))
        self.assertIn(os.path.basename(catalogue), state["elementsChosen"])
        self.assertTrue(output == self.download(len(output)))

    def test_a_file_gone_after_it_was_chosen_is_asked_for_again(self):
        fixtures = os.path.join(HERE, "fixtures")
        for way, url in self.urls.items():
            with self.subTest(way=way):
                elements = self.write("vanish.tle", element_set("00005", b"OLD"))
                self.engine.open(url)
                self.choose(elements, os.path.join(fixtures, "catalogue.mag"))
                # As a person's browser has, once the file was chosen: its size.
                self.assertLess(0, self.engine.script(
                    "return document.getElementById('elements').files[0].size"))
                os.remove(elements)
                self.engine.click("run")
                state = self.wait_for(lambda state: state["resultShown"], "the run's end")[-1]
                self.assertEqual("failed", state["outcome"], state)
                self.assertIn("vanish.tle could not be read", state["statusText"])
                self.assertIn("Choose it again", state["statusText"])
                self.assertNotIn("Error", state["statusText"])
                self.assertFalse(state["downloadShown"])
                if way == "served":
                    self.screenshot("failed")

    def test_the_example_title_is_the_one_the_tool_makes(self):
        self.engine.open(self.urls["from disk"])
        shown = self.engine.script("""
const text = (id) => document.getElementById(id).textContent;
return [text("example-records"), text("example-titles")];""")
        records = shown[0].split("\n")[2:]  # below the ruler's two lines
        self.assertEqual(["00005", "00694"], [record[:5] for record in records])
        elements = self.write("example-two.tle", element_set("00005") + element_set("00694"))
        magnitudes = self.write("example-two.mag", "".join(r + "\n" for r in records).encode())
        output = expected(elements, magnitudes)[0].decode()
        titles = [line for line in output.split("\n") if line and line[0] not in "12"]
        self.assertEqual(titles, shown[1].split("\n"))

    def axe_violations(self, source):
        """What axe-core finds against the WCAG rules in the page as it is."""
        self.engine.script(source + """
window.axeFound = undefined;
axe.run(document, {runOnly: {type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"]}})
  .then((result) => { window.axeFound = result.violations.map((v) => v.id + ": " + v.help); },
        (error) => { window.axeFound = ["axe failed: " + error]; });""")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            found = self.engine.script("return window.axeFound === undefined ? null : window.axeFound")
            if found is not None:
                return found
            time.sleep(0.1)
        self.fail("axe-core did not finish")

    def test_offline_after_one_visit(self):
        # A server of its own, stopped half way.
        server = serve(OPTIONS.page)
        url = page_urls(OPTIONS.page, server)["served"]
        try:
            self.engine.open(url)
            self.wait_for_service_worker()
        finally:
            server.shutdown()
            server.server_close()
        self.engine.open(url)
        self.wait_for(lambda state: state["missing"] != "", "the page loaded offline", 10)
        self.engine.click("example")
        self.wait_for(lambda state: not state["runDisabled"], "the example chosen", 10)
        self.engine.click("run")
        state = self.wait_for(lambda state: state["resultShown"], "the run offline")[-1]
        self.assertEqual((0, "titled"), (state["status"], state["outcome"]), state)

    def test_no_accessibility_violations_before_and_after_a_run(self):
        source = browser_engines.axe_source(OPTIONS.build)
        if source is None:
            self.skipTest("needs axe-core from npm")
        fixtures = os.path.join(HERE, "fixtures")
        self.engine.open(self.urls["served"])
        self.assertEqual([], self.axe_violations(source))
        self.run_page(os.path.join(fixtures, "catalogue-lf.tle"),
                      os.path.join(fixtures, "catalogue.mag"))
        self.assertEqual([], self.axe_violations(source))

    def test_the_page_fits_a_phone_and_shows_the_result(self):
        fixtures = os.path.join(HERE, "fixtures")
        self.engine.resize(360, 740)
        try:
            self.engine.open(self.urls["from disk"])
            width = self.engine.script("return window.innerWidth")
            if width > 360:
                print("\n%s: its window is no narrower than %d px" % (self.ENGINE, width))
            self.assertLessEqual(
                self.engine.script("return document.documentElement.scrollWidth"), max(width, 360))
            self.assertIn("Nothing leaves this computer",
                          self.engine.script("return document.getElementById('privacy').textContent"))
            self.assertTrue(self.engine.script("return document.querySelector('main') !== null"))
            # The first step is in sight on a screen of 360 by 740: the
            # example and the run button.
            height = self.engine.script("return window.innerHeight")
            if height < 740:
                self.engine.resize(360, 740 + 740 - height)
                self.engine.open(self.urls["from disk"])
                height = self.engine.script("return window.innerHeight")
            for element in ("example", "run"):
                bottom = self.engine.script(
                    "return document.getElementById(%r).getBoundingClientRect().bottom" % element)
                # WebKitGTK's window may stay shorter than asked, and is
                # wider: its page is held to the 740 px of the phone.
                self.assertLessEqual(bottom, max(height, 740), "%s ends below the fold" % element)
            self.run_page(os.path.join(fixtures, "catalogue-lf.tle"),
                          os.path.join(fixtures, "catalogue.mag"))
            top = self.engine.script(
                "return document.getElementById('result').getBoundingClientRect().top")
            self.assertTrue(-1 <= top < 740, "the result is at %s" % top)
            self.assertEqual("result", self.state()["focused"])
            self.assertLessEqual(
                self.engine.script("return document.documentElement.scrollWidth"), max(width, 360))
            if self.ENGINE == "webkit":
                # Seen with WebKitGTK 2.50: after a dozen runs in one
                # session, a screenshot at this size never returns.
                print("\nwebkit: no screenshot of the narrow page", flush=True)
            else:
                os.makedirs(OPTIONS.output, exist_ok=True)
                self.engine.screenshot(os.path.join(OPTIONS.output, "%s-phone.png" % self.ENGINE))
        finally:
            self.engine.resize(1000, 1000)


def engine_cases(engines):
    """A TestCase class for each engine."""
    cases = []
    for name in engines:
        case = type("Page_" + name, (PageTests, unittest.TestCase), {"ENGINE": name})
        globals()[case.__name__] = case  # so that a test can be named on the command line
        cases.append(case)
    return cases


def main():
    global OPTIONS
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--build", help="where puppeteer-core is installed (default: --output)")
    parser.add_argument("--native")
    parser.add_argument("--engine", action="append", choices=browser_engines.ENGINES)
    OPTIONS, rest = parser.parse_known_args()
    OPTIONS.build = OPTIONS.build or OPTIONS.output
    if OPTIONS.native and not os.access(OPTIONS.native, os.X_OK):
        print("no native tool at %s: comparing with the model" % OPTIONS.native)
        OPTIONS.native = None
    engines = OPTIONS.engine or list(browser_engines.ENGINES)
    if all(browser_engines.why_not(name, OPTIONS.build) for name in engines):
        for name in engines:
            print("skipped: %s: %s" % (name, browser_engines.why_not(name, OPTIONS.build)))
        return SKIPPED
    loader = unittest.TestLoader()
    suite = unittest.TestSuite(loader.loadTestsFromTestCase(case) for case in engine_cases(engines))
    if rest:
        suite = unittest.TestSuite(loader.loadTestsFromNames(rest, sys.modules[__name__]))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
