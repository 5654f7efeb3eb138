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
  // What the page can hold in memory, measured: the titled file alone
  // (no private storage), and the element file with it (WebKit opened
  // from disk, where the page reads the chosen file whole).
  const MEMORY_LIMIT = "about 1 GiB";
  const WHOLE_FILE_LIMIT = "about 512 MiB";
  // The page opened as index.html#plain-copy copies the element file as it
  // is, through the same browser calls as a run: the benchmark's floor.
  const PLAIN_COPY = location.hash === "#plain-copy";

  const chosen = { elements: null, magnitudes: null };
  let worker = null; // the run's worker; a placeholder while it gets going
  let run = 0; // counts runs started and cancelled, so a late step of one ends
  let result = null; // { url, file, keptIn }
  let readWhole = false; // the browser lets only the page read the files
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
      URL.revokeObjectURL(result.url);
      result = null;
    }
    $("result").hidden = true;
    for (const id of ["status", "summary", "warning", "where", "messages"]) $(id).textContent = "";
    $("status").className = "";
    $("status").removeAttribute("data-status");
    $("summary").removeAttribute("data-sets");
    $("summary").removeAttribute("data-titled");
    $("warning").hidden = true;
    $("messages-part").hidden = true;
    const link = $("download");
    link.hidden = true;
    link.removeAttribute("href");
    link.removeAttribute("download");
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
      "Both files are chosen: press the button to title the element file.";
    for (const kind of KINDS) {
      const file = chosen[kind];
      $(kind + "-chosen").textContent =
        file === null ? "" : "Chosen: " + file.name + " (" + sizeText(file.size) + ")";
    }
  }

  function choose(kind, file) {
    chosen[kind] = file;
    // The file input shows the file too, where the browser lets a page
    // set it (not for a file it chose itself).
    const input = $(kind);
    if (file !== null && (input.files.length !== 1 || input.files[0] !== file)) {
      try {
        const transfer = new DataTransfer();
        transfer.items.add(file);
        input.files = transfer.files;
      } catch (error) {
        input.value = "";
      }
    }
    readWhole = false;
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
    if (files.length === 1) {
      const file = files[0];
      const kind = kindByName(file.name) ||
        (chosen.elements === null ? "elements" : chosen.magnitudes === null ? "magnitudes" : null);
      if (kind !== null) choose(kind, file);
      else ask(file, chosen.magnitudes);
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
      overlay.textContent = running() ? "Wait for the run to end, or cancel it"
        : "Drop the element file and the magnitude file";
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
      const files = Array.from(event.dataTransfer.files).slice(0, 2);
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

  function keptInText(keptIn) {
    return keptIn === "storage"
      ? "The titled file is being written to this browser's private storage for this page."
      : "The titled file is being held in this page's memory, which takes titled files of up to " +
        MEMORY_LIMIT + " here.";
  }

  function received(message, request) {
    if (message.type === "unreadable") {
      // This browser lets only the page read the chosen files: read them
      // whole here and hand the bytes over.
      stopWorker();
      readWhole = true;
      start();
    } else if (message.type === "started") {
      $("progress-text").textContent = keptInText(message.keptIn);
    } else if (message.type === "progress") {
      const bar = $("progress");
      bar.max = Math.max(message.total, 1);
      bar.value = message.done;
      bar.hidden = false;
      $("progress-text").textContent =
        sizeText(message.done) + " of " + sizeText(message.total) + " titled.";
    } else if (message.type === "done") {
      finished(message, request);
    }
  }

  function showOutcome(text, status, className) {
    const element = $("status");
    element.textContent = text;
    element.className = className;
    if (status === null) element.removeAttribute("data-status");
    else element.dataset.status = String(status);
  }

  function showSummary(counts) {
    const summary = $("summary");
    summary.dataset.sets = String(counts.elementSets);
    summary.dataset.titled = String(counts.titled);
    const sets = counts.elementSets;
    const titled = counts.titled;
    summary.textContent = sets === 0 ? "Found no element sets." :
      "Found " + countText(sets, "element set", "element sets") + "; " +
      (sets === 1 ? (titled === 1 ? "it was" : "it was not") :
        titled === 0 ? "none of them was" :
        titled === sets ? "all of them were" :
        titled === 1 ? "one of them was" : titled.toLocaleString("en") + " of them were") +
      " given a title from the magnitude file.";
    const warning = $("warning");
    if (counts.elementSets === 0) {
      warning.textContent = "This does not look like an element file: nimbral found no element " +
        "set in it, so the titled file is the same as the file you chose.";
      warning.hidden = false;
    } else if (counts.titled === 0) {
      warning.textContent = "No catalogue number in the element file has a record in the " +
        "magnitude file, so no title was given and the titled file is the same as the file you " +
        "chose. Are the two files the right way round?";
      warning.hidden = false;
    }
  }

  function finished(message, request) {
    stopWorker();
    $("result").hidden = false;
    const said = message.messages || [];
    $("messages").textContent = said.map((line) => line + "\n").join("");
    $("messages-part").hidden = said.length === 0;
    if (message.status === 0) {
      showOutcome("Done: the titled file is ready.", 0, "done");
      if (message.counts) showSummary(message.counts);
      const url = URL.createObjectURL(message.file);
      result = { url: url, keptIn: message.keptIn };
      const link = $("download");
      link.href = url;
      link.download = message.name;
      link.textContent = "Download " + message.name + " (" + sizeText(message.size) + ")";
      link.hidden = false;
      $("where").textContent = message.keptIn === "storage"
        ? "Until you download it, the titled file (" + sizeText(message.size) + ") is kept in " +
          "this browser's private storage for this page; it is deleted when you choose another " +
          "file, start another run, or open this page again."
        : "Until you download it, the titled file (" + sizeText(message.size) + ") is held in " +
          "this page's memory, which takes titled files of up to " + MEMORY_LIMIT + " here; it " +
          "is released when you choose another file, start another run, or close the page.";
      $("progress").value = $("progress").max;
    } else if (message.status === null) {
      showOutcome("nimbral could not run in this browser: " + message.error, null, "failed");
    } else {
      showOutcome("The run failed" + (said.length > 0 ? ", as nimbral says below" : "") +
        "; no titled file was made.", message.status, "failed");
      if (message.refused) {
        $("where").textContent = "The browser would not take all of the titled file (" +
          message.refused + ").";
      }
    }
    $("progress-text").textContent = "";
    showControls();
    $("result").scrollIntoView({ block: "start" });
    $("result").focus({ preventScroll: true });
  }

  async function start() {
    if (running() || chosen.elements === null || chosen.magnitudes === null) return;
    const thisRun = ++run;
    const request = {
      elementsName: chosen.elements.name,
      magnitudesName: chosen.magnitudes.name,
      output: titledName(chosen.elements.name),
      plainCopy: PLAIN_COPY,
    };
    worker = {}; // taken: no second run starts while this one gets going
    showControls();
    await clearResult();
    $("progress-text").textContent = readWhole
      ? "This browser lets the page read a chosen file only whole: reading the element file " +
        "into memory, which takes files of up to " + WHOLE_FILE_LIMIT + " here."
      : "Starting…";
    let transfer = [];
    if (readWhole) {
      try {
        request.elements = await chosen.elements.arrayBuffer();
        request.magnitudes = await chosen.magnitudes.arrayBuffer();
        transfer = [request.elements, request.magnitudes];
      } catch (error) {
        if (thisRun !== run) return;
        finished({ status: null, messages: [], error: "the file could not be read (" + error.name + ")" });
        return;
      }
    } else {
      request.elements = chosen.elements;
      request.magnitudes = chosen.magnitudes;
    }
    if (thisRun !== run) return; // cancelled meanwhile
    startWorker(request, transfer);
  }

  async function cancel() {
    run++;
    $("missing").textContent = "Cancelling…";
    await cancelWorker();
    await clearResult();
    showOutcome("", null, "");
    showControls();
    $("missing").textContent = "Cancelled: nothing was kept. " + $("missing").textContent;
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
  watchDrops();
  // What an earlier visit left in the browser's storage goes.
  storageEmptied = emptyStorage();
  showControls();
})();
