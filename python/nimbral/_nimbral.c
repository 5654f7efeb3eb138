/* The CPython extension over the nimbral library (nimbral.h): a run in
 * memory, fed in pieces, and files as the command line titles them. The
 * GIL is released while the library works: its sinks and its messages
 * write into C buffers of the call's own, turned into Python objects once
 * the GIL is held again. */

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdlib.h>
#include <string.h>

#include <nimbral.h>

/* Bytes gathered while the GIL is released: the output of a run, or the
 * lines the files call says. `failed` once memory ran out. */
typedef struct {
  char *bytes;
  size_t length;
  size_t capacity;
  int failed;
} Gathered;

static int gather(Gathered *gathered, const char *bytes, size_t length) {
  if (gathered->failed)
    return 0;
  if (length > gathered->capacity - gathered->length) {
    size_t capacity = gathered->capacity < 4096 ? 4096 : gathered->capacity;
    while (capacity - gathered->length < length)
      capacity *= 2;
    char *larger = realloc(gathered->bytes, capacity);
    if (larger == NULL) {
      gathered->failed = 1;
      return 0;
    }
    gathered->bytes = larger;
    gathered->capacity = capacity;
  }
  memcpy(gathered->bytes + gathered->length, bytes, length);
  gathered->length += length;
  return 1;
}

/* The run's sink. */
static int gather_pieces(void *context, const nimbral_piece *pieces, size_t count) {
  for (size_t index = 0; index < count; index++)
    if (!gather(context, pieces[index].bytes, pieces[index].length))
      return 0;
  return 1;
}

/* ---- Run: one merge in memory, fed in pieces ---------------------------- */

typedef struct {
  PyObject_HEAD nimbral_run *run;
  PyObject *magnitudes; /* bytes, kept as long as the run reads them */
  Gathered output;
  int started;
  int ended;
  int busy;
  nimbral_result result;
} Run;

static void Run_dealloc(Run *self) {
  PyMem_RawFree(self->run);
  free(self->output.bytes);
  Py_XDECREF(self->magnitudes);
  Py_TYPE(self)->tp_free((PyObject *)self);
}

/* Run(magnitudes: bytes) */
static int Run_init(Run *self, PyObject *args, PyObject *kwargs) {
  static char *keywords[] = {"magnitudes", NULL};
  PyObject *magnitudes;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "S", keywords, &magnitudes))
    return -1;
  if (self->started) {
    PyErr_SetString(PyExc_RuntimeError, "a run is started once");
    return -1;
  }
  self->run = PyMem_RawMalloc(nimbral_run_size());
  if (self->run == NULL) {
    PyErr_NoMemory();
    return -1;
  }
  Py_INCREF(magnitudes);
  self->magnitudes = magnitudes;
  nimbral_source source = {PyBytes_AS_STRING(magnitudes), (size_t)PyBytes_GET_SIZE(magnitudes),
                           NULL, NULL};
  nimbral_sink sink = {&self->output, gather_pieces};
  nimbral_start(self->run, source, sink, 1);
  self->started = 1;
  return 0;
}

/* Takes what the run has written so far, as bytes. */
static PyObject *take_output(Run *self) {
  if (self->output.failed) {
    self->output.failed = 0;
    self->output.length = 0;
    return PyErr_NoMemory();
  }
  PyObject *bytes = PyBytes_FromStringAndSize(self->output.bytes, (Py_ssize_t)self->output.length);
  self->output.length = 0;
  return bytes;
}

/* Whether the run may be called now: started, not ended, and not in a
 * call from another thread. */
static int run_callable(Run *self) {
  if (!self->started || self->ended) {
    PyErr_SetString(PyExc_ValueError,
                    self->started ? "the run has ended" : "the run has not started");
    return 0;
  }
  if (self->busy) {
    PyErr_SetString(PyExc_RuntimeError, "the run is in a call from another thread");
    return 0;
  }
  return 1;
}

/* feed(chunk) -> bytes ready */
static PyObject *Run_feed(Run *self, PyObject *arg) {
  Py_buffer chunk;
  if (PyObject_GetBuffer(arg, &chunk, PyBUF_SIMPLE) != 0)
    return NULL;
  if (!run_callable(self)) {
    PyBuffer_Release(&chunk);
    return NULL;
  }
  self->busy = 1;
  Py_BEGIN_ALLOW_THREADS nimbral_feed(self->run, chunk.buf, (size_t)chunk.len);
  Py_END_ALLOW_THREADS self->busy = 0;
  PyBuffer_Release(&chunk);
  return take_output(self);
}

/* end() -> the rest */
static PyObject *Run_end(Run *self, PyObject *unused) {
  (void)unused;
  if (!run_callable(self))
    return NULL;
  self->busy = 1;
  Py_BEGIN_ALLOW_THREADS self->result = nimbral_end(self->run);
  Py_END_ALLOW_THREADS self->busy = 0;
  self->ended = 1;
  return take_output(self);
}

/* counts() -> (sets, titled, [(number, title line), ...]) after the end */
static PyObject *Run_counts(Run *self, PyObject *unused) {
  (void)unused;
  if (!self->ended) {
    PyErr_SetString(PyExc_ValueError, "the run has not ended");
    return NULL;
  }
  nimbral_title titles[NIMBRAL_FIRST_TITLES];
  size_t count = nimbral_first_titles(self->run, titles);
  PyObject *list = PyList_New((Py_ssize_t)count);
  if (list == NULL)
    return NULL;
  for (size_t index = 0; index < count; index++) {
    PyObject *title = Py_BuildValue("(yy#)", titles[index].number, titles[index].line,
                                    (Py_ssize_t)titles[index].length);
    if (title == NULL) {
      Py_DECREF(list);
      return NULL;
    }
    PyList_SET_ITEM(list, (Py_ssize_t)index, title);
  }
  return Py_BuildValue("(KKN)", (unsigned long long)self->result.element_sets,
                       (unsigned long long)self->result.titled, list);
}

static PyMethodDef Run_methods[] = {
    {"feed", (PyCFunction)Run_feed, METH_O, "feed(chunk) -> the output ready"},
    {"end", (PyCFunction)Run_end, METH_NOARGS, "end() -> the rest of the output"},
    {"counts", (PyCFunction)Run_counts, METH_NOARGS,
     "counts() -> (sets, titled, first titles), once the run has ended"},
    {NULL, NULL, 0, NULL},
};

static PyTypeObject RunType = {
    PyVarObject_HEAD_INIT(NULL, 0).tp_name = "nimbral._nimbral.Run",
    .tp_basicsize = sizeof(Run),
    .tp_dealloc = (destructor)Run_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT,
    .tp_doc = "Run(magnitudes: bytes): one merge, fed in pieces",
    .tp_methods = Run_methods,
    .tp_init = (initproc)Run_init,
    .tp_new = PyType_GenericNew,
};

/* ---- Files ---------------------------------------------------------------- */

/* The files call's `say`: each line, with its line end. */
static void gather_line(void *context, const char *name, const char *what) {
  gather(context, name, strlen(name));
  gather(context, what, strlen(what));
  gather(context, "\n", 1);
}

/* title_files(input, output, magnitudes or None) -> (status, said) */
static PyObject *title_files(PyObject *module, PyObject *args) {
  (void)module;
  const char *input, *output, *magnitudes = NULL;
  PyObject *magnitudes_name;
  if (!PyArg_ParseTuple(args, "yyO", &input, &output, &magnitudes_name))
    return NULL;
  if (magnitudes_name != Py_None && (magnitudes = PyBytes_AsString(magnitudes_name)) == NULL)
    return NULL;
  Gathered said = {NULL, 0, 0, 0};
  int status;
  Py_BEGIN_ALLOW_THREADS status =
      nimbral_title_files(input, output, magnitudes, gather_line, &said);
  Py_END_ALLOW_THREADS PyObject *result =
      said.failed
          ? PyErr_NoMemory()
          : Py_BuildValue("(iy#)", status, said.bytes ? said.bytes : "", (Py_ssize_t)said.length);
  free(said.bytes);
  return result;
}

static PyMethodDef module_methods[] = {
    {"title_files", title_files, METH_VARARGS,
     "title_files(input, output, magnitudes) -> (status, what was said)"},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "nimbral._nimbral",
    "The nimbral library, for nimbral's Python API.",
    -1,
    module_methods,
    NULL,
    NULL,
    NULL,
    NULL,
};

PyMODINIT_FUNC PyInit__nimbral(void) {
  if (PyType_Ready(&RunType) < 0)
    return NULL;
  PyObject *module = PyModule_Create(&module_definition);
  if (module == NULL)
    return NULL;
  Py_INCREF(&RunType);
  if (PyModule_AddObject(module, "Run", (PyObject *)&RunType) < 0 ||
      PyModule_AddStringConstant(module, "VERSION", nimbral_version()) < 0 ||
      PyModule_AddStringConstant(module, "DEFAULT_MAGNITUDES", NIMBRAL_DEFAULT_MAGNITUDES) < 0) {
    Py_DECREF(&RunType);
    Py_DECREF(module);
    return NULL;
  }
  return module;
}
