// The command's output files for the package's writers (the report pages,
// vesperlanthorn.distributed): one set of rules with the command, from the
// same code. A file appears only when complete; a symbolic link is
// followed and stays, a replaced file keeps its mode; "-" and the names of
// open descriptors (/dev/stdout, /dev/fd/N) write where the descriptor
// stands. Its failures are OSError, with the system's reason.
#include <memory>
#include <optional>
#include <string>

#include <pybind11/stl.h>

#include "bindings.h"
#include "formats/error.h"
#include "formats/output_file.h"

namespace vesperlanthorn::python {
namespace {

[[noreturn]] void raiseOsError(const formats::ToolError& e) {
    PyErr_SetString(PyExc_OSError, e.what());
    throw py::error_already_set();
}

std::string pathText(const py::handle path) {
    const py::object text = py::module_::import("os").attr("fspath")(path);
    if (!py::isinstance<py::str>(text)) {
        throw py::type_error("path: expected str or os.PathLike of str, found " + typeName(text));
    }
    return text.cast<std::string>();
}

// What Python has buffered for standard output and error goes first, so
// that a descriptor's rows come after it, as they were written.
void flushPythonStreams() {
    const py::module_ sys = py::module_::import("sys");
    for (const char* name : {"stdout", "stderr"}) {
        const py::object stream = sys.attr(name);
        if (!stream.is_none()) stream.attr("flush")();
    }
}

class PyOutputFile {
public:
    explicit PyOutputFile(const py::handle path) {
        const std::string text = pathText(path);
        if (formats::OutputFile::descriptorNamed(text)) flushPythonStreams();
        try {
            file_ = std::make_unique<formats::OutputFile>(text);
        } catch (const formats::ToolError& e) {
            raiseOsError(e);
        }
    }

    void write(const py::handle data) {
        formats::OutputFile& f = open();
        if (py::isinstance<py::bytes>(data)) {
            const py::bytes bytes = py::reinterpret_borrow<py::bytes>(data);
            char* at = nullptr;
            py::ssize_t size = 0;
            PyBytes_AsStringAndSize(bytes.ptr(), &at, &size);
            f.write(at, static_cast<std::size_t>(size));
        } else if (py::isinstance<py::str>(data)) {
            f.write(data.cast<std::string>());
        } else {
            throw py::type_error("write: expected bytes or str, found " + typeName(data));
        }
    }

    // Puts the file in place; it is closed afterwards, committed or not.
    void commit() {
        formats::OutputFile& f = open();
        if (f.descriptor() >= 0) flushPythonStreams();
        const std::unique_ptr<formats::OutputFile> closing = std::move(file_);
        try {
            closing->commit();
        } catch (const formats::ToolError& e) {
            raiseOsError(e);
        }
    }

    // Drops the file unless it was committed.
    void close() { file_.reset(); }

    std::optional<std::string> path() const {
        return file_ ? std::optional<std::string>(file_->path()) : std::nullopt;
    }

private:
    formats::OutputFile& open() {
        if (!file_) throw py::value_error("the output file is closed (committed or dropped)");
        return *file_;
    }

    std::unique_ptr<formats::OutputFile> file_;
};

}  // namespace

void defineOutputFiles(py::module_& m) {
    py::class_<PyOutputFile>(m, "_OutputFile",
                             "_OutputFile(path)\n\nAn output file of the command's: the target is "
                             "checked at once (OSError), the text written goes to a file that "
                             "appears under its name only on commit(); close() or leaving a with "
                             "block without commit() leaves nothing.")
        .def(py::init<py::handle>(), py::arg("path"))
        .def("write", &PyOutputFile::write, py::arg("data"), "write(data)\n\nbytes, or str as UTF-8.")
        .def("commit", &PyOutputFile::commit,
             "commit()\n\nPuts the file in place (OSError when it cannot be written).")
        .def("close", &PyOutputFile::close, "close()\n\nDrops the file unless committed.")
        .def_property_readonly("path", &PyOutputFile::path)
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](PyOutputFile& self, py::args) { self.close(); });
    m.def(
        "_output_descriptor",
        [](const py::handle path) { return formats::OutputFile::descriptorNamed(pathText(path)); },
        py::arg("path"),
        "_output_descriptor(path) -> int or None\n\nThe open descriptor an output named path writes "
        "to (\"-\": 1), or None for a file.");
}

}  // namespace vesperlanthorn::python
