// The page: two files chosen or dropped, a button that titles, and the
// tool's own messages, exit status and titled file shown as they come back
// from the worker, which runs the tool off the page's thread.
"use strict";

(function () {
  const $ = (id) => document.getElementById(id);
  const chosen = { elements: null, magnitudes: null };
  let worker = null;
  let downloadUrl = null;

  // A module of one function with one WebAssembly SIMD instruction: an
  // engine that cannot validate it cannot load the tool either.
  const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2,
    1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11]);

  // The name the titled file is offered under: "-titled" before the
  // extension of the element file's name.
  function titledName(name) {
    const dot = name.lastIndexOf(".");
    return dot > 0 ? name.slice(0, dot) + "-titled" + name.slice(dot) : name + "-titled";
  }

  function mebibytes(bytes) {
    return (bytes / 1048576).toFixed(bytes < 10485760 ? 1 : 0) + " MiB";
  }

  function choose(kind, file) {
    chosen[kind] = file;
    $("run").disabled = chosen.elements === null;
  }

  // A file input and the box around it, which also takes a dropped file.
  function takeFiles(kind) {
    const input = $(kind);
    const box = $(kind + "-drop");
    input.addEventListener("change", () => choose(kind, input.files[0] || null));
    box.addEventListener("dragover", (event) => {
      event.preventDefault();
      box.classList.add("over");
    });
    box.addEventListener("dragleave", () => box.classList.remove("over"));
    box.addEventListener("drop", (event) => {
      event.preventDefault();
      box.classList.remove("over");
      if (event.dataTransfer.files.length > 0) {
        input.files = event.dataTransfer.files;
        choose(kind, event.dataTransfer.files[0]);
      }
    });
  }

  // The worker, made from the page's own scripts: a page opened from disk
  // may not start one from a file, but may from a blob of its own.
  function startWorker() {
    const source = "(" + nimbralWorker.toString() + ")(" + nimbralModule.toString() + ");";
    const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
    const started = new Worker(url);
    URL.revokeObjectURL(url);
    started.onmessage = (event) => received(event.data);
    started.onerror = (event) => finished({ status: null, messages: [], error: event.message });
    return started;
  }

  function received(message) {
    if (message.type === "progress") {
      $("progress").max = Math.max(message.total, 1);
      $("progress").value = message.done;
      $("progress-text").textContent = mebibytes(message.done) + " of " + mebibytes(message.total);
    } else {
      finished(message);
    }
  }

  function finished(result) {
    $("messages").textContent = result.messages.map((line) => line + "\n").join("");
    const status = $("status");
    if (result.status === 0) {
      status.textContent = "Exit status 0: the element file was titled.";
      status.className = "";
      if (downloadUrl !== null) URL.revokeObjectURL(downloadUrl);
      downloadUrl = URL.createObjectURL(result.file);
      const link = $("download");
      link.href = downloadUrl;
      link.download = result.name;
      link.textContent = "Download " + result.name + " (" + mebibytes(result.file.size) + ")";
      link.hidden = false;
      $("progress").value = $("progress").max;
    } else if (result.status === null) {
      status.textContent = "The tool could not run here: " + result.error;
      status.className = "failed";
    } else {
      status.textContent = "Exit status " + result.status +
        ": the run failed, as the messages say; no titled file was made.";
      status.className = "failed";
    }
    if (result.where) $("where").textContent = result.where;
    $("run").disabled = false;
  }

  function start() {
    $("run").disabled = true;
    $("download").hidden = true;
    $("download").removeAttribute("href");
    $("messages").textContent = "";
    $("status").textContent = "Running…";
    $("status").className = "";
    $("progress").value = 0;
    $("progress-text").textContent = "";
    if (worker === null) worker = startWorker();
    worker.postMessage({
      elements: chosen.elements,
      magnitudes: chosen.magnitudes,
      output: titledName(chosen.elements.name),
    });
  }

  if (typeof WebAssembly !== "object" || !WebAssembly.validate(SIMD_PROBE)) {
    $("status").textContent = "This browser cannot run nimbral: it lacks WebAssembly SIMD, " +
      "which every current browser has. Update the browser, or use the command-line tool.";
    $("status").className = "failed";
    return;
  }
  takeFiles("elements");
  takeFiles("magnitudes");
  $("run").addEventListener("click", start);
  if (location.protocol === "file:") {
    $("where").textContent = "Opened from disk, the page keeps the titled file in memory: " +
      "files up to about 1 GiB. Served (python3 -m http.server is enough), it writes the file " +
      "to the browser's own storage and takes files of any size.";
  }
})();
