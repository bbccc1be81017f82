// The only way into the interpreter's headers: the stable ABI of Python 3.11 and later.
#pragma once

#define PY_SSIZE_T_CLEAN
#define Py_LIMITED_API 0x030B0000
#include <Python.h>
