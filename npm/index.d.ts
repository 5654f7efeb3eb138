// nimbral for Node.js, as require("nimbral") gives it: bytes in memory,
// streams and files.
/// <reference types="node" />
import type { Transform } from "stream";
import type { Bytes, Titled } from "./types.js";
export type { Bytes, Titled };

/** Titles an element file in memory. Throws a TypeError for an argument of another type. */
export function title(elements: Bytes, magnitudes: Bytes): Titled;

/**
 * A Node.js Transform stream that titles the element file piped through it.
 * A string chunk is taken as its UTF-8 bytes, a character cut between two
 * chunks whole.
 */
export function titleStream(magnitudes: Bytes): Transform;

/** A WHATWG TransformStream that titles the element file piped through it. */
export function titleWebStream(magnitudes: Bytes): TransformStream<BufferSource | string, Uint8Array>;

export type FileName = string | Buffer | URL;

/**
 * What titleFile rejects with and titleFileSync reports: `messages` are the
 * lines the command prints (none for a magnitude file that did not close,
 * which the command fails without a word), `message` says them or what
 * failed, `status` is the command's exit status, 255.
 */
export class TitleFileError extends Error {
  name: "TitleFileError";
  code:
    | "NIMBRAL_NOT_OPENED"
    | "NIMBRAL_OUTPUT_IS_INPUT"
    | "NIMBRAL_NOT_READ"
    | "NIMBRAL_NOT_WRITTEN"
    | "NIMBRAL_NOT_CLOSED"
    | "NIMBRAL_NO_MEMORY";
  status: 255;
  messages: string[];
}

/**
 * Titles the file `input` into `output` from the magnitude file `magnitudes`
 * ("skyglint.mag" by default), as the command does. Rejects with a
 * TitleFileError, or a TypeError for a name of another type.
 */
export function titleFile(input: FileName, output: FileName, magnitudes?: FileName): Promise<void>;

/**
 * The same at once: the command's exit status (0 or 255) and the lines it
 * prints. Throws a TypeError for a name of another type.
 */
export function titleFileSync(
  input: FileName,
  output: FileName,
  magnitudes?: FileName
): { status: 0 | 255; messages: string[] };
