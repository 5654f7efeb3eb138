// nimbral: the types every entry shares, for any JavaScript system.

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
