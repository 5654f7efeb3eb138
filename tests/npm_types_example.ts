// A user's TypeScript against the package's declarations: each call as
// the README shows it, and one wrong type that must be refused.
import { createReadStream, createWriteStream } from "node:fs";
import { pipeline } from "node:stream/promises";
import { title, titleFile, titleFileSync, titleStream, titleWebStream } from "nimbral";

const { output, sets, titled, titles }: {
  output: Uint8Array;
  sets: number;
  titled: number;
  titles: { number: string; text: string }[];
} = title("1 00005U ...\n", new Uint8Array(0));
const done: Promise<void> = titleFile("in.tle", "out.tle", "stars.mag");
const status: number = titleFileSync("in.tle", "out.tle").status;
const web: TransformStream<Uint8Array | ArrayBuffer | string, Uint8Array> = titleWebStream("00005n VANGUARD\n");
void pipeline(createReadStream("in.tle"), titleStream("00005n VANGUARD\n"), createWriteStream("out.tle"));
void [output, sets, titled, titles, done, status, web];

// @ts-expect-error: a number is no element file
title(42, "");
