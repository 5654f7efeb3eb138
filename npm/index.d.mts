// nimbral for Node.js, as `import` gives it: the CommonJS entry's names,
// and the whole of it as the default export.
import * as nimbral from "./index.js";
export * from "./index.js";
export default nimbral;
