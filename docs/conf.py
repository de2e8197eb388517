"""Sphinx configuration of the documentation site.

Built by ``cmake --build --preset release --target docs`` (docs/CMakeLists.txt), which gives
the build tree (NOISE_BUILD_DIR), the Doxygen XML of the public headers (NOISE_DOXYGEN_XML) and
the executed example notebook (NOISE_NOTEBOOK_HTML), and runs Sphinx with -W -n: a warning, a
broken reference or an undocumented public name fails the build.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "_ext"))

import noisemodel  # noqa: E402 (the build tree's package, from PYTHONPATH)

project = "noisemodel"
author = "The noisesuite developers"
copyright = "2026, " + author
version = release = noisemodel.__version__

extensions = [
    "sphinx.ext.autodoc",
    "numpydoc",
    "breathe",
    "commands",
    "reference",
]

exclude_patterns = ["_build", "man", "img/README*"]
templates_path = []
html_static_path = ["_static"]
html_css_files = ["notebook.css", "narrow.css"]
html_theme = "alabaster"
html_theme_options = {"description": "Radio noise at a receiving site, 0.01 to 30 MHz",
                      "fixed_sidebar": True, "page_width": "1100px", "show_powered_by": False}
html_sidebars = {"**": ["about.html", "navigation.html", "searchbox.html"]}
# Nothing of a page comes from another host.
html_use_opensearch = ""

# The Python reference: every public name with its docstring, in the order of the source.
autodoc_default_options = {"members": True, "undoc-members": True, "member-order": "bysource"}
autodoc_typehints = "none"
numpydoc_show_class_members = False
numpydoc_class_members_toctree = False
numpydoc_xref_param_type = False
# What numpydoc checks in every docstring: one is there, every parameter is documented with a
# description and no parameter is documented that the function lacks, and what a function
# returns is said.
numpydoc_validation_checks = {"GL08", "PR01", "PR02", "PR07", "RT01"}
# Members of classes that are not the package's own: the exceptions' and named tuples'.
numpydoc_validation_exclude = {
    r"\.(ArgumentError|ComputationError|DatabaseError|Error)\.",
    r"\.(count|index|with_traceback|add_note)$",
    # The explorer's request handler: the methods of the standard library's HTTP handler that
    # it overrides, documented there.
    r"\.Handler\.(do_[A-Z]+|log_message|log_error)$",
    r"\.Server\.handle_error$",
}

# The C++ reference from the public headers, through Doxygen's XML.
breathe_projects = {"noisemodel": os.environ.get("NOISE_DOXYGEN_XML", "_doxygen/xml")}
breathe_default_project = "noisemodel"
breathe_domain_by_extension = {"hpp": "cpp"}
breathe_default_members = ("members",)
cpp_index_common_prefix = ["noisemodel::"]

nitpicky = True
# Types named in the docstrings in words of their own library, which this site does not hold.
nitpick_ignore_regex = [
    (r"py:.*", r"(numpy|np|xarray|xr|dask|matplotlib|distributed|pathlib|os)\..*"),
    (r"cpp:.*", r"std(::.*)?"),
    # The data of an opened Database: declared in the header, defined inside the library.
    (r"cpp:identifier", r"Data"),
    # The pieces of a JSON document the explorer streams: named in the writers' signatures, an
    # internal of the library that the reference leaves out.
    (r"cpp:identifier", r"JsonPieces"),
    # The shapes of the coefficient files' arrays, which size the arrays of the tables: the
    # file layout the loaders keep inside.
    (r"cpp:identifier", r"(DECCOF|FRQCOF|MAPCOF|LINCOF|VDCOF)_SHAPE"),
]
