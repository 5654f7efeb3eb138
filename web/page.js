// The page: two files chosen or dropped, a button that titles, and a
// result that says what happened. One run at a time, each in a worker of
// its own (worker.js) that runs the tool; the page keeps at most the one
// titled file of the last run, and nothing of an earlier visit.
"use strict";

(function () {
  const $ = (id) => document.getElementById(id);
  const KINDS = ["elements", "magnitudes"];
  const WORDS = { elements: "element file", magnitudes: "magnitude file" };
  // The folder of the page's private storage that the worker writes to.
  const STORAGE_FOLDER = "nimbral";
  // Errors a browser gives for a chosen file that was changed, moved or
  // deleted after it was chosen.
  const GONE_ERRORS = ["NotReadableError", "NotFoundError"];
  // The page opened as index.html#plain-copy copies the element file as it
  // is, through the same browser calls as a run: the benchmark's floor.
  const PLAIN_COPY = location.hash === "#plain-copy";
  // How long a run waits, at most, for the browser to free the titled file
  // of the run before, and how much short-lived garbage it makes a step
  // meanwhile.
  const LET_GO_WAIT_MS = 3000;
  const GARBAGE_PER_STEP = 100000;
  const GARBAGE_STEPS_KEPT = 16; // about 50 MiB
  // Where the service worker makes a titled file as it downloads (sw.js).
  const DOWNLOAD_PATH = "titled/";
  // The hidden frame such a download is opened in (index.html).
  const DOWNLOAD_FRAME = "download-frame";

  const chosen = { elements: null, magnitudes: null };
  let worker = null; // the run's worker; a placeholder while it gets going
  let run = 0; // counts runs started and cancelled, so a late step of one ends
  // The last titled file offered: { url, keptIn }, and where it is made as
  // it downloads (keptIn "stream"), what the service worker asks for.
  let result = null;
  // A browser frees a file let go only once its collector finds nothing
  // refers to it, and a page that waits for a click gives the collector no
  // reason to run: the titled file of one run could still be in memory
  // when the next makes its own. So the page watches its last file, and a
  // run starts once it is freed (fileFreed).
  let lastFile = null; // { freed }
  const freedFiles = typeof FinalizationRegistry === "function"
    ? new FinalizationRegistry((file) => { file.freed = true; }) : null;
  let pageReads = false; // the browser lets only the page read the files
  let progressStart = null; // when the first bytes were read: { time, done }
  // The deletions of the storage folder, one after another: a run starts
  // only once the last has ended, or a deletion begun earlier could take
  // the file the run writes.
  let storageEmptied = Promise.resolve();

  // A module of one function with one WebAssembly SIMD instruction: an
  // engine that cannot validate it cannot load the tool either.
  const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2,
    1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11]);

  // A size in the unit that fits it.
  function sizeText(bytes) {
    const units = [["GiB", 1 << 30], ["MiB", 1 << 20], ["KiB", 1 << 10]];
    for (const [unit, size] of units) {
      if (bytes >= size) {
        const value = bytes / size;
        return (value < 10 ? value.toFixed(1) : Math.round(value).toString()) + " " + unit;
      }
    }
    return bytes === 1 ? "1 byte" : bytes + " bytes";
  }

  // "48 of 256 MiB": both sizes in the unit that fits the larger.
  function sizesText(done, total) {
    const units = [["GiB", 1 << 30], ["MiB", 1 << 20], ["KiB", 1 << 10]];
    for (const [unit, size] of units) {
      if (total >= size) {
        const shown = (bytes) => {
          const value = bytes / size;
          return value < 10 && value !== Math.round(value) ? value.toFixed(1) : Math.round(value).toString();
        };
        return shown(done) + " of " + shown(total) + " " + unit;
      }
    }
    return done + " of " + total + " bytes";
  }

  // "about 3 s left", from the speed so far; nothing until there is one.
  function timeLeftText(done, total) {
    const now = performance.now();
    if (progressStart === null) {
      progressStart = { time: now, done: done };
      return "";
    }
    const rate = (done - progressStart.done) / (now - progressStart.time);
    if (!(rate > 0) || done >= total) return "";
    const seconds = Math.ceil((total - done) / rate / 1000);
    return seconds < 90 ? ", about " + seconds + " s left" : ", about " + Math.round(seconds / 60) + " min left";
  }

  function countText(count, one, many) {
    return count.toLocaleString("en") + " " + (count === 1 ? one : many);
  }

  // The name the titled file is offered under: "-titled" before the
  // extension of the element file's name.
  function titledName(name) {
    const dot = name.lastIndexOf(".");
    return dot > 0 ? name.slice(0, dot) + "-titled" + name.slice(dot) : name + "-titled";
  }

  // Deletes whatever the page keeps in the browser's private storage.
  // A worker just ended may still hold the file for a moment.
  async function emptyStorage() {
    if (!navigator.storage || !navigator.storage.getDirectory) return;
    let root;
    try {
      root = await navigator.storage.getDirectory();
    } catch (error) {
      return; // none for this page (Chromium from disk)
    }
    for (let attempt = 0; attempt < 20; attempt++) {
      try {
        await root.removeEntry(STORAGE_FOLDER, { recursive: true });
        return;
      } catch (error) {
        if (error.name === "NotFoundError") return;
        await new Promise((done) => setTimeout(done, 100));
      }
    }
  }

  // Forgets the last result: its link, its words, its file.
  function clearResult() {
    if (result !== null) {
      if (result.keptIn !== "stream") URL.revokeObjectURL(result.url);
      result = null;
    }
    $("result").hidden = true;
    for (const id of ["status", "summary", "warning-text", "where", "details", "messages", "preview"])
      $(id).textContent = "";
    $("status").removeAttribute("data-status");
    $("status").removeAttribute("data-outcome");
    $("summary").removeAttribute("data-sets");
    $("summary").removeAttribute("data-titled");
    for (const id of ["warning", "swap", "details", "messages-part", "preview-part"]) $(id).hidden = true;
    const link = $("download");
    link.hidden = true;
    link.removeAttribute("href");
    link.removeAttribute("download");
    link.removeAttribute("data-name");
    link.removeAttribute("target");
    $("progress").hidden = true;
    $("progress-text").textContent = "";
    storageEmptied = storageEmptied.then(emptyStorage);
    return storageEmptied;
  }

  function running() {
    return worker !== null;
  }

  // The controls as they must be: inputs and the run button only between
  // runs, the run button only with both files, and a word on what is
  // missing.
  function showControls() {
    const busy = running();
    for (const kind of KINDS) $(kind).disabled = busy;
    $("example").disabled = busy;
    $("run").disabled = busy || chosen.elements === null || chosen.magnitudes === null;
    $("run").hidden = busy;
    $("cancel").hidden = !busy;
    const missing = KINDS.filter((kind) => chosen[kind] === null);
    $("missing").textContent = busy ? "" :
      missing.length === 2 ? "Choose the element file and the magnitude file." :
      missing.length === 1 ? "Now choose the " + WORDS[missing[0]] + "." :
      "Both files are chosen: press the button to make the titled file.";
  }

  function choose(kind, file) {
    chosen[kind] = file;
    // The file input shows the file, where the browser lets a page set it;
    // where it does not, a line under it does.
    const input = $(kind);
    let shown = file === null || (input.files.length === 1 && input.files[0] === file);
    if (!shown) {
      try {
        const transfer = new DataTransfer();
        transfer.items.add(file);
        input.files = transfer.files;
        shown = input.files.length === 1 && input.files[0].name === file.name;
      } catch (error) {
        input.value = "";
      }
    }
    $(kind + "-chosen").textContent = shown ? "" : "Chosen: " + file.name;
    $(kind + "-chosen").hidden = shown;
    $(kind + "-box").dataset.chosen = file === null ? "" : file.name;
    pageReads = false;
    clearResult();
    showControls();
  }

  // Which file a name says it is: ".mag" a magnitude file, ".tle", ".3le"
  // or ".2le" an element file; null where it does not say.
  function kindByName(name) {
    if (/\.mag$/i.test(name)) return "magnitudes";
    if (/\.(tle|2le|3le)$/i.test(name)) return "elements";
    return null;
  }

  // Asks which of two files is the element file.
  function ask(first, second) {
    $("ask-question").textContent = first.name === second.name
      ? "Which of these is the element file?"
      : "Which is the element file: " + first.name + " or " + second.name + "?";
    $("ask").hidden = false;
    $("ask-first").textContent = first.name;
    $("ask-second").textContent = second.name;
    $("ask-first").onclick = () => { $("ask").hidden = true; choose("elements", first); choose("magnitudes", second); };
    $("ask-second").onclick = () => { $("ask").hidden = true; choose("elements", second); choose("magnitudes", first); };
    $("ask-first").focus();
  }

  // Files dropped anywhere: each where its name says, the other in the
  // other place; where no name tells, the page asks.
  function take(files) {
    $("ask").hidden = true;
    const left = files.slice(2);
    $("dropped").hidden = left.length === 0;
    $("dropped").textContent = left.length === 0 ? "" :
      "Only two files are used: " + left.map((file) => file.name).join(", ") +
      (left.length === 1 ? " was" : " were") + " left out.";
    files = files.slice(0, 2);
    if (files.length === 1) {
      const file = files[0];
      const kind = kindByName(file.name) ||
        (chosen.elements === null ? "elements" : chosen.magnitudes === null ? "magnitudes" : null);
      if (kind !== null) choose(kind, file);
      else ask(file, chosen.magnitudes);
      return;
    }
    if (kindByName(files[0].name) !== null && kindByName(files[0].name) === kindByName(files[1].name)) {
      ask(files[0], files[1]); // two files of one kind by their names
      return;
    }
    const [first, second] = files;
    const firstKind = kindByName(first.name);
    const secondKind = kindByName(second.name);
    if (firstKind !== null && firstKind !== secondKind) {
      choose(firstKind, first);
      choose(firstKind === "elements" ? "magnitudes" : "elements", second);
    } else if (secondKind !== null && firstKind === null) {
      choose(secondKind, second);
      choose(secondKind === "elements" ? "magnitudes" : "elements", first);
    } else {
      ask(first, second);
    }
  }

  function watchDrops() {
    const overlay = $("drop-overlay");
    let depth = 0;
    const carriesFiles = (event) => Array.from(event.dataTransfer.types).includes("Files");
    document.addEventListener("dragenter", (event) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      depth++;
      overlay.textContent = running() ? "Wait for the titled file to be made, or cancel"
        : "Drop the element file and the magnitude file here";
      overlay.hidden = false;
    });
    document.addEventListener("dragover", (event) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      event.dataTransfer.dropEffect = running() ? "none" : "copy";
    });
    document.addEventListener("dragleave", () => {
      depth = Math.max(0, depth - 1);
      if (depth === 0) overlay.hidden = true;
    });
    document.addEventListener("drop", (event) => {
      event.preventDefault();
      depth = 0;
      overlay.hidden = true;
      if (running()) return;
      const files = Array.from(event.dataTransfer.files);
      if (files.length > 0) take(files);
    });
  }

  // The example files shipped inside the page, as the bytes of two files.
  function loadExample() {
    const shipped = $("example-files").dataset;
    const bytes = (hex) => new Uint8Array(hex.match(/../g).map((pair) => parseInt(pair, 16)));
    choose("elements", new File([bytes(shipped.elements)], shipped.elementsName));
    choose("magnitudes", new File([bytes(shipped.magnitudes)], shipped.magnitudesName));
    $("run").focus();
  }

  // A worker of its own for one run, made from the page's own scripts: a
  // page opened from disk may not start one from a file, but may from a
  // blob of its own.
  function startWorker(request, transfer) {
    const source = "(" + nimbralWorker.toString() + ")(" + nimbralModule.toString() + ");";
    const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
    worker = new Worker(url);
    URL.revokeObjectURL(url);
    worker.onmessage = (event) => received(event.data, request);
    worker.onerror = (event) => {
      event.preventDefault();
      finished({ status: null, messages: [], error: event.message || "the worker stopped" });
    };
    worker.postMessage(request, transfer);
  }

  function stopWorker() {
    if (worker instanceof Worker) worker.terminate();
    worker = null;
  }

  // How long a cancelled worker is given to stop writing and delete what
  // it wrote before it is ended anyway.
  const CANCEL_WAIT_MS = 5000;

  // Asks the worker to stop, and waits until it has deleted what it wrote
  // (or for CANCEL_WAIT_MS): a worker ended in the middle of a write may
  // hold the file, and in Chromium go on writing it, after it is gone.
  function cancelWorker() {
    const stopping = worker;
    if (!(stopping instanceof Worker)) return Promise.resolve();
    return new Promise((stopped) => {
      const timer = setTimeout(stopped, CANCEL_WAIT_MS);
      stopping.onmessage = (event) => {
        if (event.data.type !== "cancelled" && event.data.type !== "done") return;
        clearTimeout(timer);
        stopped();
      };
      stopping.onerror = () => {
        clearTimeout(timer);
        stopped();
      };
      stopping.postMessage({ type: "cancel" });
    }).then(stopWorker);
  }

  // Reads a slice of the element file for a worker that may not, and
  // hands it over; or the name of the browser's error.
  async function readSlice(start, end) {
    const asking = worker;
    let answer;
    try {
      const bytes = await chosen.elements.slice(start, end).arrayBuffer();
      answer = [{ type: "slice", bytes: bytes }, [bytes]];
    } catch (error) {
      answer = [{ type: "slice", errorName: error.name || "Error" }, []];
    }
    if (asking === worker) asking.postMessage(...answer);
  }

  function received(message, request) {
    if (message.type === "unreadable") {
      // This browser lets only the page read the chosen files: the page
      // reads them for the worker.
      stopWorker();
      pageReads = true;
      start();
    } else if (message.type === "read") {
      readSlice(message.start, message.end);
    } else if (message.type === "started") {
      progressStart = null;
      $("progress-text").textContent = "Reading the element file…";
    } else if (message.type === "progress") {
      const bar = $("progress");
      bar.max = Math.max(message.total, 1);
      bar.value = message.done;
      bar.hidden = false;
      $("progress-text").textContent = "Read " + sizesText(message.done, message.total) +
        timeLeftText(message.done, message.total) + ".";
    } else if (message.type === "done") {
      finished(message, request);
    }
  }

  // The headline: what happened, as `outcome` (titled, nothing-titled,
  // not-an-element-file, failed, cancelled), with the tool's exit status
  // where it ran.
  function showOutcome(outcome, text, status) {
    const element = $("status");
    element.textContent = text;
    element.dataset.outcome = outcome;
    if (status === null) element.removeAttribute("data-status");
    else element.dataset.status = String(status);
  }

  // The counts, for the tests and for anyone who reads the page's markup;
  // the headline says them in words.
  function showSummary(counts) {
    const summary = $("summary");
    summary.dataset.sets = String(counts.elementSets);
    summary.dataset.titled = String(counts.titled);
  }

  // The first titles placed: catalogue number and title, a line each.
  function showPreview(titles) {
    if (!titles || titles.length === 0) return;
    $("preview").textContent = titles.map((title) => title.number + " → " + title.text).join("\n");
    $("preview-part").hidden = false;
  }

  function warn(text, offerSwap) {
    $("warning-text").textContent = text;
    $("warning").hidden = false;
    $("swap").hidden = !offerSwap;
  }

  // Plain words for a file the browser would not read, and what to do.
  function unreadText(name, errorName) {
    return GONE_ERRORS.includes(errorName)
      ? name + " could not be read: it may have been changed, moved or deleted after you chose " +
        "it. Choose it again."
      : name + " could not be read. Choose it again, or try another browser.";
  }

  function showDetails(text) {
    $("details").textContent = text;
    $("details").hidden = text === "";
  }

  function finished(message, request) {
    stopWorker();
    // A file in the browser's storage costs no memory once it is let go.
    if (message.keptIn === "memory") watch(message.file);
    $("result").hidden = false;
    const said = message.messages || [];
    $("messages").textContent = said.map((line) => line + "\n").join("");
    $("messages-part").hidden = said.length === 0;
    const counts = message.counts;
    if (message.status === 0 && counts && counts.elementSets === 0) {
      showOutcome("not-an-element-file", "Nothing was titled: " + request.elementsName +
        " does not look like an element file.", 0);
      if (message.swapped) {
        warn("The two files seem to be the wrong way round: " + request.magnitudesName +
          " holds element sets. Swap them, and nimbral makes the titled file again.", true);
      } else {
        warn("nimbral found no element set in it, so a titled file would be the same as the " +
          "file you chose. Choose the element file, and the run again.", false);
      }
      discardResult();
    } else if (message.status === 0 && counts && counts.titled === 0) {
      showOutcome("nothing-titled", "Nothing was titled: " + (counts.elementSets === 1
        ? "the element set in " + request.elementsName + " has no record"
        : "none of the " + countText(counts.elementSets, "", "element sets") + " in " +
          request.elementsName + " has a record") + " in " + request.magnitudesName + ".", 0);
      showSummary(counts);
      warn("No catalogue number in the element file has a record in the magnitude file, so a " +
        "titled file would be the same as the file you chose. Is this the magnitude file for " +
        "these satellites?", false);
      discardResult();
    } else if (message.status === 0) {
      showOutcome("titled", counts
        ? "Titled " + counts.titled.toLocaleString("en") + " of " +
          countText(counts.elementSets, "element set", "element sets") + "."
        : "The copy is ready.", 0);
      if (counts) showSummary(counts);
      showPreview(message.titles);
      result = offer(message, request);
      const link = $("download");
      link.href = result.url;
      // A link with a download name is fetched past the service worker, and
      // the page itself must not go to the link: it answers the worker.
      if (result.keptIn === "stream") link.target = DOWNLOAD_FRAME;
      else link.download = message.name;
      link.dataset.name = message.name;
      link.textContent = "Download " + message.name + " (" + sizeText(message.size) + ")";
      link.hidden = false;
      $("where").textContent = WHERE[message.keptIn];
      $("progress").value = $("progress").max;
    } else if (message.unread) {
      showOutcome("failed", unreadText(message.unread, message.errorName), message.status);
      showDetails(message.errorName ? "(The browser said: " + message.errorName + ".)" : "");
    } else if (message.status === null) {
      showOutcome("failed", "nimbral could not make the titled file.", null);
      showDetails("(The browser said: " + message.error + ".)");
    } else {
      showOutcome("failed", "nimbral could not make the titled file: " +
        (message.refused ? "the browser would not keep all of it." : "see below."), message.status);
      if (message.refused) showDetails("(The browser said: " + message.refused + ".)");
    }
    $("progress-text").textContent = "";
    showControls();
    $("result").scrollIntoView({ block: "start" });
    $("result").focus({ preventScroll: true });
  }

  // Watches `file` until the browser frees it.
  function watch(file) {
    if (freedFiles === null || !(file instanceof Blob)) return;
    lastFile = { freed: false };
    freedFiles.register(file, lastFile);
  }

  // Once the last titled file, let go, is freed, or LET_GO_WAIT_MS has
  // passed: meanwhile the page makes garbage that lives for a while. The
  // file's wrapper may be among the long-lived objects, which only a full
  // collection frees, and it is the growth of those that starts one.
  async function fileFreed() {
    const deadline = performance.now() + LET_GO_WAIT_MS;
    const garbage = [];
    for (let steps = 0; lastFile !== null && !lastFile.freed && performance.now() < deadline; steps++) {
      const step = [];
      for (let count = 0; count < GARBAGE_PER_STEP; count++) step.push({ count });
      garbage[steps % GARBAGE_STEPS_KEPT] = step;
      await new Promise((next) => setTimeout(next, 0));
    }
    lastFile = null;
  }

  // What the page says of where the titled file is, by `keptIn`.
  const WHERE = {
    storage: "The titled file is kept in this browser for you to download. It is deleted " +
      "when you choose another file, make another titled file, or open this page again.",
    memory: "The titled file is kept in this page's memory for you to download. It is let " +
      "go when you choose another file, make another titled file, or close this page.",
    stream: "The titled file is made again from your two files as it downloads, so this " +
      "browser keeps no copy of it. Keep this page open until the download ends.",
  };

  // The titled file the worker made, offered: a link to the file, or, where
  // it was not kept, to the service worker, which asks this page for the
  // chosen files and makes it as it downloads.
  function offer(message, request) {
    if (message.keptIn !== "stream")
      return { url: URL.createObjectURL(message.file), keptIn: message.keptIn };
    const token = Array.from(crypto.getRandomValues(new Uint8Array(16)),
                             (byte) => byte.toString(16).padStart(2, "0")).join("");
    return {
      url: DOWNLOAD_PATH + token + "/" + encodeURIComponent(message.name),
      keptIn: "stream",
      token: token,
      files: { elements: chosen.elements, magnitudes: chosen.magnitudes, name: message.name,
               size: message.size, plainCopy: request.plainCopy },
    };
  }

  // The service worker asks whose titled file a download is: the files it
  // is made from, or null where this page no longer offers it.
  function answerServiceWorker(event) {
    if (!event.data || event.data.type !== "which files" || !event.ports[0]) return;
    const offered = result !== null && result.keptIn === "stream" && result.token === event.data.token;
    event.ports[0].postMessage(offered ? result.files : null);
  }

  // A titled file that is the chosen file as it was is not offered: it
  // goes from the browser's storage at once.
  function discardResult() {
    storageEmptied = storageEmptied.then(emptyStorage);
  }

  // The chosen files the other way round, made again.
  function swap() {
    const elements = chosen.elements;
    const magnitudes = chosen.magnitudes;
    choose("elements", magnitudes);
    choose("magnitudes", elements);
    start();
  }

  async function start() {
    if (running() || chosen.elements === null || chosen.magnitudes === null) return;
    const thisRun = ++run;
    const request = {
      elementsName: chosen.elements.name,
      magnitudesName: chosen.magnitudes.name,
      output: titledName(chosen.elements.name),
      plainCopy: PLAIN_COPY,
      // The service worker can make the titled file as it downloads.
      streamable: !pageReads && "serviceWorker" in navigator && navigator.serviceWorker.controller !== null,
    };
    worker = {}; // taken: no second run starts while this one gets going
    showControls();
    await clearResult();
    await fileFreed();
    $("progress-text").textContent = "Starting…";
    let transfer = [];
    if (pageReads) {
      // The worker asks for the element file a slice at a time; the
      // magnitude file it needs whole.
      request.elements = { size: chosen.elements.size };
      try {
        request.magnitudes = await chosen.magnitudes.arrayBuffer();
        transfer = [request.magnitudes];
      } catch (error) {
        if (thisRun !== run) return;
        worker = null;
        finished({ status: 255, messages: [chosen.magnitudes.name + " not read"],
                   unread: chosen.magnitudes.name, errorName: error.name }, request);
        return;
      }
    } else {
      request.elements = chosen.elements;
      request.magnitudes = chosen.magnitudes;
    }
    if (thisRun !== run) return; // cancelled meanwhile
    startWorker(request, transfer);
  }

  // Cancel: the worker stops and deletes what it wrote, and only then does
  // the page say so.
  async function cancel() {
    run++;
    $("cancel").disabled = true;
    $("progress-text").textContent = "Cancelling…";
    await cancelWorker();
    const emptied = clearResult();
    $("progress-text").textContent = "Cancelling…"; // until the storage is empty too
    await emptied;
    $("progress-text").textContent = "";
    $("cancel").disabled = false;
    $("result").hidden = false;
    showOutcome("cancelled", "Cancelled: no titled file was kept.", null);
    showControls();
    $("run").focus();
  }

  if (typeof WebAssembly !== "object" || !WebAssembly.validate(SIMD_PROBE)) {
    $("missing").textContent = "This browser cannot run nimbral: it lacks WebAssembly SIMD, " +
      "which every current browser has. Update the browser, or use the command-line tool.";
    $("missing").className = "failed";
    for (const id of ["elements", "magnitudes", "example"]) $(id).disabled = true;
    return;
  }
  for (const kind of KINDS) $(kind).addEventListener("change", () => choose(kind, $(kind).files[0] || null));
  $("example").addEventListener("click", loadExample);
  $("run").addEventListener("click", start);
  $("cancel").addEventListener("click", cancel);
  $("swap").addEventListener("click", swap);
  watchDrops();
  // Served, the page keeps its own files in the browser for use without a
  // network (sw.js); opened from disk it needs none.
  if ("serviceWorker" in navigator && (location.protocol === "https:" || location.protocol === "http:")) {
    navigator.serviceWorker.register("sw.js").catch(() => {});
    navigator.serviceWorker.addEventListener("message", answerServiceWorker);
  }
  // What an earlier visit left in the browser's storage goes.
  storageEmptied = emptyStorage();
  showControls();
})();
