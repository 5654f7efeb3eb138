// A page's TypeScript against the package's declarations for browsers,
// in a project with the DOM's types and none of Node.js's: what the
// browser entry has compiles, what it has not is refused.
import nimbral, { title, titleWebStream } from "nimbral";
// @ts-expect-error: files are Node.js's alone
import { titleFile } from "nimbral";

const { output, sets }: { output: Uint8Array; sets: number } = title("1 00005U ...\n", new Uint8Array(0));
const titled: ReadableStream<Uint8Array> = new Blob(["1 00005U ...\n"]).stream()
  .pipeThrough(titleWebStream("00005n VANGUARD\n"));
void [output, sets, titled, nimbral.titleWebStream, titleFile];
