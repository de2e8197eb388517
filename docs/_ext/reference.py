"""Pages of the site made from the package and the build: the tables of quantities and request
coordinates (from the Python package, where they are defined once), the C++ reference of every
public header (every file of the Doxygen XML) and the executed example notebook.
"""

import os
import xml.etree.ElementTree as ElementTree

from docutils import nodes
from docutils.parsers.rst import Directive
from docutils.statemachine import StringList
from sphinx.errors import ExtensionError


def _table(header, rows, widths):
    table = nodes.table()
    group = nodes.tgroup(cols=len(header))
    table += group
    for width in widths:
        group += nodes.colspec(colwidth=width)
    head = nodes.thead()
    body = nodes.tbody()
    group += head
    group += body
    for target, cells in ((head, [header]), (body, rows)):
        for cells_of_row in cells:
            row = nodes.row()
            for cell in cells_of_row:
                entry = nodes.entry()
                entry += nodes.paragraph(text=str(cell))
                row += entry
            target += row
    return table


def _parsed(directive, lines, source):
    """The nodes of reStructuredText lines made by a directive, sections allowed."""
    container = nodes.section()
    container.document = directive.state.document
    directive.state.nested_parse(StringList(lines, source=source), directive.content_offset,
                                 container, match_titles=True)
    return container.children


class NameTable(Directive):
    """A table of names from the package, where they are defined once: ``quantities`` (every
    quantity of the model: name, unit, meaning) or ``request`` (the request coordinates of a
    result)."""

    required_arguments = 1

    def run(self):
        import noisemodel
        tables = {"quantities": noisemodel.QUANTITIES, "request": noisemodel.REQUEST_UNITS}
        if self.arguments[0] not in tables:
            raise self.error(f"name-table takes one of {', '.join(tables)}")
        rows = [(name, unit, long_name) for name, (unit, long_name)
                in tables[self.arguments[0]].items()]
        return [_table(("name", "unit", "meaning"), rows, (14, 16, 70))]


class HeaderReference(Directive):
    """Every public header with what its file comment says, then the reference of every public
    name of the namespace (the names of all headers, each once)."""

    def run(self):
        xml = self.state.document.settings.env.config.breathe_projects["noisemodel"]
        index = os.path.join(xml, "index.xml")
        if not os.path.isfile(index):
            raise ExtensionError(f"no Doxygen XML in {xml} (the docs target runs Doxygen)")
        self.state.document.settings.record_dependencies.add(index)
        files = sorted((compound.findtext("name"), compound.get("refid")) for compound
                       in ElementTree.parse(index).getroot().iter("compound")
                       if compound.get("kind") == "file")
        lines = ["The headers", "-----------", ""]
        for name, refid in files:
            root = ElementTree.parse(os.path.join(xml, refid + ".xml")).getroot()
            paragraphs = [" ".join("".join(para.itertext()).split()) for para in
                          root.iter("para")
                          if para in list(root.find("compounddef/detaileddescription"))
                          or para in list(root.find("compounddef/briefdescription"))]
            # The label is Doxygen's id of the file, which the classes' include lines link to.
            lines += [f".. _{refid}:", "", f"``noisemodel/{name}``", ""]
            for text in paragraphs:
                lines += ["   " + text, ""]
        lines += ["The names", "---------", "", ".. doxygennamespace:: noisemodel",
                  "   :project: noisemodel", "   :members:", ""]
        return _parsed(self, lines, "the public headers")


class PythonModules(Directive):
    """A section with the autodoc reference of the package and of every public module in it
    (a name without a leading underscore), so that a new module is documented, and checked,
    without an edit here."""

    def run(self):
        import pkgutil

        import noisemodel
        names = ["noisemodel"] + sorted(
            f"noisemodel.{module.name}" for module in pkgutil.iter_modules(noisemodel.__path__)
            if not module.name.startswith("_"))
        lines = []
        for name in names:
            lines += [name, "-" * len(name), "", f".. automodule:: {name}", ""]
        return _parsed(self, lines, "the Python package")


class Notebook(Directive):
    """The executed example notebook, as nbconvert wrote it (figures inside)."""

    def run(self):
        path = os.environ.get("NOISE_NOTEBOOK_HTML")
        if not path or not os.path.isfile(path):
            raise ExtensionError(f"NOISE_NOTEBOOK_HTML={path!r} is not the executed notebook's "
                                 "HTML (the docs target makes it)")
        self.state.document.settings.record_dependencies.add(path)
        with open(path, encoding="utf-8") as file:
            text = file.read()
        return [nodes.raw("", f'<div class="notebook">{text}</div>', format="html")]


def _drop_unnamed_groups(app, doctree, docname):
    """Breathe titles a group of declarations that share one comment "Unnamed Group": the
    declarations stay, under the heading of their kind, without that title."""
    for rubric in list(doctree.findall(nodes.rubric)):
        if rubric.astext() == "Unnamed Group":
            rubric.parent.remove(rubric)


def setup(app):
    app.connect("doctree-resolved", _drop_unnamed_groups)
    app.add_directive("name-table", NameTable)
    app.add_directive("header-reference", HeaderReference)
    app.add_directive("python-modules", PythonModules)
    app.add_directive("notebook", Notebook)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
