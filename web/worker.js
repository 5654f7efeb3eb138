// The worker that titles the chosen file: the function below is the whole
// of its code, started by the page from a blob together with the merge
// (nimbral-web.js, the npm package's run on its WebAssembly module), so
// that it runs from a page opened from disk as well as from one served.
// The page starts one worker a run and ends it when the run is done or
// cancelled, so that nothing of a run outlives it but the titled file.
//
// The element file is read a slice at a time, never whole, and each slice
// fed to the run; where the browser lets only the page read the files
// (WebKit opened from disk), the worker asks the page for each slice, and
// the page hands the magnitude file over whole.
//
// The titled file goes to the browser's private storage for the page (the
// origin-private file system) through a synchronous access handle where
// the browser has one. Where it has none and the page is served, the file
// is not kept at all: the page's service worker (sw.js) makes it again as
// it is downloaded, and this run only counts. Elsewhere it goes into
// memory, as a Blob. The worker finds out which by trying, and tells the
// page (keptIn).
//
// Cancel asks the worker to stop: between two slices it deletes what it
// wrote and answers, and only then does the page end it. A worker ended in
// the middle of a write may still hold the file, and Chromium's went on
// writing it.
"use strict";

function nimbralWorker(loadMerge) {
  const nimbral = loadMerge();
  const PROGRESS_STEP = 4 << 20;
  // Slices larger than the run's block: each read of a file costs the
  // browser a trip to where it keeps the file. Where the titled file is not
  // in storage, the slices read are most of what the page's memory holds
  // beyond it until the browser collects them, so they are smaller there.
  const SLICE_SIZES = { storage: 16 << 20, memory: 4 << 20, stream: 4 << 20 };
  let sliceSize = SLICE_SIZES.memory; // set once the store is open
  const GATHER_SIZE = 8 << 20;
  // The page's folder in its private storage: the one titled file it
  // keeps, and nothing else.
  const STORAGE_FOLDER = "nimbral";
  // Set when the page cancels the run: the worker stops between slices,
  // deletes what it wrote, and says so before the page lets it go.
  let cancelled = false;

  // Lets a message from the page in between two slices.
  function pause() {
    return new Promise((resume) => setTimeout(resume, 0));
  }

  // Why the worker cannot read a chosen file, or null if it can: WebKit
  // opened from disk may let only the page read it (NotReadableError), and
  // a file deleted after it was chosen may look empty until it is read
  // (NotFoundError in Chromium).
  function unreadable(file) {
    if (!(file instanceof Blob)) return null;
    try {
      new FileReaderSync().readAsArrayBuffer(file.slice(0, 1));
      return null;
    } catch (error) {
      return error.name || "Error";
    }
  }

  // The storage folder, emptied of what an earlier run or visit left; null
  // where the browser gives the page no private storage or no synchronous
  // access to it (a page opened from disk in Chromium, WebKitGTK).
  async function storageFolder() {
    try {
      const root = await navigator.storage.getDirectory();
      await root.removeEntry(STORAGE_FOLDER, { recursive: true }).catch(() => {});
      return await root.getDirectoryHandle(STORAGE_FOLDER, { create: true });
    } catch (error) {
      return null;
    }
  }

  // Where the titled file goes: a file in the storage folder, written
  // through a synchronous access handle; nowhere, where the page's service
  // worker can make it as it downloads (`streamable`); or Blobs in memory.
  // The decision is made here, by trying, and told to the page as `keptIn`.
  async function openStore(name, streamable) {
    const folder = await storageFolder();
    if (folder !== null) {
      try {
        const handle = await folder.getFileHandle(name, { create: true });
        const access = await handle.createSyncAccessHandle();
        let at = 0;
        return {
          keptIn: "storage",
          // A store that takes less than all (it throws when full) must
          // not leave a titled file that looks whole.
          write: (bytes) => {
            const written = access.write(bytes, { at: at });
            if (written !== bytes.length) throw new Error("the browser's storage is full");
            at += written;
          },
          finish: async () => {
            access.flush();
            access.close();
            return handle.getFile();
          },
          discard: async () => {
            access.close();
            await folder.removeEntry(name);
          },
        };
      } catch (error) {
        // No synchronous access here: memory, as below.
      }
    }
    if (streamable) {
      return {
        keptIn: "stream",
        write: () => {},
        finish: async () => null,
        discard: async () => {},
      };
    }
    // Each part is a Blob of its own, which the browser keeps outside this
    // worker's memory: the titled file is held once.
    let parts = [];
    return {
      keptIn: "memory",
      write: (bytes) => parts.push(new Blob([bytes])),
      finish: async () => new Blob(parts, { type: "application/octet-stream" }),
      discard: async () => { parts = []; },
    };
  }

  // The titled file as the tool writes it, gathered into pieces of
  // GATHER_SIZE first: each write to the store costs a trip to where the
  // browser keeps it.
  function gathering(store) {
    const gathered = new Uint8Array(GATHER_SIZE);
    let filled = 0;
    let size = 0;
    const flush = () => {
      if (filled > 0) store.write(gathered.subarray(0, filled));
      filled = 0;
    };
    return {
      // The tool writes its output in order, so the position is not needed.
      write: (bytes) => {
        if (filled + bytes.length > GATHER_SIZE) flush();
        if (bytes.length >= GATHER_SIZE) store.write(bytes);
        else {
          gathered.set(bytes, filled);
          filled += bytes.length;
        }
        size += bytes.length;
        return bytes.length;
      },
      finish: () => {
        flush();
        return store.finish();
      },
      size: () => size,
    };
  }

  // The answer to the slice asked of the page, while one is awaited.
  let sliceArrived = null;

  // The slice from `start` to `end` of the element file the page reads.
  function sliceFromPage(start, end) {
    return new Promise((arrived, failed) => {
      sliceArrived = (message) => {
        sliceArrived = null;
        if (message.bytes) arrived(new Uint8Array(message.bytes));
        else failed(Object.assign(new Error(message.errorName), { name: message.errorName }));
      };
      postMessage({ type: "read", start: start, end: end });
    });
  }

  // The bytes of `source` from `start` to `end`: a File read here, the
  // bytes the page read, or { size } for a file the page reads slice by
  // slice.
  async function bytesOf(source, start, end) {
    if (source instanceof ArrayBuffer) return new Uint8Array(source, start, end - start);
    if (!(source instanceof Blob)) return sliceFromPage(start, end);
    return new Uint8Array(new FileReaderSync().readAsArrayBuffer(source.slice(start, end)));
  }

  function sizeOf(source) {
    return source instanceof ArrayBuffer ? source.byteLength : source.size;
  }

  // The page's plain copy of the element file, for the benchmark to measure
  // the browser's own floor: the same reads, writes and store as a run, and
  // no tool.
  async function copy(source, total, sink, onRead) {
    for (let position = 0; position < total && !cancelled; position += sliceSize) {
      const end = Math.min(position + sliceSize, total);
      sink.write(await bytesOf(source, position, end));
      onRead(end);
      await pause();
    }
  }

  // Titles the element file `source` into `sink` from the magnitude file's
  // bytes, a slice at a time, calling `onRead` with the bytes read so far.
  // Returns the counts, or what failed: a read the browser refused, or a
  // write the store refused (it is full); or that the page cancelled.
  async function titleSlices(source, total, magnitudes, sink, onRead) {
    // The output goes to the sink straight from the module's memory, each
    // piece copied there before the run goes on: no array a piece for the
    // browser to collect. What the store refuses ends the run's output.
    let refused = null;
    const run = nimbral.startRun(magnitudes, true, {
      write: (pieces) => {
        try {
          for (const piece of pieces) sink.write(piece);
          return true;
        } catch (error) {
          refused = error;
          return false;
        }
      },
    });
    try {
      for (let position = 0; position < total && refused === null; position += sliceSize) {
        await pause();
        if (cancelled) return { cancelled: true };
        const end = Math.min(position + sliceSize, total);
        let slice;
        try {
          slice = await bytesOf(source, position, end);
        } catch (error) {
          return { unread: error };
        }
        run.feed(slice);
        onRead(end);
      }
      const result = run.end();
      if (refused !== null) return { refused: refused };
      return { counts: { elementSets: result.sets, titled: result.titled }, titles: result.titles };
    } catch (error) {
      return { refused: error };
    } finally {
      run.free();
    }
  }

  // How much of the magnitude file is looked at for element sets, when the
  // element file had none: enough for a few, if the files were swapped.
  const SWAP_LOOK = 64 << 10;

  // Whether the start of the magnitude file holds element sets, as the
  // tool's own element-line check finds them.
  function holdsElementSets(magnitudes) {
    const run = nimbral.startRun(new Uint8Array(0), true);
    try {
      run.feed(magnitudes.subarray(0, SWAP_LOOK));
      return run.end().sets > 0;
    } finally {
      run.free();
    }
  }

  async function title(request) {
    for (const [file, name] of [[request.elements, request.elementsName],
                                [request.magnitudes, request.magnitudesName]]) {
      const why = unreadable(file);
      if (why === "NotReadableError") {
        postMessage({ type: "unreadable" });
        return;
      }
      if (why !== null) {
        postMessage({ type: "done", status: 255, messages: [name + " not read"], unread: name,
                      errorName: why });
        return;
      }
    }
    const total = sizeOf(request.elements);
    let reported = -1;
    const progress = (done) => {
      if (done - reported >= PROGRESS_STEP || done === total) {
        reported = done;
        postMessage({ type: "progress", done: done, total: total });
      }
    };
    const store = await openStore(request.output, request.streamable);
    sliceSize = SLICE_SIZES[store.keptIn];
    postMessage({ type: "started", keptIn: store.keptIn, total: total });
    const sink = gathering(store);
    if (request.plainCopy) {
      await copy(request.elements, total, sink, progress);
      if (cancelled) {
        await store.discard();
        postMessage({ type: "cancelled" });
        return;
      }
      postMessage({ type: "done", status: 0, messages: [], file: await sink.finish(),
                    name: request.output, size: sink.size(), counts: null, keptIn: store.keptIn });
      return;
    }
    let outcome;
    let magnitudes;
    try {
      magnitudes = await bytesOf(request.magnitudes, 0, sizeOf(request.magnitudes));
      outcome = await titleSlices(request.elements, total, magnitudes, sink, progress);
    } catch (error) {
      outcome = { unread: error, name: request.magnitudesName };
    }
    if (outcome.counts === undefined) {
      await store.discard();
      if (outcome.cancelled) {
        postMessage({ type: "cancelled" });
        return;
      }
      if (outcome.unread && outcome.unread.name === "NotReadableError") {
        postMessage({ type: "unreadable" });
        return;
      }
      const unread = outcome.unread ? outcome.name || request.elementsName : null;
      postMessage({ type: "done", status: 255,
                    messages: [unread !== null ? unread + " not read" : request.output + " not written"],
                    unread: unread, errorName: outcome.unread ? outcome.unread.name : null,
                    refused: outcome.refused ? String(outcome.refused.message || outcome.refused) : null });
      return;
    }
    const file = await sink.finish();
    const swapped = outcome.counts.elementSets === 0 && holdsElementSets(magnitudes);
    postMessage({ type: "done", status: 0, messages: [], file: file, name: request.output,
                  size: sink.size(), counts: outcome.counts, titles: outcome.titles,
                  keptIn: store.keptIn, swapped: swapped });
  }

  self.onmessage = (event) => {
    if (event.data.type === "cancel") {
      cancelled = true;
      // A slice asked of the page is not waited for: the run stops anyway.
      if (sliceArrived !== null) sliceArrived({ bytes: new ArrayBuffer(0) });
      return;
    }
    if (event.data.type === "slice") {
      if (sliceArrived !== null) sliceArrived(event.data);
      return;
    }
    title(event.data).catch((error) =>
      postMessage({ type: "done", status: null, messages: [], error: String(error.message || error) }));
  };
}
