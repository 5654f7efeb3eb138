// The merge in this JavaScript realm: the WebAssembly module instantiated
// once, on first use, and runs on it. Shared by Node.js and browsers; the
// build wraps it as a CommonJS module, an ES module and a plain script,
// each with the module's bytes (WASM_BASE64) beside it.

// A run's own block is 1 MiB: JavaScript hands it the element file in
// pieces of up to that, the copy into the module's memory the only one.
function nimbralCore(wasmBase64) {
  "use strict";

  let exports = null;
  let memory = null;
  let heap = null;
  // Each run under way, by its address: where its output is gathered and
  // put, and where its magnitude file is read from.
  const runs = new Map();

  // New arrays for output: under Node.js Buffers, which it need not fill
  // with zeros first.
  const allocate =
    typeof Buffer === "function"
      ? function (length) {
          return Buffer.allocUnsafeSlow(length);
        }
      : function (length) {
          return new Uint8Array(length);
        };

  // The module's memory as bytes; a new view once it has grown.
  function bytes() {
    if (heap.buffer !== memory.buffer) heap = new Uint8Array(memory.buffer);
    return heap;
  }

  // Takes `count` pieces of a run's output from the module: pairs of
  // 32-bit address and length.
  function takeOutput(run, pieces, count) {
    const taker = runs.get(run);
    if (taker === undefined) return 0;
    const words = new Uint32Array(memory.buffer, pieces, 2 * count);
    const all = bytes();
    if (taker.sink) {
      const views = [];
      for (let index = 0; index < count; index++)
        views.push(all.subarray(words[2 * index], words[2 * index] + words[2 * index + 1]));
      return taker.sink.write(views) ? 1 : 0;
    }
    let total = 0;
    for (let index = 0; index < count; index++) total += words[2 * index + 1];
    const chunk = taker.allocate(total);
    for (let index = 0, at = 0; index < count; index++) {
      const start = words[2 * index];
      const length = words[2 * index + 1];
      chunk.set(all.subarray(start, start + length), at);
      at += length;
    }
    taker.chunks.push(chunk);
    return 1;
  }

  // Reads up to `size` bytes of a run's magnitude file to `buffer` in the
  // module's memory: their count, 0 at its end, -1 for a read error.
  function readMagnitudes(run, buffer, size) {
    const taker = runs.get(run);
    if (taker === undefined) return -1;
    try {
      return taker.read(bytes().subarray(buffer, buffer + size));
    } catch (error) {
      return -1;
    }
  }

  function decodeBase64(text) {
    if (typeof Buffer === "function") return Buffer.from(text, "base64");
    const binary = atob(text);
    const decoded = new Uint8Array(binary.length);
    for (let index = 0; index < binary.length; index++) decoded[index] = binary.charCodeAt(index);
    return decoded;
  }

  // Compiled and instantiated on first use, at once: the module is small.
  function load() {
    if (exports !== null) return exports;
    const module = new WebAssembly.Module(decodeBase64(wasmBase64));
    const instance = new WebAssembly.Instance(module, {
      env: {
        nimbral_output: takeOutput,
        nimbral_read_magnitudes: readMagnitudes,
        emscripten_notify_memory_growth: function () {},
      },
    });
    exports = instance.exports;
    memory = exports.memory;
    heap = new Uint8Array(memory.buffer);
    if (exports._initialize) exports._initialize();
    return exports;
  }

  const encoder = typeof TextEncoder === "function" ? new TextEncoder() : null;

  // The bytes of an argument: a Uint8Array or any other view of bytes, an
  // ArrayBuffer, or a string as its UTF-8 bytes.
  function toBytes(value, name) {
    if (typeof value === "string") return encoder.encode(value);
    if (value instanceof Uint8Array) return value;
    if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    throw new TypeError(
      `nimbral: ${name} must be a Uint8Array, an ArrayBuffer or a string, not ${describe(value)}`
    );
  }

  function describe(value) {
    if (value === null) return "null";
    if (typeof value === "object") return (value.constructor && value.constructor.name) || "an object";
    return typeof value;
  }

  // The chunks of a run's output as one array of bytes.
  function join(chunks) {
    if (chunks.length === 1) return chunks[0];
    let total = 0;
    for (const chunk of chunks) total += chunk.length;
    const joined = allocate(total);
    let at = 0;
    for (const chunk of chunks) {
      joined.set(chunk, at);
      at += chunk.length;
    }
    return joined;
  }

  // Frees the module's memory of a run that its caller let go of unended.
  const abandoned =
    typeof FinalizationRegistry === "function"
      ? new FinalizationRegistry(function (address) {
          runs.delete(address);
          exports.nimbral_free(address);
        })
      : null;

  // The first titles a counting run placed, as { number, text } strings
  // (bytes as Latin-1 characters, the title's line end left off).
  function preview(module, address) {
    const titles = [];
    const text = (at, length) => String.fromCharCode.apply(null, bytes().subarray(at, at + length));
    for (let index = 0; index < module.nimbral_preview_count(address); index++) {
      const title = text(module.nimbral_preview_title(address, index),
                         module.nimbral_preview_length(address, index));
      titles.push({ number: text(module.nimbral_preview_number(address, index), 5),
                    text: title.replace(/\r?\n$/, "") });
    }
    return titles;
  }

  // A magnitude file in memory as a run reads it: its next bytes into the
  // array it is given, their count returned, 0 at its end.
  function readerOf(magnitudes) {
    let at = 0;
    return function (into) {
      const length = Math.min(into.length, magnitudes.length - at);
      into.set(magnitudes.subarray(at, at + length));
      at += length;
      return length;
    };
  }

  // Reserves the module's memory for a run, the same for every run: a
  // RangeError if there is none. The run is then started once, on a
  // magnitude reader (as readerOf gives; one that returns -1 or throws has
  // failed, which ends the file), counting the element sets found and
  // titled if `counting` (which costs the look at every line 1 that gets
  // no title). Its feed() takes the element file's next bytes and returns
  // the output they let go, as chunks (none, one or a few); end() returns
  // the rest with the counts and, counting, the first titles placed, and
  // frees the run, as free() does. The chunks are new arrays, or those
  // `output` gives for a length, if it is a function.
  //
  // Or `output` is a sink, { write(views) }: each piece of output is then
  // handed to it as a view of the module's memory, valid during the call
  // alone, without a copy; write returns whether it wrote them, and after
  // a false the run hands on nothing more. Then input() gives the view of
  // the module's memory where the next bytes of the element file go, and
  // added(length) takes that many of them in, without a copy either: a
  // caller that reads straight into it (at once: nothing may run in the
  // module meanwhile, which could move its memory) makes the run's only
  // copies those of the system's reads and writes.
  function reserveRun(output) {
    const module = load();
    const address = module.nimbral_allocate();
    if (address === 0) throw new RangeError("nimbral: no memory for a run");
    const chunks = [];
    const sink = typeof output === "object" && output !== null ? output : null;
    const taker = { chunks: chunks, allocate: typeof output === "function" ? output : allocate, sink: sink, read: null };
    runs.set(address, taker);
    let counting = false;
    let ended = false;
    let freed = false;
    const run = {
      start: function (read, count) {
        taker.read = read;
        counting = count;
        module.nimbral_start(address, counting ? 1 : 0);
        return run;
      },
      feed: function (piece) {
        if (ended) throw new Error("nimbral: the run has ended");
        for (let at = 0; at < piece.length; ) {
          const space = module.nimbral_space(address);
          const length = Math.min(module.nimbral_space_size(address), piece.length - at);
          bytes().set(piece.subarray(at, at + length), space);
          module.nimbral_added(address, length);
          at += length;
        }
        return chunks.splice(0);
      },
      input: function () {
        const space = module.nimbral_space(address);
        return bytes().subarray(space, space + module.nimbral_space_size(address));
      },
      added: function (length) {
        module.nimbral_added(address, length);
        return chunks.splice(0);
      },
      end: function () {
        if (ended) throw new Error("nimbral: the run has ended");
        ended = true;
        const whole = module.nimbral_end(address);
        if (!whole && !sink) {
          run.free();
          throw new Error("nimbral: the output could not be taken");
        }
        const result = {
          output: chunks.splice(0),
          sets: module.nimbral_sets(address),
          titled: module.nimbral_titled(address),
          titles: counting ? preview(module, address) : [],
        };
        run.free();
        return result;
      },
      // Idempotent: once freed, the address may be another run's.
      free: function () {
        ended = true;
        if (freed) return;
        freed = true;
        runs.delete(address);
        if (abandoned) abandoned.unregister(run);
        module.nimbral_free(address);
      },
    };
    if (abandoned) abandoned.register(run, address, run);
    return run;
  }

  // Starts a run on a magnitude file in memory (bytes).
  function startRun(magnitudes, counting, allocateOutput) {
    return reserveRun(allocateOutput).start(readerOf(magnitudes), counting);
  }

  // The bytes of each chunk of a stream: a string's UTF-8 bytes, where a
  // character cut between two chunks (a surrogate pair) is held back until
  // the next chunk makes it whole. `end` gives what is held at the end.
  function chunkBytes() {
    let held = "";
    return {
      of: function (chunk) {
        if (typeof chunk !== "string") {
          const bytes = toBytes(chunk, "a chunk");
          if (held === "") return bytes;
          // Half a character, then bytes: it was never whole.
          const half = encoder.encode(held);
          held = "";
          const joined = new Uint8Array(half.length + bytes.length);
          joined.set(half);
          joined.set(bytes, half.length);
          return joined;
        }
        let text = held + chunk;
        held = "";
        const last = text.charCodeAt(text.length - 1);
        if (last >= 0xd800 && last <= 0xdbff) {
          held = text.slice(-1);
          text = text.slice(0, -1);
        }
        return encoder.encode(text);
      },
      end: function () {
        const rest = encoder.encode(held);
        held = "";
        return rest;
      },
    };
  }

  // Titles an element file held in memory.
  function title(elements, magnitudes) {
    const elementBytes = toBytes(elements, "elements");
    const run = startRun(toBytes(magnitudes, "magnitudes"), true);
    let fed;
    try {
      fed = run.feed(elementBytes);
    } catch (error) {
      run.free();
      throw error;
    }
    const result = run.end();
    // A plain Uint8Array, where Node.js's Buffers are only made to fill it.
    const output = join(fed.concat(result.output));
    result.output = new Uint8Array(output.buffer, output.byteOffset, output.length);
    return result;
  }

  // A WHATWG TransformStream that titles the element file piped through
  // it, as the command does: nothing is counted. `Stream` is the class,
  // where the realm has none of its own (Node.js 16's is in stream/web).
  // The run is freed on every way out: ended, a chunk refused, cancelled.
  function titleWebStream(magnitudes, Stream) {
    // A copy: the run reads the magnitude file as it goes, and the caller
    // may change its bytes meanwhile.
    const magnitudeBytes = new Uint8Array(toBytes(magnitudes, "magnitudes"));
    const pieces = chunkBytes();
    let run = null;
    // Feeds the run, or frees it and passes the error on.
    function feedOrFree(controller, feed) {
      try {
        for (const output of feed()) controller.enqueue(output);
      } catch (error) {
        run.free();
        throw error;
      }
    }
    return new (Stream || TransformStream)({
      start: function () {
        run = startRun(magnitudeBytes, false);
      },
      transform: function (chunk, controller) {
        feedOrFree(controller, () => run.feed(pieces.of(chunk)));
      },
      flush: function (controller) {
        feedOrFree(controller, () => run.feed(pieces.end()).concat(run.end().output));
      },
      cancel: function () {
        run.free();
      },
    });
  }

  return {
    title: title,
    titleWebStream: titleWebStream,
    startRun: startRun,
    reserveRun: reserveRun,
    chunkBytes: chunkBytes,
    toBytes: toBytes,
  };
}
