// A user's TypeScript against the package's declarations for Node.js, each
// call as the README shows it, and wrong types that must be refused.
// Compiled as CommonJS (example.ts) and as an ES module (example.mts).
import { createReadStream, createWriteStream } from "node:fs";
import { pipeline } from "node:stream/promises";
import nimbral, { TitleFileError, title, titleFile, titleFileSync, titleStream, titleWebStream } from "nimbral";

const { output, sets, titled, titles }: {
  output: Uint8Array;
  sets: number;
  titled: number;
  titles: { number: string; text: string }[];
} = title("1 00005U ...\n", new Uint8Array(0));
const done: Promise<void> = titleFile("in.tle", "out.tle", "stars.mag").catch((error: unknown) => {
  if (error instanceof TitleFileError) {
    const said: string[] = error.messages;
    const status: 255 = error.status;
    void [said, status, error.code === "NIMBRAL_NO_MEMORY"];
  }
});
const sync: { status: 0 | 255; messages: string[] } = titleFileSync("in.tle", "out.tle");
const web: TransformStream<BufferSource | string, Uint8Array> = titleWebStream("00005n VANGUARD\n");
void pipeline(createReadStream("in.tle"), titleStream("00005n VANGUARD\n"), createWriteStream("out.tle"));
void [output, sets, titled, titles, done, sync, web, nimbral.title];

// @ts-expect-error: a number is no element file
title(42, "");
// @ts-expect-error: the messages are lines, not one string
const text: string = titleFileSync("in.tle", "out.tle").messages;
void text;
