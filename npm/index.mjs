// nimbral for Node.js as an ES module: the CommonJS entry's functions.
import nimbral from "./index.js";

export const { TitleFileError, title, titleStream, titleWebStream, titleFile, titleFileSync } = nimbral;
export default nimbral;
