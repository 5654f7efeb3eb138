// The npm package's JavaScript API as a user installs it, against the C++
// tool: title, titleStream and titleFile give its bytes for a table of
// inputs; the errors; many runs in one process and in four threads.
//
//   NIMBRAL_PACKAGE=<installed package> NIMBRAL_TOOL=<the tool for Node.js> node --test npm_api_test.js
"use strict";

const assert = require("assert");
const childProcess = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const { Readable, Writable } = require("stream");
const { pipeline } = require("stream/promises");
const test = require("node:test");
const { Worker } = require("worker_threads");

const PACKAGE = process.env.NIMBRAL_PACKAGE;
const TOOL = process.env.NIMBRAL_TOOL;
const nimbral = require(PACKAGE);
const FIXTURES = path.join(__dirname, "fixtures");
const EXAMPLES = path.join(__dirname, "..", "examples");
const work = fs.mkdtempSync(path.join(os.tmpdir(), "nimbral-api-"));
test.after(() => fs.rmSync(work, { recursive: true, force: true }));

const read = (folder, name) => fs.readFileSync(path.join(folder, name));
const MAGNITUDES = read(FIXTURES, "catalogue.mag");
const CATALOGUE = read(FIXTURES, "catalogue-lf.tle");

// A file of `size` bytes or more cut from the catalogue's sets, with long
// lines, NUL bytes and CR LF among them, and a last line without an end.
function awkwardArchive(size) {
  const pieces = [];
  let length = 0;
  for (let round = 0; length < size; round++) {
    const piece = round % 3 === 1 ? read(FIXTURES, "catalogue-crlf.tle") : CATALOGUE;
    pieces.push(piece, Buffer.from("x".repeat(100 + (round % 300)) + "\n"), Buffer.from("NUL\0BYTE\n"));
    length += piece.length + 110 + (round % 300);
  }
  return Buffer.concat(pieces).subarray(0, size);
}

// Inputs and magnitude files, each titled by the tool to give the bytes
// expected.
const CASES = [
  ["the catalogue", CATALOGUE, MAGNITUDES],
  ["the catalogue with CR LF", read(FIXTURES, "catalogue-crlf.tle"), MAGNITUDES],
  ["the example", read(EXAMPLES, "sample.tle"), read(EXAMPLES, "sample.mag")],
  ["an empty element file", Buffer.alloc(0), MAGNITUDES],
  ["an empty magnitude file", CATALOGUE, Buffer.alloc(0)],
  ["an archive of blocks", awkwardArchive(3 << 20), MAGNITUDES],
  ["an archive ending mid-line", awkwardArchive((1 << 20) + 77), MAGNITUDES],
].map(([name, elements, magnitudes], index) => {
  const elementFile = path.join(work, `case${index}.tle`);
  const magnitudeFile = path.join(work, `case${index}.mag`);
  const expectedFile = path.join(work, `case${index}.expected.tle`);
  fs.writeFileSync(elementFile, elements);
  fs.writeFileSync(magnitudeFile, magnitudes);
  childProcess.execFileSync(process.execPath, [TOOL, elementFile, expectedFile, magnitudeFile]);
  return { name, elements, magnitudes, elementFile, magnitudeFile, expected: fs.readFileSync(expectedFile) };
});

// Whether two outputs are the same bytes; where they first differ if not.
function assertSameBytes(actual, expected, what) {
  const a = Buffer.from(actual.buffer, actual.byteOffset, actual.length);
  if (a.equals(expected)) return;
  let at = 0;
  while (at < a.length && at < expected.length && a[at] === expected[at]) at++;
  assert.fail(`${what}: ${a.length} bytes where ${expected.length} were expected, differing from byte ${at}`);
}

// Chunks of random sizes, one byte to a little over a megabyte.
function* randomChunks(bytes, seed) {
  let state = seed;
  const next = () => (state = (state * 1103515245 + 12345) % 2147483648);
  for (let at = 0; at < bytes.length; ) {
    const size = next() % 10 === 0 ? 1 + (next() % 1200000) : 1 + (next() % 5000);
    yield bytes.subarray(at, at + size);
    at += size;
  }
}

test("title gives the tool's bytes, from bytes, ArrayBuffers and strings", () => {
  for (const c of CASES) {
    const result = nimbral.title(c.elements, c.magnitudes);
    assert.ok(result.output instanceof Uint8Array, c.name);
    assertSameBytes(result.output, c.expected, c.name);
    const copy = new Uint8Array(c.elements).buffer;
    assertSameBytes(nimbral.title(copy, c.magnitudes.toString("latin1")).output,
                    nimbral.title(c.elements, Buffer.from(c.magnitudes.toString("latin1"), "utf8")).output,
                    c.name + " (a string is its UTF-8 bytes)");
  }
  const catalogue = nimbral.title(CATALOGUE.toString("utf8"), MAGNITUDES.toString("utf8"));
  assert.deepStrictEqual([catalogue.sets, catalogue.titled], [37, 21]);
  // The first three titles placed, each just before its line 1 in the
  // output, in the file's order.
  const text = Buffer.from(catalogue.output).toString("latin1");
  assert.strictEqual(catalogue.titles.length, 3);
  let after = 0;
  for (const { number, text: title } of catalogue.titles) {
    const at = text.indexOf(title + "\n1 " + number, after);
    assert.ok(at >= after, title + " before the line 1 of " + number);
    after = at + 1;
  }
  assert.deepStrictEqual(nimbral.title("", MAGNITUDES),
                         { output: new Uint8Array(0), sets: 0, titled: 0, titles: [] });
});

test("titleStream gives the tool's bytes in chunks of any size", async () => {
  for (const [index, c] of CASES.entries()) {
    const chunks = [];
    const stream = nimbral.titleStream(c.magnitudes);
    await pipeline(Readable.from(randomChunks(c.elements, index + 1)), stream,
                   new Writable({ write(chunk, encoding, done) { chunks.push(chunk); done(); } }));
    assertSameBytes(Buffer.concat(chunks), c.expected, c.name);
  }
});

test("files piped through titleStream give the tool's bytes", async () => {
  const c = CASES[5];
  const output = path.join(work, "piped.tle");
  await pipeline(fs.createReadStream(c.elementFile, { highWaterMark: 1000 }),
                 nimbral.titleStream(fs.readFileSync(c.magnitudeFile)), fs.createWriteStream(output));
  assertSameBytes(fs.readFileSync(output), c.expected, c.name);
});

test("a stream's magnitude file is its own once the stream is made", async () => {
  const c = CASES[0];
  // Lines that sort below every number are passed over: the records come
  // after the run's first reads.
  const magnitudes = Buffer.concat([Buffer.from("# not yet a record\n".repeat(8000)), c.magnitudes]);
  const node = nimbral.titleStream(magnitudes);
  const web = nimbral.titleWebStream(magnitudes);
  magnitudes.fill(0x20);
  const chunks = [];
  await pipeline(Readable.from([c.elements]), node,
                 new Writable({ write(chunk, encoding, done) { chunks.push(chunk); done(); } }));
  assertSameBytes(Buffer.concat(chunks), c.expected, "titleStream");
  const readable = new ReadableStream({
    start(controller) {
      controller.enqueue(new Uint8Array(c.elements));
      controller.close();
    },
  });
  const webChunks = [];
  for await (const chunk of readable.pipeThrough(web)) webChunks.push(chunk);
  assertSameBytes(Buffer.concat(webChunks), c.expected, "titleWebStream");
});

test("titleWebStream gives the tool's bytes", async () => {
  const c = CASES[5];
  const readable = new ReadableStream({
    start(controller) {
      for (const chunk of randomChunks(c.elements, 9)) controller.enqueue(new Uint8Array(chunk));
      controller.close();
    },
  });
  const chunks = [];
  for await (const chunk of readable.pipeThrough(nimbral.titleWebStream(c.magnitudes))) chunks.push(chunk);
  assertSameBytes(Buffer.concat(chunks), c.expected, c.name);
});

test("titleFile and titleFileSync give the tool's bytes", async () => {
  for (const [index, c] of CASES.entries()) {
    const output = path.join(work, `file${index}.tle`);
    await nimbral.titleFile(c.elementFile, output, c.magnitudeFile);
    assertSameBytes(fs.readFileSync(output), c.expected, c.name);
    fs.writeFileSync(output, "an old and longer file than the new one".repeat(100));
    const done = nimbral.titleFileSync(c.elementFile, output, c.magnitudeFile);
    assert.deepStrictEqual([done.status, done.messages], [0, []], c.name);
    assertSameBytes(fs.readFileSync(output), c.expected, c.name + " (sync)");
  }
});

test("overlapping titleFile calls do not mix", async () => {
  const calls = CASES.map((c, index) =>
    nimbral.titleFile(c.elementFile, path.join(work, `overlap${index}.tle`), c.magnitudeFile));
  await Promise.all(calls);
  CASES.forEach((c, index) =>
    assertSameBytes(fs.readFileSync(path.join(work, `overlap${index}.tle`)), c.expected, c.name));
});

test("titleFile refuses and fails as the command does", async () => {
  const c = CASES[0];
  const out = path.join(work, "refused.tle");
  fs.writeFileSync(out, "kept");
  const failures = [
    [["missing.tle", out, c.magnitudeFile], "missing.tle not opened", "NIMBRAL_NOT_OPENED"],
    [[work, out, c.magnitudeFile], `${work} not opened`, "NIMBRAL_NOT_OPENED"],
    [[c.elementFile, out, "stars.mag"], "stars.mag not opened", "NIMBRAL_NOT_OPENED"],
    [[c.elementFile, path.join(work, "no", "such.tle"), c.magnitudeFile],
     `${path.join(work, "no", "such.tle")} not opened`, "NIMBRAL_NOT_OPENED"],
    [[c.elementFile, c.elementFile, c.magnitudeFile],
     `${c.elementFile} not opened: it is also an input file`, "NIMBRAL_OUTPUT_IS_INPUT"],
    [[c.elementFile, c.magnitudeFile, c.magnitudeFile],
     `${c.magnitudeFile} not opened: it is also an input file`, "NIMBRAL_OUTPUT_IS_INPUT"],
  ];
  if (fs.existsSync("/dev/full"))
    failures.push([[c.elementFile, "/dev/full", c.magnitudeFile], "/dev/full not written", "NIMBRAL_NOT_WRITTEN"]);
  for (const [args, message, code] of failures) {
    await assert.rejects(nimbral.titleFile(...args), (error) => {
      assert.ok(error instanceof nimbral.TitleFileError);
      assert.deepStrictEqual([error.message, error.messages, error.code, error.status], [message, [message], code, 255]);
      return true;
    });
    assert.deepStrictEqual(nimbral.titleFileSync(...args), { status: 255, messages: [message] });
  }
  assert.strictEqual(fs.readFileSync(out, "utf8"), "kept");
  assert.strictEqual(fs.readFileSync(c.elementFile).length, c.elements.length);
  assert.ok(fs.readFileSync(c.magnitudeFile).equals(c.magnitudes));
});

test("a wrong argument is a TypeError naming it", async () => {
  assert.throws(() => nimbral.title(42, ""), { name: "TypeError", message: /elements/ });
  assert.throws(() => nimbral.title("", null), { name: "TypeError", message: /magnitudes/ });
  assert.throws(() => nimbral.titleStream({}), { name: "TypeError", message: /magnitudes/ });
  await assert.rejects(nimbral.titleFile(7, "out.tle"), { name: "TypeError", message: /input/ });
  assert.throws(() => nimbral.titleFileSync("in.tle", undefined), { name: "TypeError", message: /output/ });
  const webStream = nimbral.titleWebStream("");
  const reading = webStream.readable.getReader().read();
  await assert.rejects(webStream.writable.getWriter().write(42), { name: "TypeError", message: /chunk/ });
  await assert.rejects(reading, { name: "TypeError" });
});

test("a stream destroyed after its end leaves the run now at its place alone", async () => {
  const c = CASES[0];
  // A stream is destroyed on its own once it has ended: a run started on
  // its end may take the place its run left.
  const first = nimbral.titleStream(c.magnitudes);
  let second;
  first.on("end", () => (second = nimbral.titleStream(c.magnitudes)));
  first.end(c.elements);
  first.resume();
  await new Promise((resolve) => first.on("close", resolve));
  const chunks = [];
  await pipeline(Readable.from([c.elements]), second,
                 new Writable({ write(chunk, encoding, done) { chunks.push(chunk); done(); } }));
  assertSameBytes(Buffer.concat(chunks), c.expected, c.name);
});

test("a thousand runs keep the process's memory flat", () => {
  const c = CASES[0];
  for (let call = 0; call < 10; call++) nimbral.title(c.elements, c.magnitudes);
  const before = process.memoryUsage().rss;
  for (let call = 0; call < 1000; call++) nimbral.title(c.elements, c.magnitudes);
  // Streams dropped unended are freed when collected; ended ones at once.
  for (let call = 0; call < 100; call++) nimbral.titleStream(c.magnitudes).destroy();
  const grown = process.memoryUsage().rss - before;
  assert.ok(grown < 16 << 20, `memory grew by ${grown} bytes`);
});

test("four threads title at once, each the tool's bytes", async () => {
  const c = CASES[5];
  const threads = [0, 1, 2, 3].map((index) => new Promise((resolve, reject) => {
    const worker = new Worker(`
      const { parentPort, workerData } = require("worker_threads");
      const nimbral = require(workerData.package);
      const outputs = [];
      for (let round = 0; round < 3; round++)
        outputs.push(nimbral.title(workerData.elements, workerData.magnitudes).output);
      parentPort.postMessage(outputs);`,
      { eval: true, workerData: { package: PACKAGE, elements: c.elements, magnitudes: c.magnitudes } });
    worker.on("message", resolve);
    worker.on("error", reject);
  }));
  for (const outputs of await Promise.all(threads))
    for (const output of outputs) assertSameBytes(output, c.expected, c.name);
});

test("a character cut between two string chunks comes out whole in both streams", async () => {
  const text = "SATELLITE \u{1F6F0} \u00e9\n" + CATALOGUE.toString("latin1");
  const expected = Buffer.from(nimbral.title(text, MAGNITUDES).output);
  // Every cut in the first line, the pair of UTF-16 units of U+1F6F0 among them.
  for (let cut = 1; cut < 16; cut++) {
    const chunks = [text.slice(0, cut), text.slice(cut)];
    const node = [];
    await pipeline(Readable.from(chunks), nimbral.titleStream(MAGNITUDES),
                   new Writable({ write(chunk, encoding, done) { node.push(chunk); done(); } }));
    assertSameBytes(Buffer.concat(node), expected, `titleStream, cut at ${cut}`);
    const web = [];
    const readable = new ReadableStream({
      start(controller) {
        for (const chunk of chunks) controller.enqueue(chunk);
        controller.close();
      },
    });
    for await (const chunk of readable.pipeThrough(nimbral.titleWebStream(MAGNITUDES))) web.push(chunk);
    assertSameBytes(Buffer.concat(web), expected, `titleWebStream, cut at ${cut}`);
  }
  // Half a character before bytes was never whole: it is U+FFFD, in its place.
  const half = [];
  const stream = nimbral.titleStream(MAGNITUDES);
  stream.on("data", (chunk) => half.push(chunk));
  stream.write("SATELLITE \u{1F6F0}".slice(0, -1));
  stream.write(Buffer.from(" \n" + CATALOGUE.toString("latin1"), "latin1"));
  stream.end();
  await new Promise((resolve) => stream.on("end", resolve));
  assertSameBytes(Buffer.concat(half), Buffer.from(nimbral.title("SATELLITE \ufffd \n" + CATALOGUE.toString("latin1"),
                                                                MAGNITUDES).output), "half a character, then bytes");
  // A string written with an encoding is that encoding's bytes.
  const latin = [];
  const encoded = nimbral.titleStream(MAGNITUDES);
  encoded.on("data", (chunk) => latin.push(chunk));
  encoded.end("SAT\u00e9LLITE\n", "latin1");
  await new Promise((resolve) => encoded.on("end", resolve));
  assertSameBytes(Buffer.concat(latin), Buffer.from("SAT\u00e9LLITE\n", "latin1"), "a Latin-1 string");
});

test("ten thousand streams errored free their runs at once", async () => {
  const c = CASES[0];
  nimbral.title(c.elements, c.magnitudes);
  const before = process.memoryUsage().rss;
  for (let round = 0; round < 10000; round++) {
    const web = nimbral.titleWebStream(c.magnitudes);
    // A read asks for output, so that the chunk is taken in.
    const reading = web.readable.getReader().read();
    await assert.rejects(web.writable.getWriter().write(42), TypeError);
    await assert.rejects(reading, TypeError);
    // Node.js refuses a chunk of another type before the stream sees it:
    // a Node.js stream is errored by its source instead.
    const node = nimbral.titleStream(c.magnitudes);
    node.on("error", () => {});
    node.destroy(new Error("the source failed"));
  }
  await new Promise((resolve) => setImmediate(resolve));
  // A run kept each round would need some 28 GB, far more than the
  // module may have: title() would find no memory. What grows is the
  // garbage of 20,000 streams, not yet collected.
  assertSameBytes(nimbral.title(c.elements, c.magnitudes).output, c.expected, c.name);
  const grown = process.memoryUsage().rss - before;
  assert.ok(grown < 256 << 20, `memory grew by ${grown} bytes`);
});

test("without memory for a run, titleFile fails before the output is touched", async () => {
  const c = CASES[0];
  const out = path.join(work, "no-memory.tle");
  fs.writeFileSync(out, "kept");
  // Streams hold their runs until they are destroyed: enough of them take
  // all the memory the module may have.
  const held = [];
  for (;;) {
    try {
      held.push(nimbral.titleStream(c.magnitudes));
    } catch (error) {
      assert.ok(error instanceof RangeError, String(error));
      break;
    }
  }
  try {
    await assert.rejects(nimbral.titleFile(c.elementFile, out, c.magnitudeFile), (error) => {
      assert.ok(error instanceof nimbral.TitleFileError);
      assert.deepStrictEqual([error.code, error.status, error.messages], ["NIMBRAL_NO_MEMORY", 255, [`${out} not written`]]);
      assert.match(error.message, /memory/);
      return true;
    });
    assert.deepStrictEqual(nimbral.titleFileSync(c.elementFile, out, c.magnitudeFile),
                           { status: 255, messages: [`${out} not written`] });
    assert.strictEqual(fs.readFileSync(out, "utf8"), "kept");
  } finally {
    for (const stream of held) stream.destroy();
  }
  await nimbral.titleFile(c.elementFile, out, c.magnitudeFile);
  assertSameBytes(fs.readFileSync(out), c.expected, c.name);
});
