// nimbral in a browser (the package's "browser" entry): bytes in memory
// and WHATWG streams; files are the page's to read and write.
import type { Bytes, Titled } from "./types.js";
export type { Bytes, Titled };

/** Titles an element file in memory. Throws a TypeError for an argument of another type. */
export function title(elements: Bytes, magnitudes: Bytes): Titled;

/**
 * A TransformStream that titles the element file piped through it. A string
 * chunk is taken as its UTF-8 bytes, a character cut between two chunks
 * whole. A chunk of another type errors the stream with a TypeError.
 */
export function titleWebStream(magnitudes: Bytes): TransformStream<BufferSource | string, Uint8Array>;

declare const nimbral: { title: typeof title; titleWebStream: typeof titleWebStream };
export default nimbral;
