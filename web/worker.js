// The worker that runs the tool: the function below is the whole of its
// code, started by the page from a blob together with the WebAssembly
// module's loader (nimbral-web.js), so that it runs from a page opened
// from disk as well as from one served. The page starts one worker a run
// and ends it when the run is done or cancelled, so that nothing of a run
// outlives it but the titled file.
//
// The chosen files are read a slice at a time, never whole, through
// devices of the module's file system named as the files are, so that the
// tool's messages name them; where the browser lets only the page read
// them (WebKit opened from disk), the page hands their bytes over instead.
// The titled file goes to the browser's private storage for the page (the
// origin-private file system) through a synchronous access handle where
// the browser has one; elsewhere into memory, as a Blob.
"use strict";

function nimbralWorker(loadModule) {
  // The worker asks for nothing over the network. Without fetch, the
  // loader decodes the module from its own text at once, where it would
  // first try to fetch it from its data: URL, which the page's policy
  // refuses.
  self.fetch = undefined;
  const createNimbral = loadModule();
  const PROGRESS_STEP = 4 << 20;
  const SLICE_SIZE = 16 << 20;
  const GATHER_SIZE = 8 << 20;
  const RUN_DIRECTORY = "/run";
  // The page's folder in its private storage: the one titled file it
  // keeps, and nothing else.
  const STORAGE_FOLDER = "nimbral";
  // The error number of the module's file system for a failed read or write.
  const EIO = 29;

  // Whether the worker may read a chosen file itself: WebKit opened from
  // disk may let only the page read it (NotReadableError here).
  function readable(file) {
    if (!(file instanceof Blob)) return true;
    try {
      new FileReaderSync().readAsArrayBuffer(file.slice(0, 1));
      return true;
    } catch (error) {
      return error.name !== "NotReadableError";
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
  // through a synchronous access handle, or Blobs in memory. The decision
  // is made here, by trying, and told to the page as `keptIn`.
  async function openStore(name) {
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

  // Makes `path` a device of the module's file system that reads `source`
  // (a File, or the bytes the page read) a slice of SLICE_SIZE at a time,
  // calling `onRead` with the bytes read so far. Slices larger than the
  // tool's reads: each read of a file costs the browser a trip to where it
  // keeps the file. A read the browser refuses fails as a read error does;
  // `onRefused` hears why.
  function inputDevice(module, path, source, onRead, onRefused) {
    const FS = module.FS;
    const device = FS.makedev(64 + inputDevice.count++, 0);
    const size = source instanceof Blob ? source.size : source.byteLength;
    const whole = source instanceof Blob ? null : new Uint8Array(source);
    let slice = new Uint8Array(0);
    let sliceStart = 0;
    let done = 0;
    const sliceAt = (position) => {
      const end = Math.min(position + SLICE_SIZE, size);
      if (whole !== null) return whole.subarray(position, end);
      if (end <= position) return new Uint8Array(0);
      return new Uint8Array(new FileReaderSync().readAsArrayBuffer(source.slice(position, end)));
    };
    FS.registerDevice(device, {
      read: (stream, buffer, offset, length, position) => {
        if (position < sliceStart || position >= sliceStart + slice.length) {
          try {
            slice = sliceAt(position);
          } catch (error) {
            onRefused(error);
            throw new FS.ErrnoError(EIO);
          }
          sliceStart = position;
        }
        const bytes = slice.subarray(position - sliceStart, position - sliceStart + length);
        buffer.set(bytes, offset);
        done += bytes.length;
        onRead(done);
        return bytes.length;
      },
      llseek: (stream, offset, whence) => {
        const position = whence === 0 ? offset : whence === 1 ? stream.position + offset : size + offset;
        stream.position = position;
        return position;
      },
    });
    FS.mkdev(path, device);
  }
  inputDevice.count = 0;

  // Makes `path` a device that hands what is written to it to `sink`. A
  // write the store refuses (it is full) fails as a write to a full disk
  // does, so that the tool says so; `onRefused` hears why.
  function outputDevice(module, path, sink, onRefused) {
    const FS = module.FS;
    const device = FS.makedev(63, 0);
    FS.registerDevice(device, {
      write: (stream, buffer, offset, length) => {
        try {
          return sink.write(buffer.subarray(offset, offset + length));
        } catch (error) {
          onRefused(error);
          throw new FS.ErrnoError(EIO);
        }
      },
    });
    FS.mkdev(path, device);
  }

  // The name a chosen file has in the run directory; a magnitude file
  // named as the element file or the output gets a directory of its own.
  function namesOf(request) {
    const names = { elements: request.elementsName, output: request.output };
    const name = request.magnitudesName;
    names.magnitudes = name === names.elements || name === names.output ? "magnitudes/" + name : name;
    return names;
  }

  // The page's plain copy of the element file, for the benchmark to measure
  // the browser's own floor: the same reads, writes and store as a run, and
  // no tool.
  async function copy(source, total, sink, onRead) {
    for (let position = 0; position < total; position += SLICE_SIZE) {
      const end = Math.min(position + SLICE_SIZE, total);
      sink.write(source instanceof Blob
        ? new Uint8Array(new FileReaderSync().readAsArrayBuffer(source.slice(position, end)))
        : new Uint8Array(source, position, end - position));
      onRead(end);
    }
  }

  async function title(request) {
    if (!readable(request.elements) || !readable(request.magnitudes)) {
      postMessage({ type: "unreadable" });
      return;
    }
    const names = namesOf(request);
    const total = request.elements instanceof Blob ? request.elements.size : request.elements.byteLength;
    let reported = -1;
    const progress = (done) => {
      if (done - reported >= PROGRESS_STEP || done === total) {
        reported = done;
        postMessage({ type: "progress", done: done, total: total });
      }
    };
    const store = await openStore(request.output);
    postMessage({ type: "started", keptIn: store.keptIn, total: total });
    const sink = gathering(store);
    if (request.plainCopy) {
      await copy(request.elements, total, sink, progress);
      postMessage({ type: "done", status: 0, messages: [], file: await sink.finish(),
                    name: request.output, size: sink.size(), counts: null, keptIn: store.keptIn });
      return;
    }
    const messages = [];
    let exitStatus = null;
    let counts = null;
    const module = await createNimbral({
      noInitialRun: true,
      print: (line) => messages.push(line),
      printErr: (line) => messages.push(line),
      onExit: (status) => { exitStatus = status; },
      onMergeCounts: (elementSets, titled) => { counts = { elementSets: elementSets, titled: titled }; },
    });
    const FS = module.FS;
    FS.mkdir(RUN_DIRECTORY);
    FS.mkdir(RUN_DIRECTORY + "/magnitudes");
    FS.chdir(RUN_DIRECTORY);
    let unreadable = false;
    const readRefused = (error) => { unreadable = unreadable || error.name === "NotReadableError"; };
    inputDevice(module, names.elements, request.elements, progress, readRefused);
    inputDevice(module, names.magnitudes, request.magnitudes, () => {}, readRefused);
    let refused = null;
    outputDevice(module, names.output, sink, (error) => { refused = refused || error; });
    const returned = module.callMain([names.elements, names.output, names.magnitudes]);
    // A status as a process ends with it: -1 is 255.
    const status = (exitStatus !== null ? exitStatus : returned) & 255;
    if (status !== 0) {
      await store.discard();
      if (unreadable) {
        postMessage({ type: "unreadable" });
        return;
      }
      postMessage({ type: "done", status: status, messages: messages,
                    refused: refused !== null ? String(refused.message || refused) : null });
      return;
    }
    const file = await sink.finish();
    postMessage({ type: "done", status: status, messages: messages, file: file, name: request.output,
                  size: sink.size(), counts: counts, keptIn: store.keptIn });
  }

  self.onmessage = (event) => {
    title(event.data).catch((error) =>
      postMessage({ type: "done", status: null, messages: [], error: String(error.message || error) }));
  };
}
