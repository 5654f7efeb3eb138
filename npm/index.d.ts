// nimbral: title lines for two-line element (TLE) files from a magnitude file.

/** Bytes of an element or magnitude file; a string is taken as its UTF-8 bytes. */
export type Bytes = Uint8Array | ArrayBuffer | ArrayBufferView | string;

/** What a merge gives: the titled file, the element sets found and those titled. */
export interface Titled {
  output: Uint8Array;
  /** Element sets found: lines that pass the element-line check as a line 1. */
  sets: number;
  /** Of those, the sets whose catalogue number has a record. */
  titled: number;
  /** The first titles placed (at most three): the catalogue number and the title, without its line end. */
  titles: { number: string; text: string }[];
}

/** An Error from titleFile: `message` is the command's message (several on lines of their own). */
export interface TitleFileError extends Error {
  code: "NIMBRAL_NOT_OPENED" | "NIMBRAL_OUTPUT_IS_INPUT" | "NIMBRAL_NOT_READ" | "NIMBRAL_NOT_WRITTEN";
  /** The command's exit status: 255. */
  status: number;
  messages: string[];
}

/** Titles an element file in memory. Throws a TypeError for an argument of another type. */
export function title(elements: Bytes, magnitudes: Bytes): Titled;

/** A Node.js Transform stream that titles the element file piped through it. */
export function titleStream(magnitudes: Bytes): import("stream").Transform;

/** A WHATWG TransformStream that titles the element file piped through it. */
export function titleWebStream(magnitudes: Bytes): TransformStream<Uint8Array | ArrayBuffer | string, Uint8Array>;

type FileName = string | Buffer | URL;

/**
 * Titles the file `input` into `output` from the magnitude file `magnitudes`
 * ("skyglint.mag" by default), as the command does. Rejects with a TitleFileError.
 */
export function titleFile(input: FileName, output: FileName, magnitudes?: FileName): Promise<void>;

/** The same at once: the command's exit status (0 or 255) and the messages it prints. */
export function titleFileSync(
  input: FileName,
  output: FileName,
  magnitudes?: FileName
): { status: number; messages: string };
