// The worker that runs the tool: the function below is the whole of its
// code, started by the page from a blob together with the WebAssembly
// module's loader (nimbral-web.js), so that it runs from a page opened
// from disk as well as from one served.
//
// The chosen files are read a slice at a time, never whole, through
// devices of the module's file system named as the files are, so that the
// tool's messages name them. The titled file goes to the origin-private
// file system through a synchronous access handle where the browser allows
// it; elsewhere (a page opened from disk) into memory, as the parts of a
// Blob.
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

  // Where the titled file goes: a file of the origin-private file system,
  // written through a synchronous access handle, or parts in memory. What
  // the tool writes is gathered into pieces of GATHER_SIZE first: each
  // write to the browser's storage costs a trip to where it keeps files.
  async function openSink(name) {
    let store;
    try {
      const root = await navigator.storage.getDirectory();
      const handle = await root.getFileHandle(name, { create: true });
      const access = await handle.createSyncAccessHandle();
      access.truncate(0);
      let at = 0;
      store = {
        // A store that takes less than all (it throws when full) must not
        // leave a titled file that looks whole.
        write: (bytes) => {
          const written = access.write(bytes, { at: at });
          if (written !== bytes.length) throw new Error("the browser's storage took only part of the titled file");
          at += written;
        },
        finish: async () => {
          access.flush();
          access.close();
          return handle.getFile();
        },
        where: "The titled file was written to the browser's own storage for this page.",
      };
    } catch (error) {
      const parts = [];
      store = {
        write: (bytes) => parts.push(bytes.slice()),
        finish: async () => new Blob(parts),
        where: "The titled file was kept in memory (" + error.name +
          ": the browser's own storage is not open to this page).",
      };
    }
    const gathered = new Uint8Array(GATHER_SIZE);
    let filled = 0;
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
        return bytes.length;
      },
      finish: () => {
        flush();
        return store.finish();
      },
      where: store.where,
    };
  }

  // Makes `path` a device of the module's file system that reads `file`
  // a slice of SLICE_SIZE at a time, calling `onRead` with the bytes read
  // so far. Slices larger than the tool's reads: each read of a file costs
  // the browser a trip to where it keeps the file.
  function inputDevice(module, path, file, onRead) {
    const FS = module.FS;
    const device = FS.makedev(64 + inputDevice.count++, 0);
    let slice = new Uint8Array(0);
    let sliceStart = 0;
    let done = 0;
    FS.registerDevice(device, {
      read: (stream, buffer, offset, length, position) => {
        if (position < sliceStart || position >= sliceStart + slice.length) {
          sliceStart = position;
          const end = Math.min(position + SLICE_SIZE, file.size);
          slice = end > position
            ? new Uint8Array(new FileReaderSync().readAsArrayBuffer(file.slice(position, end)))
            : new Uint8Array(0);
        }
        const bytes = slice.subarray(position - sliceStart, position - sliceStart + length);
        buffer.set(bytes, offset);
        done += bytes.length;
        onRead(done);
        return bytes.length;
      },
      llseek: (stream, offset, whence) => {
        const position = whence === 0 ? offset : whence === 1 ? stream.position + offset : file.size + offset;
        stream.position = position;
        return position;
      },
    });
    FS.mkdev(path, device);
  }
  inputDevice.count = 0;

  // Makes `path` a device that hands what is written to it to `sink`.
  function outputDevice(module, path, sink) {
    const FS = module.FS;
    const device = FS.makedev(63, 0);
    FS.registerDevice(device, {
      write: (stream, buffer, offset, length) => sink.write(buffer.subarray(offset, offset + length)),
    });
    FS.mkdev(path, device);
  }

  // The name a chosen file has in the run directory; a magnitude file
  // named as the element file or the output gets a directory of its own.
  function namesOf(request) {
    const names = { elements: request.elements.name, output: request.output };
    if (request.magnitudes) {
      const name = request.magnitudes.name;
      names.magnitudes = name === names.elements || name === names.output ? "magnitudes/" + name : name;
    }
    return names;
  }

  async function title(request) {
    const messages = [];
    const names = namesOf(request);
    const total = request.elements.size;
    let reported = 0;
    const progress = (done) => {
      if (done - reported >= PROGRESS_STEP || done === total) {
        reported = done;
        postMessage({ type: "progress", done: done, total: total });
      }
    };
    const sink = await openSink(request.output);
    let exitStatus = null;
    const module = await createNimbral({
      noInitialRun: true,
      print: (line) => messages.push(line),
      printErr: (line) => messages.push(line),
      onExit: (status) => { exitStatus = status; },
    });
    const FS = module.FS;
    FS.mkdir(RUN_DIRECTORY);
    FS.mkdir(RUN_DIRECTORY + "/magnitudes");
    FS.chdir(RUN_DIRECTORY);
    inputDevice(module, names.elements, request.elements, progress);
    if (request.magnitudes) inputDevice(module, names.magnitudes, request.magnitudes, () => {});
    outputDevice(module, names.output, sink);
    const args = [names.elements, names.output];
    if (request.magnitudes) args.push(names.magnitudes);
    const returned = module.callMain(args);
    // A status as a process ends with it: -1 is 255.
    const status = (exitStatus !== null ? exitStatus : returned) & 255;
    const file = await sink.finish();
    postMessage({
      type: "done",
      status: status,
      messages: messages,
      file: status === 0 ? file : null,
      name: request.output,
      where: sink.where,
    });
  }

  self.onmessage = (event) => {
    title(event.data).catch((error) =>
      postMessage({ type: "done", status: null, messages: [], error: String(error) }));
  };
}
