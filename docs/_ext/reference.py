"""Pages of the site made from the package and the build: the tables of quantities and request
coordinates (from the Python package, where they are defined once), the C++ reference of every
public header (every file of the Doxygen XML) and the executed example notebook.
"""

import os
import xml.etree.ElementTree as ElementTree

from docutils import nodes
from docutils.parsers.rst import Directive
from docutils.statemachine import StringList
from sphinx import addnodes
from sphinx.errors import ExtensionError


def _table(header, rows, widths, code=0):
    """A table of a header and rows; the cells of the first code columns of the rows are
    literal names."""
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
            for index, cell in enumerate(cells_of_row):
                entry = nodes.entry()
                if target is body and index < code and cell:
                    entry += nodes.paragraph("", "", nodes.literal(text=str(cell)))
                else:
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


def _text(element):
    """The words of an element of the Doxygen XML, blanks made one."""
    return " ".join("".join(element.itertext()).split()) if element is not None else ""


def _declarations(xml):
    """Where every public name is declared: its Doxygen id to (header, line), from the XML of
    the namespace (functions, variables, types) and of every class."""
    places = {}

    def place(element):
        location = element.find("location")
        return os.path.basename(location.get("file")), int(location.get("line"))

    namespace = ElementTree.parse(os.path.join(xml, "namespacenoisemodel.xml")).getroot()
    for member in namespace.iter("memberdef"):
        places[member.get("id")] = place(member)
    for compound in ElementTree.parse(os.path.join(xml, "index.xml")).getroot():
        if compound.get("kind") in ("class", "struct"):
            path = os.path.join(xml, compound.get("refid") + ".xml")
            places[compound.get("refid")] = place(ElementTree.parse(path).getroot()[0])
    return places


def _doxygen_id(desc, places):
    """The Doxygen id of a declaration breathe rendered: the target in its first signature."""
    for target in desc.next_node(addnodes.desc_signature).findall(nodes.target):
        for name in target["ids"]:
            if name in places:
                return name
    return None


def _enclosing(node):
    """The declaration a node lies in, or None."""
    node = node.parent
    while node is not None and not isinstance(node, addnodes.desc):
        node = node.parent
    return node


def _merge_shared(tree):
    """Declarations side by side that share one comment (a group of them, or a comment of
    several names) become one entry with their signatures together and the comment once."""

    def comment(desc):
        return desc.next_node(addnodes.desc_content).astext().strip()

    for parent in [tree] + list(tree.findall(nodes.Element)):
        previous = None
        for child in list(parent.children):
            if not isinstance(child, addnodes.desc):
                if not isinstance(child, (nodes.target, addnodes.index)):
                    previous = None
                continue
            if previous is not None and comment(child) and comment(previous) == comment(child):
                content = previous.next_node(addnodes.desc_content)
                for signature in [node for node in child.children
                                  if isinstance(node, addnodes.desc_signature)]:
                    child.remove(signature)
                    previous.insert(previous.index(content), signature)
                parent.remove(child)
            else:
                previous = child


def _grid_coordinates():
    """The coordinates of the gridded outputs (netCDF, Zarr, xarray) of every kind of period
    and time, each once, in the order of the layouts: name -> (type, dimensions, attributes)."""
    from noisemodel import _core
    coordinates = {}
    for period, time in (("month", "utc"), ("season", "lmt"), ("month", "lmt"),
                         ("season", "block")):
        layout = _core.grid_layout(period, [1], time, [1.0], [1.0], [0.0], [0.0], -3, 1000.0,
                                   10.0, 1.0)
        for name, dtype, dims, attributes, _values in layout["coordinates"]:
            coordinates.setdefault(name, (dtype, dims, attributes))
    return coordinates


class OutputSchema(Directive):
    """A table of what the outputs hold, from the schema of the built module and of the batch
    command: ``points`` (every CSV column of a point output with its JSON key, unit and
    meaning: the command's columns with every option that adds one) or ``grid`` (every
    coordinate of a gridded output with its type, dimensions, unit and meaning; the data
    variables are the quantities). A column without a unit and meaning in the schema (a request
    column of text) takes them from the directive's content, lines ``KEY: meaning``; a line for
    a column that is not there, or a column without a meaning, is an error."""

    required_arguments = 1
    has_content = True

    def run(self):
        import json

        import noisemodel
        from commands import TOOLS, _build_dir, _run
        given = {}
        for line in self.content:
            key, colon, meaning = line.partition(":")
            if not colon:
                raise self.error(f"not KEY: meaning: {line!r}")
            given[key.strip()] = meaning.strip()
        coordinates = _grid_coordinates()
        described = {name: (unit, long_name) for name, (unit, long_name) in
                     noisemodel.REQUEST_UNITS.items()}
        for name, (_dtype, _dims, attributes) in coordinates.items():
            if "long_name" in attributes:
                described.setdefault(name, (attributes.get("units", ""), attributes["long_name"]))
        described.update(noisemodel.QUANTITIES)
        if self.arguments[0] == "points":
            executable = os.path.join(_build_dir(), TOOLS["noisecalc"])
            argv = ["noisecalc", "--db", os.path.join(_build_dir(), "demo"), "--lat", "0",
                    "--lon", "0", "--season", "winter", "--lmt", "0", "--freq", "1",
                    "--manmade", "rural", "--bandwidth", "1000", "--receiver-nf", "10"]
            header = _run(argv + ["--format", "csv"], executable).splitlines()[0].split(",")
            keys = list(json.loads(_run(argv + ["--format", "json"], executable))
                        ["records"][0])
            if len(header) != len(keys):
                raise ExtensionError(f"the CSV has {len(header)} columns, a JSON record "
                                     f"{len(keys)} keys")
            missing = set(noisemodel.QUANTITIES) - set(keys)
            if missing:
                raise ExtensionError(f"quantities not in the output: {', '.join(missing)}")
            rows, head, widths = [], ("CSV column", "JSON key", "unit", "meaning"), (20, 18, 14, 48)
            for column, key in zip(header, keys):
                unit, meaning = described.get(key, ("", given.pop(key, None)))
                if meaning is None:
                    raise self.error(f"no meaning for the column {column} (key {key})")
                rows.append((column, key, unit, meaning))
        elif self.arguments[0] == "grid":
            rows, head, widths = [], ("name", "type", "dimensions", "unit", "meaning"), (18, 9, 14, 20, 39)
            for name, (dtype, dims, attributes) in coordinates.items():
                meaning = attributes.get("long_name") or given.pop(name, None)
                if meaning is None:
                    raise self.error(f"no meaning for the coordinate {name}")
                rows.append((name, dtype, ", ".join(dims) or "(scalar)",
                             attributes.get("units", ""), meaning))
        else:
            raise self.error("output-schema takes points or grid")
        if given:
            raise self.error(f"no column {', '.join(given)} in the output")
        return [_table(head, rows, widths, code=2 if self.arguments[0] == "points" else 1)]


class HeaderReference(Directive):
    """The reference of every public name of the namespace, by concept: the value API's headers,
    then the core's, each with what its file comment says and its names in the order of the
    header. Declarations that share one comment are one entry."""

    def run(self):
        xml = self.state.document.settings.env.config.breathe_projects["noisemodel"]
        index = os.path.join(xml, "index.xml")
        if not os.path.isfile(index):
            raise ExtensionError(f"no Doxygen XML in {xml} (the docs target runs Doxygen)")
        self.state.document.settings.record_dependencies.add(index)
        places = _declarations(xml)
        source = os.path.dirname(self.state.document.settings.env.srcdir)
        api_headers = os.path.join(source, "noisemodel", "api", "include", "noisemodel")
        files = {}
        for compound in ElementTree.parse(index).getroot().iter("compound"):
            if compound.get("kind") == "file":
                root = ElementTree.parse(os.path.join(xml, compound.get("refid") + ".xml"))
                definition = root.getroot().find("compounddef")
                files[compound.findtext("name")] = (compound.get("refid"), definition)
        # breathe renders the namespace by kind; its declarations are taken from there.
        rendered = _parsed(self, [".. doxygennamespace:: noisemodel", "   :project: noisemodel",
                                  "   :members:", ""], "the public headers")
        namespace = next(node for node in rendered if isinstance(node, addnodes.desc))
        by_header = {}
        for desc in list(namespace.findall(addnodes.desc)):
            if _enclosing(desc) is not namespace:
                continue
            doxygen_id = _doxygen_id(desc, places)
            if doxygen_id is None:
                raise ExtensionError(f"no header for {desc.next_node(addnodes.desc_signature)}")
            header, line = places[doxygen_id]
            by_header.setdefault(header, []).append((line, desc))
        unplaced = set(files) - set(by_header) - {"api.hpp"}
        if unplaced:
            raise ExtensionError(f"no declarations found for {', '.join(sorted(unplaced))}")
        result = []
        parts = (("The value API", "noisemodel::api", True), ("The core", "noisemodel::core", False))
        for title, target, api in parts:
            part = nodes.section(ids=[nodes.make_id(title)], names=[nodes.fully_normalize_name(title)])
            part += nodes.title(text=title)
            part += nodes.paragraph(text=f"The headers of the CMake target {target}.")
            for name in sorted(files):
                refid, definition = files[name]
                if os.path.isfile(os.path.join(api_headers, name)) != api:
                    continue
                # The id is Doxygen's id of the file, which the classes' include lines link to.
                section = nodes.section(ids=[refid], names=[refid])
                self.state.document.note_explicit_target(section)
                section += nodes.title("", "", nodes.literal(text=f"noisemodel/{name}"))
                for tag in ("briefdescription", "detaileddescription"):
                    for para in definition.find(tag).findall("para"):
                        section += nodes.paragraph(text=_text(para))
                for _, desc in sorted(by_header.get(name, []), key=lambda entry: entry[0]):
                    desc.parent.remove(desc)
                    section += desc
                _merge_shared(section)
                part += section
            result.append(part)
        for node in result:
            for rubric in list(node.findall(nodes.rubric)):
                if rubric.astext() == "Unnamed Group":
                    rubric.parent.remove(rubric)
        return result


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
    """The executed example notebook, as nbconvert wrote it (figures inside), the folders it
    ran in named relative to its working folder."""

    def run(self):
        path = os.environ.get("NOISE_NOTEBOOK_HTML")
        if not path or not os.path.isfile(path):
            raise ExtensionError(f"NOISE_NOTEBOOK_HTML={path!r} is not the executed notebook's "
                                 "HTML (the docs target makes it)")
        self.state.document.settings.record_dependencies.add(path)
        with open(path, encoding="utf-8") as file:
            text = file.read()
        # The notebook ran in a folder of its own (NOISE_NOTEBOOK_WORK): the folders it shows
        # whole (the data base folder resolved) are named relative to it, as a reader's run
        # in a folder of theirs shows them, and no folder of the build is in the site.
        work = os.environ.get("NOISE_NOTEBOOK_WORK")
        if work:
            for folder in {work.rstrip("/"), os.path.realpath(work)}:
                # A folder cut short by a text representation is the working folder itself.
                text = text.replace(folder + "/", "").replace(folder, ".")
        return [nodes.raw("", f'<div class="notebook">{text}</div>', format="html")]


def setup(app):
    app.add_directive("name-table", NameTable)
    app.add_directive("header-reference", HeaderReference)
    app.add_directive("output-schema", OutputSchema)
    app.add_directive("python-modules", PythonModules)
    app.add_directive("notebook", Notebook)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
