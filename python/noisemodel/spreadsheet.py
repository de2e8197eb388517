"""Spreadsheet files of the explorer: the batch command's CSV of a request as an xlsx
workbook, laid out as ``noisecalc --format xlsx`` lays it out (written here by openpyxl).

The first sheet holds the records: the CSV's header row (its names carry their units), then a
row per record, each number cell the float of the CSV's text of the value (so that a reader
gets the CSV's number, whatever its locale's decimal sign), the name and the man-made setting
as text cells, never formulas, an empty field an empty cell. The second sheet holds the
request and the provenance. A workbook of the demo data base says so in the records sheet's
name and in the request sheet's first row.
"""

import csv
import io

from . import _cli, _docs

#: The columns of the point outputs whose cells are text.
TEXT_COLUMNS = ("name", "manmade_setting")
#: The document's title, as the files' attribute title gives it.
TITLE = "radio noise at a receiving site from the noise model"


def workbook_bytes(csv_text, attributes, demo_note=None, text_columns=TEXT_COLUMNS):
    """The xlsx workbook of a CSV text, as bytes.

    Parameters
    ----------
    csv_text : str
        The CSV output of a request (a header line, then the records).
    attributes : dict
        The request sheet's keys and values: the file's attributes and the provenance.
    demo_note : str, optional
        The demo data base's note, when its numbers are the demo's.
    text_columns : sequence of str
        The columns whose cells are text.

    Returns
    -------
    bytes
        The workbook.
    """
    openpyxl = _cli.require("openpyxl", "python3-openpyxl", "the xlsx download")
    from openpyxl.cell import WriteOnlyCell
    from openpyxl.styles import Font
    book = openpyxl.Workbook(write_only=True)
    book.properties.title = TITLE
    if demo_note:
        book.properties.description = demo_note
    records = book.create_sheet("noise (demo data base)" if demo_note else "noise")
    bold = Font(bold=True)

    def text(sheet, value, header=False):
        cell = WriteOnlyCell(sheet, value=value)
        cell.data_type = "s"  # never a formula, whatever the text starts with
        if header:
            cell.font = bold
        return cell

    rows = csv.reader(io.StringIO(csv_text, newline=""))
    header = next(rows)
    records.freeze_panes = "A2"
    records.append([text(records, name, True) for name in header])
    texts = [name in text_columns for name in header]
    for row in rows:
        records.append([None if field == "" else text(records, field) if is_text
                        else float(field) for field, is_text in zip(row, texts)])
    request = book.create_sheet("request")
    request.freeze_panes = "A2"
    request.append([text(request, "key", True), text(request, "value", True)])
    if demo_note:
        request.append([text(request, "note"), text(request, demo_note)])
    for key, value in attributes.items():
        request.append([text(request, key),
                        value if isinstance(value, int) else text(request, str(value))])
    out = io.BytesIO()
    book.save(out)
    return out.getvalue()


@_docs.shared_parameters
def explorer_xlsx(explorer, path, parameters, query):
    """The explorer's ``/api/xlsx``: the request of ``/api/csv`` as a workbook (see
    ``noisemodel.explore``).

    Parameters
    ----------
    @parameters explorer path parameters query

    @answer
    """
    from . import _core
    _status, _type, body, _headers = explorer.csv(path, parameters, query)
    provenance = explorer._provenance(path, query)
    attributes = {**_core.file_attributes(), **provenance}
    note = _core.demo_note(explorer.db.folder) if explorer.db.is_demo else None
    headers = {"Content-Disposition": 'attachment; filename="noise.xlsx"'}
    return (200, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
            workbook_bytes(body.decode("utf-8"), attributes, note), headers)
