// Every fault as the tool meets it: the npm package's command, titleFile
// and titleFileSync, each given the same fault as the tool, must leave the
// same bytes in the output, say the same lines and end with the same
// status. The faults come from node_faults.js, preloaded into the tool
// built for Node.js (its C library reads and writes through Node's file
// calls) and into the command, and installed in this process for the
// calls; the native tool, where it is given, runs each fault through its
// own fault shim too.
//
//   NIMBRAL_PACKAGE=<installed package> NIMBRAL_TOOL=<the tool for Node.js>
//   [NIMBRAL_NATIVE_TOOL=<the native tool> NIMBRAL_FAULT_SHIM=<its shim>]
//   node --test npm_faults_test.js
"use strict";

const assert = require("assert");
const childProcess = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const test = require("node:test");

const PACKAGE = process.env.NIMBRAL_PACKAGE;
const TOOL = process.env.NIMBRAL_TOOL;
const NATIVE = process.env.NIMBRAL_NATIVE_TOOL;
const SHIM = process.env.NIMBRAL_FAULT_SHIM;
const nimbral = require(PACKAGE);
const faults = require("./node_faults.js");
const FAULTS = path.join(__dirname, "node_faults.js");
const COMMAND = path.join(PACKAGE, "bin", "nimbral.js");
const FIXTURES = path.join(__dirname, "fixtures");
const work = fs.mkdtempSync(path.join(os.tmpdir(), "nimbral-faults-"));
test.after(() => fs.rmSync(work, { recursive: true, force: true }));

// The files: a catalogue, an archive of several blocks, and their magnitude file.
const ELEMENTS = path.join(work, "in.tle");
const ARCHIVE = path.join(work, "archive.tle");
const MAGNITUDES = path.join(work, "in.mag");
const OUTPUT = path.join(work, "out.tle");
fs.copyFileSync(path.join(FIXTURES, "catalogue-lf.tle"), ELEMENTS);
fs.copyFileSync(path.join(FIXTURES, "catalogue.mag"), MAGNITUDES);
const catalogue = fs.readFileSync(ELEMENTS);
fs.writeFileSync(ARCHIVE, Buffer.concat(Array(700).fill(catalogue)));
const OLD_OUTPUT = "an output from before, which a refusal must leave as it is\n";

// The faults, as node_faults.js and the native shim take them from the
// environment. `native: false` where the native shim has no such fault.
const FAULT_CASES = [
  { name: "none", args: [ELEMENTS, OUTPUT, MAGNITUDES], env: {} },
  { name: "a magnitude read fails part way", args: [ELEMENTS, OUTPUT, MAGNITUDES],
    env: { NIMBRAL_FAIL_READ: MAGNITUDES, NIMBRAL_FAIL_READ_AFTER: "300" } },
  { name: "a magnitude read fails at once", args: [ELEMENTS, OUTPUT, MAGNITUDES],
    env: { NIMBRAL_FAIL_READ: MAGNITUDES, NIMBRAL_FAIL_READ_AFTER: "0" } },
  { name: "an element read fails part way", args: [ARCHIVE, OUTPUT, MAGNITUDES],
    env: { NIMBRAL_FAIL_READ: ARCHIVE, NIMBRAL_FAIL_READ_AFTER: String(1600000) } },
  { name: "the magnitude file does not close", args: [ELEMENTS, OUTPUT, MAGNITUDES],
    env: { NIMBRAL_FAIL_CLOSE: MAGNITUDES } },
  { name: "the element file does not close", args: [ELEMENTS, OUTPUT, MAGNITUDES],
    env: { NIMBRAL_FAIL_CLOSE: ELEMENTS } },
  { name: "the output does not close", args: [ELEMENTS, OUTPUT, MAGNITUDES],
    env: { NIMBRAL_FAIL_CLOSE: OUTPUT } },
  { name: "a write fails part way", args: [ARCHIVE, OUTPUT, MAGNITUDES],
    env: { NIMBRAL_FAIL_WRITE: OUTPUT, NIMBRAL_FAIL_WRITE_AFTER: "1500000" } },
  { name: "a write returns 0", args: [ARCHIVE, OUTPUT, MAGNITUDES],
    env: { NIMBRAL_FAIL_WRITE: OUTPUT, NIMBRAL_FAIL_WRITE_AFTER: "1500000", NIMBRAL_FAIL_WRITE_AS_ZERO: "1" } },
  { name: "the output is a full device", args: [ELEMENTS, "/dev/full", MAGNITUDES], env: {} },
  { name: "the element file is missing", args: [path.join(work, "missing.tle"), OUTPUT, MAGNITUDES], env: {} },
  { name: "the element file is a directory", args: [work, OUTPUT, MAGNITUDES], env: {} },
  { name: "the magnitude file is missing", args: [ELEMENTS, OUTPUT, path.join(work, "missing.mag")], env: {} },
  { name: "the output is the element file", args: [ELEMENTS, ELEMENTS, MAGNITUDES], env: {} },
  { name: "the output is in no folder", args: [ELEMENTS, path.join(work, "no", "out.tle"), MAGNITUDES], env: {} },
];

// The output as it is left, or null where there is no file to read.
function outputLeft(name) {
  if (name === "/dev/full") return null;
  try {
    return fs.readFileSync(name);
  } catch (error) {
    return null;
  }
}

// Runs a program with the fault in its environment: what it leaves.
function runProgram(command, args, env) {
  if (fs.existsSync(OUTPUT)) fs.writeFileSync(OUTPUT, OLD_OUTPUT);
  const ran = childProcess.spawnSync(command[0], command.slice(1).concat(args),
                                     { env: { ...process.env, ...env }, timeout: 60000 });
  assert.strictEqual(ran.stderr.toString(), "", `${command.join(" ")}: said on standard error`);
  return { status: ran.status, messages: ran.stdout.toString(), output: outputLeft(args[1]) };
}

// The fault as node_faults.js takes it in this process.
function faultOf(env) {
  return {
    read: env.NIMBRAL_FAIL_READ, readAfter: env.NIMBRAL_FAIL_READ_AFTER, close: env.NIMBRAL_FAIL_CLOSE,
    write: env.NIMBRAL_FAIL_WRITE, writeAfter: env.NIMBRAL_FAIL_WRITE_AFTER,
    writeAsZero: env.NIMBRAL_FAIL_WRITE_AS_ZERO === "1",
  };
}

const lines = (messages) => messages.map((line) => line + "\n").join("");

async function runTitleFile(args, env) {
  if (fs.existsSync(OUTPUT)) fs.writeFileSync(OUTPUT, OLD_OUTPUT);
  faults.install(faultOf(env));
  let status = 0;
  let messages = "";
  try {
    await nimbral.titleFile(...args);
  } catch (error) {
    assert.ok(error instanceof nimbral.TitleFileError, `titleFile rejected with ${error}`);
    [status, messages] = [error.status, lines(error.messages)];
  } finally {
    faults.uninstall();
  }
  return { status, messages, output: outputLeft(args[1]) };
}

function runTitleFileSync(args, env) {
  if (fs.existsSync(OUTPUT)) fs.writeFileSync(OUTPUT, OLD_OUTPUT);
  faults.install(faultOf(env));
  let done;
  try {
    done = nimbral.titleFileSync(...args);
  } finally {
    faults.uninstall();
  }
  return { status: done.status, messages: lines(done.messages), output: outputLeft(args[1]) };
}

function assertSameRun(actual, expected, what) {
  assert.deepStrictEqual([actual.status, actual.messages], [expected.status, expected.messages], what);
  assert.ok(actual.output === expected.output ||
            (actual.output !== null && expected.output !== null && actual.output.equals(expected.output)),
            `${what}: the output left differs (${actual.output && actual.output.length} bytes, ` +
            `${expected.output && expected.output.length} expected)`);
}

for (const c of FAULT_CASES) {
  test(`${c.name}: the command, titleFile and titleFileSync do as the tool`, async (t) => {
    if (c.args[1] === "/dev/full" && !fs.existsSync("/dev/full")) {
      t.skip("this system has no /dev/full");
      return;
    }
    const tool = runProgram([process.execPath, "--require", FAULTS, TOOL], c.args, c.env);
    if (c.name === "none") assert.strictEqual(tool.status, 0);
    else assert.strictEqual(tool.status, c.name.includes("element file does not close") ? 0 : 255, "the tool's status");
    if (NATIVE && SHIM)
      assertSameRun(runProgram([NATIVE], c.args, { ...c.env, LD_PRELOAD: SHIM }), tool, "the native tool");
    else t.diagnostic("no native tool given: the tool built for Node.js alone is the yardstick");
    assertSameRun(runProgram([process.execPath, "--require", FAULTS, COMMAND], c.args, c.env), tool, "the command");
    assertSameRun(await runTitleFile(c.args, c.env), tool, "titleFile");
    assertSameRun(runTitleFileSync(c.args, c.env), tool, "titleFileSync");
  });
}

test("a magnitude read failing part way still titles with the records before it", () => {
  const whole = runProgram([process.execPath, TOOL], [ELEMENTS, OUTPUT, MAGNITUDES], {}).output;
  const cut = runTitleFileSync([ELEMENTS, OUTPUT, MAGNITUDES], FAULT_CASES[1].env);
  assert.deepStrictEqual([cut.status, cut.messages], [255, `${MAGNITUDES} not read\n`]);
  assert.ok(!cut.output.equals(catalogue), "no title was placed");
  assert.ok(!cut.output.equals(whole), "every title was placed");
});

test("a closed pipe ends the command quietly with 255", async () => {
  const command = childProcess.spawn(process.execPath, [COMMAND, ARCHIVE, "/dev/stdout", MAGNITUDES],
                                     { stdio: ["ignore", "pipe", "pipe"] });
  let said = "";
  command.stderr.on("data", (data) => (said += data));
  await new Promise((resolve) => command.stdout.once("data", resolve));
  command.stdout.destroy();
  const status = await new Promise((resolve) => command.on("close", resolve));
  assert.deepStrictEqual([status, said], [255, ""]);
});
