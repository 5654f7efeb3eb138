# Wraps the WebAssembly module's loader, as emscripten writes it, in a
# function that returns the module's factory: the page passes the
# function's text to the worker it starts from a blob, which a page opened
# from disk can do where it cannot start a worker from a file.
#   cmake -DLOADER=nimbral_web.js -DOUTPUT=nimbral-web.js -P wrap-web-module.cmake
file(READ ${LOADER} loader)
file(WRITE ${OUTPUT} "// The nimbral WebAssembly module and its loader (emscripten), as a function\n// whose text the page hands to its worker.\nfunction nimbralModule() {\n${loader}\nreturn createNimbral;\n}\n")
